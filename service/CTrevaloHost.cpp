// CTrevalo's host handler: one pass per main-loop pass while ATBOCR is set.
// The message output and the host command state machine come with the host
// protocol; what is here keeps the pass-through switch, the keyboard route
// and the host port's RTS/DTR lines in step every 500 ms.
#include "CTrevalo.h"

#include "Clock.h"

namespace {
constexpr uint32_t kHostDutyPeriodMs = 500;
} // namespace

void CTrevalo::HandleATBOCR()
{
    if (!m_hostLink1.IsOpen())
        return;
    // A deadline of 0 (the start of Main) means the duties are due at once.
    const uint32_t now = platform::GetTickCount();
    if (m_hostDeadline == 0 || platform::TickReached(now, m_hostDeadline))
        HostHandlerDuties();
}

void CTrevalo::HostHandlerDuties()
{
    m_hostDeadline = platform::TickDeadline(platform::GetTickCount(), kHostDutyPeriodMs);
    m_passThru = GetParameter(Settings::PassThru);
    uint32_t keyboardRoute = 0;
    for (uint32_t kind = 0; kind < Settings::KindCount && keyboardRoute == 0; ++kind)
        if (GetParameterDword(Settings::KindSection(kind), Settings::OutputTypeName, 0) == 1)
            keyboardRoute = 1;
    m_keyboardRoute = keyboardRoute;
    ApplyDeviceCountToHostLines();
}
