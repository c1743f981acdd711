/*
 * Runs one serial link. Open names and configures the port, then starts a reader thread. The
 * thread polls the port and an eventfd, hands received bytes to a queue or a notify window, and
 * finishes writes that the port could not take at once. Write sends directly when nothing is
 * waiting; otherwise it appends to m_pending, which is guarded by m_writeLock. Open and Close wait
 * on m_aliveLock/m_aliveChanged for the reader to report m_readerAlive. Wake ends the reader's
 * poll early, both at close and when new bytes are waiting.
 */
#include "CComms.h"

#include "Clock.h"
#include "Log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Pause after closing a port that Open found already open, before opening again.
constexpr uint32_t kReopenWaitMs = 1000;
constexpr auto kReaderStartWait = std::chrono::milliseconds(1000);
constexpr auto kReaderStopWait = std::chrono::milliseconds(1000);
// The poll timeout. The reader rechecks m_running at least this often, even without an eventfd.
constexpr int kReaderWakeMs = 500;
constexpr uint32_t kGetByteRetryMs = 2;
constexpr uint32_t kCloseSettleMs = 10;

// Upper-cases ASCII letters only, so the result does not depend on the locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

// Non-blocking, with its counter starting at 0. If eventfd fails, m_wakeFd is -1; the reader then
// polls the port alone and notices a stop only through the 500 ms timeout.
CComms::CComms() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CComms::~CComms()
{
    Close();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void CComms::Wake()
{
    const uint64_t one = 1;
    // Adding 1 to the counter makes the eventfd readable, which ends the reader's poll at once.
    if (m_wakeFd >= 0 && write(m_wakeFd, &one, sizeof one) < 0) {
        // the counter is full: the reader has been woken already
    }
}

bool CComms::Open(const char* portName, const char* baudRate, uint8_t linkId, char parity, uint8_t dataBits,
                  uint8_t stopBits)
{
    if (m_port.IsOpen()) {
        Close();
        platform::SleepMs(kReopenWaitMs);
    }
    // Example: "com6" becomes "COM6" and then "\\.\COM6"; names that do not start with COM keep
    // their case-folded form. A null name becomes empty.
    std::string name = portName != nullptr ? portName : "";
    for (char& c : name)
        c = Upper(c);
    if (name.compare(0, 3, "COM") == 0)
        name = "\\\\.\\" + name;
    m_portName = name;
    m_baudRate = baudRate != nullptr ? baudRate : "";
    m_parity = parity;
    m_dataBits = dataBits;
    m_stopBits = stopBits;

    {
        // The port is opened and m_pending is cleared under the write lock, so a concurrent Write
        // never sends bytes meant for the previous port to the new one.
        std::lock_guard<std::mutex> lock(m_writeLock);
        const platform::serial::Status st = m_port.Open(m_portName);
        m_lastError.store(st);
        if (st != platform::serial::kOk)
            return false;
        m_pending.clear();
        m_pendingPos = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.clear();
    }
    m_linkId = linkId;
    m_writeStarted.store(0);
    // Set before the baud-rate check, so a port held without configuration still reports IsOpen.
    m_running.store(1);
    // Without a baud rate the port is only held, not configured or read (the
    // configuration program's test whether a port is free).
    if (m_baudRate.empty())
        return true;

    const std::string description = PortDescription(m_baudRate.c_str(), m_parity, m_dataBits, m_stopBits);
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_port.Configure(description);
        // DTR and RTS control "enable": both lines come up with the port.
        m_port.SetDtr(true);
        m_port.SetRts(true);
    }

    // Reading an eventfd returns its counter and resets it to 0. This removes a wake left over
    // from an earlier Close, so the new reader's first poll is not ended for nothing.
    uint64_t stale = 0;
    if (m_wakeFd >= 0 && read(m_wakeFd, &stale, sizeof stale) < 0) {
        // nothing was pending
    }
    m_readerAlive.store(0);
    m_reader = std::thread([this] { PortHandler(); });
    std::unique_lock<std::mutex> lock(m_aliveLock);
    // Open returns true whether the reader signalled within 1000 ms or not.
    m_aliveChanged.wait_for(lock, kReaderStartWait, [this] { return m_readerAlive.load() != 0; });
    return true;
}

