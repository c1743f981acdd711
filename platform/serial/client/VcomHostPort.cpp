/*
 * Wraps a SerialPort with deadline-driven reads for the host end of a virtual pair. Each reading
 * method turns its timeout into a steady-clock deadline up front and hands the port only the
 * milliseconds still left, so a run of short reads never exceeds the total. ReadReply combines
 * ReadSome for the first bytes with ReadUntilQuiet for the rest.
 */
#include "VcomHostPort.h"

#include <chrono>

namespace vcom {

namespace {

using SteadyClock = std::chrono::steady_clock;

uint32_t MsLeft(SteadyClock::time_point deadline)
{
    // Rounds up, so 0.2 ms left still gives a 1 ms wait, and a deadline that has passed gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

} // namespace

platform::serial::Status VcomHostPort::Open(std::string_view name, std::string_view description)
{
    const auto st = m_port.Open(name);
    if (st != platform::serial::kOk)
        return st;
    const auto configured = m_port.Configure(description);
    // A failed configuration closes the port again, so Open leaves the port either open and
    // configured or closed.
    if (configured != platform::serial::kOk)
        m_port.Close();
    return configured;
}

std::string VcomHostPort::Read(size_t count, uint32_t timeoutMs)
{
    std::string out;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (out.size() < count) {
        size_t got = 0;
        // Asks for at most the buffer's 4096 bytes at a time. Any read that does not return kOk
        // ends the loop with whatever came so far.
        const size_t want = count - out.size() < sizeof buf ? count - out.size() : sizeof buf;
        if (m_port.Read(buf, want, got, MsLeft(deadline)) != platform::serial::kOk)
            break;
        out.append(buf, got);
    }
    return out;
}

std::string VcomHostPort::ReadUntilQuiet(uint32_t quietMs, uint32_t timeoutMs)
{
    std::string out;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        const uint32_t left = MsLeft(deadline);
        if (left == 0)
            break;
        size_t got = 0;
        // Each wait is capped at quietMs, so a gap of that length with no data ends the read. The
        // overall deadline caps it as well.
        if (m_port.Read(buf, sizeof buf, got, left < quietMs ? left : quietMs) != platform::serial::kOk)
            break;
        out.append(buf, got);
    }
    return out;
}

std::string VcomHostPort::ReadReply(uint32_t quietMs, uint32_t timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // If nothing comes in the first wait, the reply is empty and the quiet phase is skipped. The
    // quiet phase gets only what remains of timeoutMs, measured from the start.
    std::string out = ReadSome(4096, timeoutMs);
    if (!out.empty())
        out += ReadUntilQuiet(quietMs, MsLeft(deadline));
    return out;
}

std::string VcomHostPort::ReadSome(size_t size, uint32_t timeoutMs)
{
    std::string out(size, '\0');
    size_t got = 0;
    if (m_port.Read(out.data(), size, got, timeoutMs) != platform::serial::kOk)
        got = 0;
    out.resize(got);
    return out;
}

bool VcomHostPort::Write(std::string_view bytes, uint32_t timeoutMs)
{
    return m_port.WriteAll(bytes.data(), bytes.size(), timeoutMs) == platform::serial::kOk;
}

bool VcomHostPort::GetLines(HostLines& lines)
{
    uint32_t status = 0;
    if (!m_port.GetModemStatus(status))
        return false;
    lines.cts = (status & platform::serial::kMsCtsOn) != 0;
    lines.dsr = (status & platform::serial::kMsDsrOn) != 0;
    // DCD is taken from the RLSD bit.
    lines.dcd = (status & platform::serial::kMsRlsdOn) != 0;
    return true;
}

} // namespace vcom
