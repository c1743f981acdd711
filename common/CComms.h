// One serial port of the service: the host COM port on which the airline host
// software reads the formatted data and sends its commands. Opens a COM port
// by name with a "baud=%s parity=%c data=%u stop=%u" description, runs a
// reader thread that collects received bytes in a byte queue (or posts each
// to a notify window), writes, and drives and reads the modem lines.
//
// Writes may come from several threads at once (pass-through bytes from the
// manager threads, the host handler's output, the flatbed manager). Each
// write goes to the port whole, never interleaved with another, and what the
// port cannot take at once is kept, in order, and finished by the reader
// thread as the far end takes it; nothing is dropped because the host is
// slow. Closing the port drops what is still waiting, as a purge does.
#pragma once

#include "serial/SerialPort.h"
#include "window/Window.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CComms {
public:
    // The message a notify window receives per byte: first parameter the link
    // id, second the byte.
    static constexpr uint32_t kMsgReceivedByte = platform::WM_USER + 1;

    static constexpr size_t kReceiveBufferSize = 16384;
    // What may wait for a host that does not read before a write is refused.
    static constexpr size_t kMaxPendingWrite = 1u << 20;

    CComms();
    virtual ~CComms();
    CComms(const CComms&) = delete;
    CComms& operator=(const CComms&) = delete;

    // Opens the port: an open link is closed first, and the link waits 1000 ms.
    // The name is upper-cased and "COM..." names get the prefix "\\.\". The
    // port is configured from the description, RTS and DTR are raised, and the
    // reader thread is started. With an empty baud rate the port is only held:
    // not configured, no lines raised, no reader (the configuration program's
    // test whether a port is free). False when the port cannot be opened; the
    // system's error code is then LastError().
    bool Open(const char* portName, const char* baudRate, uint8_t linkId, char parity, uint8_t dataBits,
              uint8_t stopBits);
    void Close();

    // Writes all bytes in the background; the count written at once (all of
    // them), or 0 while the write goes on or when the port is closed. A write
    // that would leave more than kMaxPendingWrite bytes waiting behind others
    // is refused whole (0).
    uint32_t Write(const void* data, uint32_t count);
    uint32_t WriteByte(uint8_t byte);
    uint32_t WriteText(const char* text);

    // Takes the oldest received byte, trying again every 2 ms until timeoutMs
    // has passed since the call (0: one try). False with the byte 0 when none
    // came.
    bool GetByte(uint8_t& byte, uint32_t timeoutMs);

    bool SetDTR(bool on);
    bool SetRTS(bool on);
    bool GetCTS();

    // The port is open and the reader runs.
    bool IsOpen() const;

    // Sets the window that received bytes are posted to, or clears it (0).
    void SetNotifyWindow(platform::HWND window);

    // The port description the link configures a port with:
    // "baud=%s parity=%c data=%u stop=%u".
    static std::string PortDescription(const char* baudRate, char parity, uint8_t dataBits, uint8_t stopBits);

    // The error code of the last failed open (0 after one that succeeded).
    uint32_t LastError() const { return m_lastError.load(); }
    // The name as opened ("\\.\COM6"), empty before the first open.
    std::string PortName() const;

private:
    void PortHandler();
    void Deliver(const uint8_t* data, size_t count);
    // Writes what is waiting; runs with m_writeLock held. False when the port
    // failed.
    bool FlushPendingLocked();
    void Wake();

    platform::serial::SerialPort m_port;
    int m_wakeFd = -1;                // eventfd that wakes the reader
    std::thread m_reader;

    mutable std::mutex m_queueLock;   // guards m_queue and m_notifyWindow
    std::deque<uint8_t> m_queue;
    platform::HWND m_notifyWindow = 0;

    std::mutex m_writeLock;           // guards m_pending, m_pendingPos and writes to the port
    std::vector<uint8_t> m_pending;   // taken by a write but not yet by the port
    size_t m_pendingPos = 0;

    std::mutex m_aliveLock;           // with m_aliveChanged, for waits on m_readerAlive
    std::condition_variable m_aliveChanged;

    std::string m_portName;
    std::string m_baudRate;
    char m_parity = 'N';
    uint8_t m_dataBits = 8;
    uint8_t m_stopBits = 1;
    uint8_t m_linkId = 0;
    std::atomic<uint32_t> m_running {0};
    std::atomic<uint32_t> m_readerAlive {0};
    std::atomic<uint32_t> m_writeStarted {0};
    std::atomic<uint32_t> m_lastError {0};
};