std::string CComms::PortDescription(const char* baudRate, char parity, uint8_t dataBits, uint8_t stopBits)
{
    char description[128];
    // Example: "9600", 'N', 8, 1 give "baud=9600 parity=N data=8 stop=1". A null baud rate gives
    // "baud=". Output longer than 127 characters is cut.
    snprintf(description, sizeof description, "baud=%s parity=%c data=%u stop=%u",
             baudRate != nullptr ? baudRate : "", parity, static_cast<unsigned>(dataBits),
             static_cast<unsigned>(stopBits));
    return description;
}

void CComms::Close()
{
    // Returns at once when there is neither an open port nor a reader, so a second Close does
    // nothing.
    if (!m_port.IsOpen() && !m_reader.joinable())
        return;
    m_running.store(0);
    // Without the wake, the reader would notice m_running only after its 500 ms poll timeout.
    Wake();
    if (m_reader.joinable()) {
        {
            std::unique_lock<std::mutex> lock(m_aliveLock);
            if (!m_aliveChanged.wait_for(lock, kReaderStopWait, [this] { return m_readerAlive.load() == 0; }))
                LogPrintDefault("CComms::Close - Reader of (%s) did not stop in time\n", m_portName.c_str());
        }
        // The reader waits only in poll(), which the wake ends, so this join
        // is not a wait without bound.
        m_reader.join();
    }
    // The purge and close run under the write lock, so no Write or modem call touches the port
    // while it is closing. Waiting bytes are dropped here, not sent.
    std::lock_guard<std::mutex> lock(m_writeLock);
    m_port.Purge();
    m_pending.clear();
    m_pendingPos = 0;
    platform::SleepMs(kCloseSettleMs);
    m_port.Close();
}

bool CComms::FlushPendingLocked()
{
    // Returns true when nothing waits. Partial writes advance m_pendingPos. The vector is cleared
    // only once fully written, so it never holds bytes that have already been sent.
    if (m_pendingPos == m_pending.size())
        return true;
    size_t written = 0;
    const platform::serial::Status st =
        m_port.WriteSome(m_pending.data() + m_pendingPos, m_pending.size() - m_pendingPos, written);
    m_pendingPos += written;
    if (m_pendingPos == m_pending.size()) {
        m_pending.clear();
        m_pendingPos = 0;
    }
    return st == platform::serial::kOk;
}

uint32_t CComms::Write(const void* data, uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    if (!m_port.IsOpen())
        return 0;
    // Set even for an empty or null write, as long as the port is open.
    m_writeStarted.store(1);
    if (count == 0 || data == nullptr)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Only a write with nothing waiting ahead of it may go straight to the port. Otherwise it
    // would overtake earlier bytes.
    if (m_pendingPos == m_pending.size()) {
        size_t written = 0;
        if (m_port.WriteSome(bytes, count, written) != platform::serial::kOk)
            return 0;
        if (written == count)
            return count;
        bytes += written;
        count -= static_cast<uint32_t>(written);
    } else if (m_pending.size() - m_pendingPos + count > kMaxPendingWrite) {
        return 0; // the host has not read for a long time: refuse rather than grow without end
    }
    // Kept whole behind what is waiting already, and finished by the reader.
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    FlushPendingLocked();
    // Wakes the reader so that its next poll includes POLLOUT for the bytes now waiting.
    Wake();
    return 0;
}

uint32_t CComms::WriteByte(uint8_t byte) { return Write(&byte, 1); }

uint32_t CComms::WriteText(const char* text)
{
    return text != nullptr ? Write(text, static_cast<uint32_t>(strlen(text))) : 0;
}

