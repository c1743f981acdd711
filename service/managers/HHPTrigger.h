// The trigger of the maker's light-swipe engines. The engine asks to be
// triggered (SYN 'I' CR "TRIG:1"); the manager triggers it and waits up to
// 5000 ms for a reading. A reading is answered with the good-read command and
// holds further triggers off for 1000 ms; a request during the hold is served
// when the hold ends. Without a reading the trigger is switched off when the
// 5000 ms have passed. "TRIG:0" cancels everything.
//
// Pure state over 32-bit tick counts (0 = none); the manager sends the
// reports and logs the lines for the actions the calls hand back.
#pragma once

#include <cstdint>

namespace hhp {

class HHPTrigger {
public:
    static constexpr uint32_t kUntriggerMs = 5000;
    static constexpr uint32_t kHoldMs = 1000;

    enum class Action { None, TriggerOn, TriggerOff };

    // A trigger request: TriggerOn, or None while the hold lies ahead (the
    // request is then pending).
    Action OnRequest(uint32_t now);
    // "TRIG:0": back to idle.
    void OnCancel();
    // A reading: true when the engine was triggered and gets the good-read
    // command (the hold begins).
    bool OnReading(uint32_t now);
    // A pass without a text: a pending request whose hold has ended, or a
    // trigger whose deadline has passed.
    Action Poll(uint32_t now);
    // The manager ends: true when the trigger is to be switched off.
    bool NeedsUntriggerAtEnd() const { return m_triggered && m_untriggerDeadline != 0; }

    bool Triggered() const { return m_triggered; }
    bool Pending() const { return m_pending; }

private:
    Action Trigger(uint32_t now);
    bool HoldAhead(uint32_t now) const;

    bool m_triggered = false;
    bool m_pending = false;
    uint32_t m_untriggerDeadline = 0;
    uint32_t m_holdDeadline = 0;
};

} // namespace hhp
