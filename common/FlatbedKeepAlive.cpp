/*
 * Implements the keep-alive state machine. Round only decides and changes nothing, so the caller
 * must report each write's outcome through Written for the ready and ping flags to move on.
 */
#include "FlatbedKeepAlive.h"

#include "Clock.h"
#include "FlatbedPipeFrame.h"

void FlatbedKeepAlive::Open(uint32_t now)
{
    m_deadline = platform::TickDeadline(now, kDeadlineMs);
    m_pinged = false;
    m_readySent = false;
}

void FlatbedKeepAlive::FrameArrived(int32_t kind, uint32_t now)
{
    if (!IsKnownBridgeKind(kind))
        return;
    m_deadline = platform::TickDeadline(now, kDeadlineMs);
    m_pinged = false;
}

FlatbedKeepAlive::Action FlatbedKeepAlive::Round(uint32_t now, bool hostReady) const
{
    // Expiry is tested first, so a pending ready change or ping is never asked for on an expired
    // connection.
    if (platform::TickReached(now, m_deadline))
        return Action::Expired;
    if (hostReady != m_readySent)
        return hostReady ? Action::SendEnable : Action::SendDisable;
    // The signed difference stays right across 32-bit tick wraparound: deadline 0x00000100 and now
    // 0xFFFFFF00 give 512 ms left.
    const auto left = static_cast<int32_t>(m_deadline - now);
    if (!m_pinged && left < static_cast<int32_t>(kPingWhenLeftMs))
        return Action::SendPing;
    return Action::None;
}

void FlatbedKeepAlive::Written(Action action, bool ok)
{
    if (!ok)
        return;
    switch (action) {
    case Action::SendEnable: m_readySent = true; break;
    case Action::SendDisable: m_readySent = false; break;
    case Action::SendPing: m_pinged = true; break;
    default: break;
    }
}
