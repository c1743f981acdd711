// The service's side of one flatbed pipe connection, as a state machine over
// 32-bit tick counts (the caller passes the clock's ticks):
//   - The keep-alive deadline is set to now + 5000 ms when the connection
//     opens and again whenever a frame of a known kind arrives; every such
//     arrival also re-arms the ping.
//   - The host-ready state last sent starts as not ready; a round in which the
//     host-ready state differs from it sends ENABLE or DISABLE, and only a
//     successful write makes the new state the one sent.
//   - In a round without such a change, once less than 4000 ms of the deadline
//     remain and no ping went since it was set, one KEEPALIVE is sent; it
//     counts only when the write succeeded.
//   - Once the deadline has passed the connection has expired.
// So a silent bridge that answers pings is pinged about once a second, and a
// bridge silent for 5 s is taken for dead.
#pragma once

#include <cstdint>

class FlatbedKeepAlive {
public:
    static constexpr uint32_t kDeadlineMs = 5000;
    static constexpr uint32_t kPingWhenLeftMs = 4000;

    enum class Action { None, SendEnable, SendDisable, SendPing, Expired };

    // A new connection at tick `now`.
    void Open(uint32_t now);

    // A whole frame of `kind` arrived at tick `now`.
    void FrameArrived(int32_t kind, uint32_t now);

    // What this round must do, given the host-ready state now.
    Action Round(uint32_t now, bool hostReady) const;

    // The outcome of writing the frame that Round asked for.
    void Written(Action action, bool ok);

    bool ReadyStateSent() const { return m_readySent; }
    uint32_t Deadline() const { return m_deadline; }
    bool PingSent() const { return m_pinged; }

private:
    uint32_t m_deadline = 0;
    bool m_pinged = false;
    bool m_readySent = false;
};