bool CComms::GetByte(uint8_t& byte, uint32_t timeoutMs)
{
    const uint64_t start = platform::NowMs();
    for (;;) {
        {
            // The lock is held only to take one byte, so the reader can append while GetByte
            // sleeps between tries.
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (!m_queue.empty()) {
                byte = m_queue.front();
                m_queue.pop_front();
                return true;
            }
        }
        // Example: with timeoutMs 10, the queue is checked about every 2 ms until 10 ms have
        // passed since the first check.
        if (timeoutMs == 0 || platform::NowMs() - start >= timeoutMs)
            break;
        platform::SleepMs(kGetByteRetryMs);
    }
    byte = 0;
    return false;
}

bool CComms::SetDTR(bool on)
{
    // Modem lines go through the write lock so they never run in the middle of a write on the
    // port.
    std::lock_guard<std::mutex> lock(m_writeLock);
    return m_port.IsOpen() && m_port.SetDtr(on);
}

bool CComms::SetRTS(bool on)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    return m_port.IsOpen() && m_port.SetRts(on);
}

bool CComms::GetCTS()
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    uint32_t status = 0;
    return m_port.IsOpen() && m_port.GetModemStatus(status) && (status & platform::serial::kMsCtsOn) != 0;
}

// Turns false once the reader has cleared m_running after a port error, even while the port is
// still held.
bool CComms::IsOpen() const { return m_port.IsOpen() && m_running.load() != 0; }

void CComms::SetNotifyWindow(platform::HWND window)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_notifyWindow = window;
}

std::string CComms::PortName() const { return m_portName; }

void CComms::Deliver(const uint8_t* data, size_t count)
{
    platform::HWND window = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_notifyWindow == 0) {
            m_queue.insert(m_queue.end(), data, data + count);
            return;
        }
        window = m_notifyWindow;
    }
    // A post that fails (the window has gone, its queue is full) loses the
    // byte, as a posted message would be lost.
    for (size_t i = 0; i < count; ++i)
        platform::PostWindowMessage(window, kMsgReceivedByte, m_linkId, data[i]);
}

void CComms::PortHandler()
{
    const int fd = m_port.Fd();
    // Returns before m_readerAlive is set, so Open waits out its full 1000 ms.
    if (fd < 0) {
        LogPrintContinue(1, "CComms::PortHandler - PANIC - error creating Read Event (%s)", m_portName.c_str());
        return;
    }
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    {
        std::lock_guard<std::mutex> lock(m_aliveLock);
        m_readerAlive.store(1);
    }
    m_aliveChanged.notify_all();

    while (m_running.load() != 0) {
        bool pending = false;
        {
            // POLLOUT is asked for only while bytes wait; a writable port would otherwise end
            // every poll at once.
            std::lock_guard<std::mutex> lock(m_writeLock);
            pending = m_pendingPos != m_pending.size();
        }
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0}, {m_wakeFd, POLLIN, 0}};
        const int r = poll(fds, m_wakeFd >= 0 ? 2 : 1, kReaderWakeMs);
        // An interrupted poll is retried. Any other poll error stops the reader, and IsOpen then
        // reports false.
        if (r < 0) {
            if (errno == EINTR)
                continue;
            m_running.store(0);
            break;
        }
        if (r == 0)
            continue;
        // Draining the counter keeps the eventfd from staying readable and ending every later
        // poll.
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            if (read(m_wakeFd, &count, sizeof count) < 0) {
                // taken already
            }
        }
        // Hang-up and error also lead to a read, so that its return of 0 or its error ends the
        // loop.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                Deliver(buffer.data(), static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The port has gone: the reader ends, and IsOpen says so.
                m_running.store(0);
                break;
            }
        }
        if ((fds[0].revents & POLLOUT) != 0) {
            std::lock_guard<std::mutex> lock(m_writeLock);
            FlushPendingLocked();
        }
    }

    {
        // Clearing m_readerAlive and notifying lets Close's wait end before its 1000 ms bound.
        std::lock_guard<std::mutex> lock(m_aliveLock);
        m_readerAlive.store(0);
    }
    m_aliveChanged.notify_all();
}
