// The host software's side of a virtual port pair, for tests and the demo:
// opens the host end (COM7 of the pair COM6/COM7), reads with a deadline,
// writes, and sets and reads the modem lines, which outside host software on
// that end never sees.
#pragma once

#include "serial/SerialPort.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vcom {

struct HostLines {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
};

class VcomHostPort {
public:
    // Opens the port and applies the description (default 9600 8N1).
    platform::serial::Status Open(std::string_view name,
                                  std::string_view description = "baud=9600 parity=N data=8 stop=1");
    void Close() { m_port.Close(); }
    bool IsOpen() const { return m_port.IsOpen(); }

    // Reads until `count` bytes have come or timeoutMs has passed; what came.
    std::string Read(size_t count, uint32_t timeoutMs);
    // Reads what arrives until nothing more has come for quietMs, or until
    // timeoutMs in all.
    std::string ReadUntilQuiet(uint32_t quietMs, uint32_t timeoutMs);
    // A reply: waits up to timeoutMs for its first bytes, then reads until
    // nothing more has come for quietMs (or timeoutMs in all have passed).
    std::string ReadReply(uint32_t quietMs, uint32_t timeoutMs);
    // Reads one chunk as it arrives: up to `size` bytes, waiting at most
    // timeoutMs for the first.
    std::string ReadSome(size_t size, uint32_t timeoutMs);

    // Writes everything, waiting at most timeoutMs for room.
    bool Write(std::string_view bytes, uint32_t timeoutMs = 5000);

    bool SetRts(bool on) { return m_port.SetRts(on); }
    bool SetDtr(bool on) { return m_port.SetDtr(on); }
    bool GetLines(HostLines& lines);

    platform::serial::SerialPort& Port() { return m_port; }

private:
    platform::serial::SerialPort m_port;
};

} // namespace vcom
