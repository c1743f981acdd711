/*
 * Wraps one tty descriptor as a COM port. Open resolves the name, opens the tty non-blocking,
 * checks that it is a tty, takes an exclusive flock, switches it to raw mode and flushes it. It
 * then probes TIOCMGET once to decide whether modem lines go through ioctls or through vcomd's
 * line channel; that flag steers SetLine, GetModemStatus and Close. Read and WriteAll loop over
 * the non-blocking descriptor and wait with poll until a deadline taken from the steady clock.
 * Every call checks m_fd first.
 */
#include "serial/SerialPort.h"

#include "serial/ComName.h"
#include "serial/VcomLines.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and poll still waits rather than timing out early; the clamp
// fits poll's int argument.
int MsLeft(SteadyClock::time_point deadline)
{
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// ptys have no modem lines: their ioctls fail with one of these.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

} // namespace

Status SerialPort::Open(std::string_view name)
{
    // Releases any previous descriptor, lock and lines before the new port is taken.
    Close();
    std::string canonical;
    if (!CanonicalComName(name, canonical))
        return kInvalidName;
    std::string path;
    // The canonical name has already passed CanonicalComName, which is the only check ComPortPath
    // applies.
    ComPortPath(canonical, path);
    // O_NONBLOCK keeps open from waiting on the carrier and makes reads and writes return EAGAIN;
    // O_NOCTTY keeps the tty from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV)
            return kFileNotFound;
        if (errno == EACCES || errno == EPERM || errno == EBUSY)
            return kAccessDenied;
        return kGenFailure;
    }
    if (!isatty(fd)) {
        close(fd);
        return kGenFailure;
    }
    // One user at a time, whichever process: the lock lives on the tty's inode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? kAccessDenied : kGenFailure;
    }
    // A port is a byte channel: no echo, no line editing, no translation.
    if (!MakeRaw(fd)) {
        close(fd);
        return kGenFailure;
    }
    // Drops whatever was queued before this open.
    tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_name = canonical;
    int bits = 0;
    // Only ENOTTY or EINVAL marks a tty without modem lines, as for a pty end. Success, or any
    // other failure, keeps the ioctl path.
    m_hasModemIoctls = !(ioctl(fd, TIOCMGET, &bits) != 0 && NoModemLines(errno));
    return kOk;
}

void SerialPort::Close()
{
    // A tty lowers its lines when it is closed; vcomd is told at once, so that
    // a port closed and opened again at once does not keep the old lines.
    if (m_fd >= 0 && !m_hasModemIoctls)
        VcomSetLines(m_name, 0, 0);
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    // Cleared after the vcomd call above, which needs the name; Name() is empty while closed.
    m_name.clear();
}

Status SerialPort::Configure(std::string_view description)
{
    if (m_fd < 0)
        return kInvalidHandle;
    PortSettings settings;
    // Starts from the current settings, so fields the description does not name keep the tty's
    // values; for example, "baud=19200" on an 8N1 tty stays 8N1.
    if (!GetSettings(settings) || !BuildPortSettings(description, settings))
        return kInvalidParameter;
    return Configure(settings);
}

Status SerialPort::Configure(const PortSettings& settings)
{
    if (m_fd < 0)
        return kInvalidHandle;
    // Any failure, including the tty refusing the flags, comes back as kInvalidParameter.
    return ApplyPortSettings(m_fd, settings) ? kOk : kInvalidParameter;
}

bool SerialPort::GetSettings(PortSettings& settings) const
{
    return m_fd >= 0 && ReadPortSettings(m_fd, settings);
}

bool SerialPort::Purge() { return m_fd >= 0 && tcflush(m_fd, TCIOFLUSH) == 0; }

bool SerialPort::SetLine(int ioctlBit, bool rts, bool on)
{
    if (m_fd < 0)
        return false;
    if (m_hasModemIoctls)
        return ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &ioctlBit) == 0;
    const int value = on ? 1 : 0;
    // On the vcomd path, the other line is sent as -1 so that it is left alone.
    return VcomSetLines(m_name, rts ? value : -1, rts ? -1 : value) == 0;
}

bool SerialPort::SetRts(bool on) { return SetLine(TIOCM_RTS, true, on); }
bool SerialPort::SetDtr(bool on) { return SetLine(TIOCM_DTR, false, on); }

bool SerialPort::GetModemStatus(uint32_t& status)
{
    if (m_fd < 0)
        return false;
    if (m_hasModemIoctls) {
        int bits = 0;
        if (ioctl(m_fd, TIOCMGET, &bits) != 0)
            return false;
        // For example, CTS and DCD on give 0x10 | 0x80 = 0x90.
        status = ((bits & TIOCM_CTS) ? kMsCtsOn : 0) | ((bits & TIOCM_DSR) ? kMsDsrOn : 0) |
                 ((bits & TIOCM_RNG) ? kMsRingOn : 0) | ((bits & TIOCM_CAR) ? kMsRlsdOn : 0);
        return true;
    }
    VcomLineState lines;
    if (VcomGetLines(m_name, lines) != 0)
        return false;
    // vcomd reports no ring line, so kMsRingOn is never set on this path.
    status = (lines.cts ? kMsCtsOn : 0) | (lines.dsr ? kMsDsrOn : 0) | (lines.dcd ? kMsRlsdOn : 0);
    return true;
}

Status SerialPort::Read(void* buf, size_t size, size_t& got, uint32_t timeoutMs)
{
    got = 0;
    if (m_fd < 0)
        return kInvalidHandle;
    // The deadline is fixed once, so EINTR and empty wakeups do not extend the total wait. With
    // timeoutMs 0, the loop makes one read and then returns kSemTimeout.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Reading before polling returns data already there without any wait.
        const ssize_t n = read(m_fd, buf, size);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return kOk;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return kGenFailure; // the other side of a pty has gone
        const int left = MsLeft(deadline);
        if (left == 0)
            return kSemTimeout;
        pollfd p {m_fd, POLLIN, 0};
        // The poll result is not examined; the loop goes back to read, which decides.
        if (poll(&p, 1, left) < 0 && errno != EINTR)
            return kGenFailure;
    }
}

Status SerialPort::WriteSome(const void* data, size_t size, size_t& written)
{
    written = 0;
    if (m_fd < 0)
        return kInvalidHandle;
    // On EAGAIN the loop stops and returns kOk with the partial count, which may be 0.
    while (written < size) {
        const ssize_t n = write(m_fd, static_cast<const uint8_t*>(data) + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return kOk;
        // A write that returns 0, or any error other than EINTR or EAGAIN, ends with kGenFailure.
        return kGenFailure;
    }
    return kOk;
}

Status SerialPort::WriteAll(const void* data, size_t size, uint32_t timeoutMs)
{
    if (m_fd < 0)
        return kInvalidHandle;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < size) {
        size_t n = 0;
        // For example, with 100 bytes the tty may take 60; the loop then polls for room and writes
        // the remaining 40.
        const Status st = WriteSome(static_cast<const uint8_t*>(data) + done, size - done, n);
        if (st != kOk)
            return st;
        done += n;
        // Stops before the deadline check, so a write that has completed never reports a timeout.
        if (done == size)
            break;
        const int left = MsLeft(deadline);
        if (left == 0)
            return kSemTimeout;
        pollfd p {m_fd, POLLOUT, 0};
        if (poll(&p, 1, left) < 0 && errno != EINTR)
            return kGenFailure;
    }
    return kOk;
}

} // namespace platform::serial
