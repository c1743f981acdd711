/*
 * Keeps the trigger state of the light-swipe engine by comparing deadlines through
 * platform::TickReached, with 0 meaning no deadline. Trigger arms the untrigger deadline and
 * clears any hold. OnReading trades the untrigger deadline for a hold. Poll has to be called on
 * passes without text, so a request left pending during the hold, or a trigger whose deadline has
 * passed, is acted on.
 */
#include "HHPTrigger.h"

#include "Clock.h"

namespace hhp {

bool HHPTrigger::HoldAhead(uint32_t now) const
{
    // A zero hold deadline means there is no hold at all; otherwise the hold lasts until the
    // deadline is reached.
    return m_holdDeadline != 0 && !platform::TickReached(now, m_holdDeadline);
}

HHPTrigger::Action HHPTrigger::Trigger(uint32_t now)
{
    m_triggered = true;
    // Clearing pending and the hold here means Poll serves a pending request once; later passes
    // only check the untrigger deadline.
    m_pending = false;
    m_holdDeadline = 0;
    m_untriggerDeadline = platform::TickDeadline(now, kUntriggerMs);
    return Action::TriggerOn;
}

HHPTrigger::Action HHPTrigger::OnRequest(uint32_t now)
{
    if (HoldAhead(now)) {
        m_pending = true;
        return Action::None;
    }
    return Trigger(now);
}

void HHPTrigger::OnCancel()
{
    m_triggered = false;
    m_pending = false;
    m_holdDeadline = 0;
    m_untriggerDeadline = 0;
}

bool HHPTrigger::OnReading(uint32_t now)
{
    if (!m_triggered)
        return false;
    m_untriggerDeadline = 0;
    m_holdDeadline = platform::TickDeadline(now, kHoldMs);
    m_triggered = false;
    return true;
}

HHPTrigger::Action HHPTrigger::Poll(uint32_t now)
{
    if (m_pending && !HoldAhead(now))
        return Trigger(now);
    // When the deadline passes, the trigger is reset the same way "TRIG:0" resets it, and the
    // caller gets TriggerOff to send.
    if (m_triggered && platform::TickReached(now, m_untriggerDeadline)) {
        OnCancel();
        return Action::TriggerOff;
    }
    return Action::None;
}

} // namespace hhp
