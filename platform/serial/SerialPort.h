// One open serial port: a COM name resolved to its tty, opened exclusively
// (a second open of the same port, from any process, fails with 5 access
// denied, as an unshared open does), raw, non-blocking, with both queues
// emptied. Modem lines go through the modem-line ioctls; a port whose tty has
// none (one end of a vcomd pair) has its lines kept by vcomd and reached over
// its line channel.
//
// Calls answer with the system error codes the callers log and test.
#pragma once

#include "serial/PortSettings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::serial {

using Status = uint32_t;
constexpr Status kOk = 0;
constexpr Status kFileNotFound = 2;       // no such port
constexpr Status kAccessDenied = 5;       // the port is open elsewhere, or not ours to open
constexpr Status kInvalidHandle = 6;      // the port is not open
constexpr Status kGenFailure = 31;        // any other system error, or not a tty
constexpr Status kInvalidParameter = 87;  // settings the port cannot take
constexpr Status kSemTimeout = 121;       // nothing happened in the time given
constexpr Status kInvalidName = 123;      // not a COM name

// Modem status bits, with their Windows values.
constexpr uint32_t kMsCtsOn = 0x10;
constexpr uint32_t kMsDsrOn = 0x20;
constexpr uint32_t kMsRingOn = 0x40;
constexpr uint32_t kMsRlsdOn = 0x80; // DCD

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port named (see ComName.h). An open port is closed first.
    Status Open(std::string_view name);
    // Closes the port and lowers its lines: a tty does so when the last user
    // closes it, a vcomd end is told so.
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The canonical name of the open port ("COM6"); empty while closed.
    const std::string& Name() const { return m_name; }

    // Applies a description "baud=.. parity=.. data=.. stop=.." on top of
    // the port's current settings (kInvalidParameter when it cannot be read
    // or applied), or settings as given.
    Status Configure(std::string_view description);
    Status Configure(const PortSettings& settings);
    bool GetSettings(PortSettings& settings) const;

    // Drops what waits in both directions.
    bool Purge();

    bool SetRts(bool on);
    bool SetDtr(bool on);
    // The kMs* bits of the lines that are on.
    bool GetModemStatus(uint32_t& status);

    // Reads what has arrived, waiting at most timeoutMs for the first byte
    // (0: do not wait). kOk with got > 0, kSemTimeout with got = 0, or
    // kGenFailure when the port has gone (a pty whose driver ended).
    Status Read(void* buf, size_t size, size_t& got, uint32_t timeoutMs);
    // Writes what the tty takes now without waiting; `written` gets the count.
    Status WriteSome(const void* data, size_t size, size_t& written);
    // Writes everything, waiting at most timeoutMs in total for room.
    Status WriteAll(const void* data, size_t size, uint32_t timeoutMs);

private:
    bool SetLine(int ioctlBit, bool rts, bool on);

    int m_fd = -1;
    std::string m_name;
    bool m_hasModemIoctls = true;
};

} // namespace platform::serial
