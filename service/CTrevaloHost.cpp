// CTrevalo's host handler: one pass per main-loop pass while ATBOCR is set,
// and only while host link 1 is open. It sends at most one message from the
// data queue on its way, keeps the pass-through switch, the keyboard route
// and the host port's RTS/DTR lines in step every 500 ms, and runs every byte
// the host has sent through the host command state machine.
#include "CTrevalo.h"

#include "CData.h"
#include "Clock.h"
#include "HostOutput.h"
#include "HostReplies.h"
#include "Log.h"

namespace {

constexpr uint32_t kHostDutyPeriodMs = 500;

// Host link 1 as the state machine and the output routing see it.
class HostLinkPort : public HostCommandPort {
public:
    explicit HostLinkPort(CTrevalo& service) : m_service(service) {}
    void WriteHost(const ByteText& bytes) override
    {
        if (!bytes.empty())
            m_service.HostLink1().Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    ByteText DeviceInfoReply(uint8_t wrapper) override { return m_service.DeviceInfoReply(wrapper); }

private:
    CTrevalo& m_service;
};

} // namespace

void CTrevalo::HandleATBOCR()
{
    if (!m_hostLink1.IsOpen())
        return;
    HostLinkPort port(*this);

    if (std::unique_ptr<CData> message = TakeData())
        hostoutput::OutputMessage(std::move(message), *this, m_hostCommands, port);

    // A deadline of 0 (the start of Main) means the duties are due at once.
    const uint32_t now = platform::GetTickCount();
    if (m_hostDeadline == 0 || platform::TickReached(now, m_hostDeadline))
        HostHandlerDuties();

    uint8_t byte = 0;
    while (m_hostLink1.GetByte(byte, 0))
        m_hostCommands.Feed(byte, port);
}

void CTrevalo::HostHandlerDuties()
{
    m_hostDeadline = platform::TickDeadline(platform::GetTickCount(), kHostDutyPeriodMs);
    m_passThru = GetParameter(Settings::PassThru);
    m_keyboardRoute = hostoutput::AnyKindRoutedToKeyboard(*this) ? 1 : 0;
    ApplyDeviceCountToHostLines();
}

ByteText CTrevalo::FrameReply(const ByteText& payload, uint8_t wrapper)
{
    return hostlink::FrameReply(payload, wrapper);
}

ByteText CTrevalo::DeviceInfoReply(uint8_t wrapper)
{
    return hostlink::DeviceInfoReply(DeviceInfoStore(), wrapper, LogGetVersionText());
}
