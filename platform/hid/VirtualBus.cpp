/*
 * Implements both ends of the virtual bus over files in VirtualBusDirectory. It covers the
 * descriptor text and its strict parsing, enumeration into DeviceInfo, and the host-side device
 * opened through ConnectDevice. VirtualDeviceEndpoint is the device side: it plugs by writing the
 * descriptor and then listening on the control and data sockets. Host reads and writes are single
 * datagrams on the connected socket. A set-output-report opens a fresh control connection and
 * waits for a four-byte status. The endpoint keeps at most one host connection and waits on its
 * listening, control and data sockets together.
 */
#include "hid/VirtualBus.h"

#include "Root.h"
#include "hid/BusFiles.h"
#include "hid/HidPaths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::hid {

namespace {

using namespace bus;

// Upper bound on one report for Write, SetOutputReport and SendInput; anything longer is refused
// before any I/O.
constexpr size_t kMaxDatagram = 65536;

// Instance 7 gives "<dir>/7", with its descriptor at "<dir>/7.desc" and its control socket at
// "<dir>/7.ctl".
std::string SocketPathOf(uint32_t instance)
{
    return VirtualBusDirectory() + "/" + std::to_string(instance);
}

std::string DescPathOf(uint32_t instance)
{
    return SocketPathOf(instance) + ".desc";
}

// The host's end of one virtual device: the descriptor file it holds locked and
// the connected socket.
class VirtualDevice : public Device {
public:
    // Takes ownership of both descriptors; the destructor closes them.
    VirtualDevice(DeviceInfo info, int lockFd, int sock) : Device(std::move(info)), m_lock(lockFd), m_sock(sock) {}
    ~VirtualDevice() override
    {
        ::close(m_sock);
        ::close(m_lock);  // releases the flock
    }

    HidStatus Read(uint8_t* buf, size_t size, size_t& got, uint32_t timeoutMs) override
    {
        got = 0;
        if (buf == nullptr || size == 0)
            return kHidInvalidParameter;
        short revents = 0;
        // A negative result is a poll error, zero is the timeout, and a positive result leaves the
        // events in revents.
        const int n = PollOne(m_sock, POLLIN, timeoutMs, revents);
        if (n < 0)
            return kHidGenFailure;
        if (n == 0)
            return kHidTimeout;
        if ((revents & POLLIN) == 0)
            return kHidDeviceNotConnected;  // POLLHUP or POLLERR alone: the device went
        // A datagram longer than the buffer is cut to it by the kernel.
        const size_t length = GetCaps().inputReportByteLength;
        // The buffer is sized to the interface's input report length, with at least one byte so
        // recv always has room even when the caps give 0.
        std::vector<uint8_t> report(std::max<size_t>(length, 1));
        const ssize_t r = ::recv(m_sock, report.data(), report.size(), MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return kHidTimeout;
            return (errno == ECONNRESET || errno == ENOTCONN) ? kHidDeviceNotConnected : kHidGenFailure;
        }
        if (r == 0)
            return kHidDeviceNotConnected;  // the device closed its end
        // Normalised: the report as long as the interface's input report,
        // cut or padded with zeros.
        const size_t take = std::min({static_cast<size_t>(r), length, size});
        std::memcpy(buf, report.data(), take);
        // For example, with an input length of 9, a caller buffer of 64 and a 5-byte datagram, 5
        // bytes are copied, bytes 5 to 8 are zeroed and got is 9.
        const size_t total = std::min(length, size);
        if (total > take)
            std::memset(buf + take, 0, total - take);
        got = total;
        // Only reached with a length of 0 or a buffer of 0, which the check above already refuses;
        // it yields a timeout.
        return got > 0 ? kHidOk : kHidTimeout;
    }

    HidStatus Write(const uint8_t* report, size_t size, uint32_t timeoutMs, size_t* written) override
    {
        if (written != nullptr)
            *written = 0;
        if (report == nullptr || size == 0 || size > kMaxDatagram)
            return kHidInvalidParameter;
        short revents = 0;
        const int n = PollOne(m_sock, POLLOUT, timeoutMs, revents);
        if (n < 0)
            return kHidGenFailure;
        if (n == 0)
            return kHidTimeout;
        // A hang-up is reported only when the socket cannot also be written.
        if ((revents & (POLLHUP | POLLERR)) != 0 && (revents & POLLOUT) == 0)
            return kHidDeviceNotConnected;
        // MSG_NOSIGNAL makes a closed peer produce EPIPE instead of raising SIGPIPE, and EPIPE
        // maps to not connected.
        const ssize_t s = ::send(m_sock, report, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return kHidTimeout;
            return (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) ? kHidDeviceNotConnected
                                                                               : kHidGenFailure;
        }
        if (written != nullptr)
            *written = static_cast<size_t>(s);
        return kHidOk;
    }

    HidStatus SetOutputReport(const uint8_t* report, size_t size, uint32_t timeoutMs) override
    {
        if (report == nullptr || size == 0 || size > kMaxDatagram)
            return kHidInvalidParameter;
        short revents = 0;
        // A poll with no events and no wait only reveals a hang-up or error on the data socket
        // before the control channel is tried.
        if (PollOne(m_sock, 0, 0, revents) > 0 && (revents & (POLLHUP | POLLERR)) != 0)
            return kHidDeviceNotConnected;
        sockaddr_un addr{};
        if (!FillAddress(Info().node + ".ctl", addr))
            return kHidDeviceNotConnected;
        const int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (sock < 0)
            return kHidGenFailure;
        HidStatus status = kHidGenFailure;
        // ENOENT or ECONNREFUSED means the control socket is gone or unattended, so the device is
        // treated as unplugged.
        if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            status = (errno == ENOENT || errno == ECONNREFUSED) ? kHidDeviceNotConnected : kHidGenFailure;
        } else if (::send(sock, report, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
            status = kHidDeviceNotConnected;
        } else {
            // The answer is a little-endian 32-bit status where 0 means taken. A short or missing
            // answer counts as the device having gone.
            const int n = PollOne(sock, POLLIN, timeoutMs, revents);
            uint8_t answer[4] = {};
            if (n == 0)
                status = kHidTimeout;
            else if (n < 0)
                status = kHidGenFailure;
            else if (::recv(sock, answer, sizeof answer, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof answer))
                status = kHidDeviceNotConnected;  // the device went without answering
            else
                status = (answer[0] | answer[1] << 8 | answer[2] << 16 | static_cast<uint32_t>(answer[3]) << 24) == 0
                             ? kHidOk
                             : kHidGenFailure;
        }
        ::close(sock);
        return status;
    }

    int HandleValue() const override { return m_sock; }

private:
    int m_lock;
    int m_sock;
};

} // namespace

std::string VirtualBusDirectory()
{
    return RunDirectory() + "/vhid";
}

// The numeric fields go through a fixed 256-byte buffer, with vendor, product and version in hex
// and the rest in decimal, matching the bases ParseDescriptor reads. The text fields are appended
// afterwards, so their length never meets the buffer limit.
std::string FormatDescriptor(const VirtualDescriptor& d)
{
    char text[256];
    snprintf(text, sizeof text,
             "instance=%u\nvendor=%04x\nproduct=%04x\nversion=%04x\ninterface=%d\ninterfaces=%u\n"
             "input=%u\noutput=%u\n",
             d.instance, d.vendorId, d.productId, d.versionNumber, d.interfaceNumber, d.interfaceCount,
             d.inputReportLength, d.outputReportLength);
    std::string s = text;
    s += "manufacturer=" + d.manufacturer + "\n";
    s += "productname=" + d.product + "\n";
    s += "serial=" + d.serialNumber + "\n";
    return s;
}

// Fills a local copy, and out is replaced only when every key is accepted and instance, vendor and
// product were all present. A key not listed here passes untouched, and a repeated key keeps its
// last value.
bool ParseDescriptor(const std::string& text, VirtualDescriptor& out)
{
    VirtualDescriptor d;
    bool haveInstance = false, haveVendor = false, haveProduct = false;
    const bool parsed = ParseKeyValues(text, [&](const std::string& key, const std::string& value) {
        uint32_t v = 0;
        if (key == "instance") {
            // Instance 0 is refused, as is any number above kMaxVirtualInstance.
            if (!ParseNumber(value, 10, kMaxVirtualInstance, v) || v == 0)
                return false;
            d.instance = v;
            haveInstance = true;
        } else if (key == "vendor" || key == "product" || key == "version") {
            if (!ParseNumber(value, 16, 0xFFFF, v))
                return false;
            (key == "vendor" ? d.vendorId : key == "product" ? d.productId : d.versionNumber) =
                static_cast<uint16_t>(v);
            if (key == "vendor")
                haveVendor = true;
            else if (key == "product")
                haveProduct = true;
        } else if (key == "interface") {
            if (!ParseNumber(value, 10, 0xFF, v))
                return false;
            d.interfaceNumber = static_cast<int>(v);
        } else if (key == "interfaces") {
            // The interface count must be at least 1.
            if (!ParseNumber(value, 10, 0xFF, v) || v == 0)
                return false;
            d.interfaceCount = v;
        } else if (key == "input" || key == "output") {
            if (!ParseNumber(value, 10, 0xFFFF, v))
                return false;
            (key == "input" ? d.inputReportLength : d.outputReportLength) = static_cast<uint16_t>(v);
        } else if (key == "manufacturer" || key == "productname" || key == "serial") {
            if (!ValidText(value))
                return false;
            (key == "manufacturer" ? d.manufacturer : key == "productname" ? d.product : d.serialNumber) = value;
        }
        return true;
    });
    if (!parsed || !haveInstance || !haveVendor || !haveProduct)
        return false;
    out = d;
    return true;
}

DeviceInfo VirtualDeviceInfo(const VirtualDescriptor& d)
{
    DeviceInfo info;
    info.backend = DeviceInfo::Backend::Virtual;
    info.node = SocketPathOf(d.instance);
    InterfaceIdentity id;
    id.vendorId = d.vendorId;
    id.productId = d.productId;
    id.versionNumber = d.versionNumber;
    id.interfaceNumber = d.interfaceNumber;
    id.interfaceCount = d.interfaceCount;
    id.instance = "0&" + std::to_string(d.instance);
    FillNames(id, info);
    info.location = "vhid/" + std::to_string(d.instance);
    info.manufacturer = d.manufacturer;
    info.product = d.product;
    info.serialNumber = d.serialNumber;
    info.caps.inputReportByteLength = d.inputReportLength;
    info.caps.outputReportByteLength = d.outputReportLength;
    // Virtual reports carry no report ids, and usage page and usage keep their defaults.
    info.caps.numberedReports = false;
    return info;
}

std::vector<DeviceInfo> EnumerateVirtualDevices()
{
    std::vector<DeviceInfo> out;
    // A descriptor that fails to parse, or whose instance key differs from the number it is listed
    // under, is skipped silently.
    for (const auto& [instance, text] : ListDevices(VirtualBusDirectory(), kMaxVirtualInstance)) {
        VirtualDescriptor desc;
        if (ParseDescriptor(text, desc) && desc.instance == instance)
            out.push_back(VirtualDeviceInfo(desc));
    }
    return out;
}

HidStatus OpenVirtualDevice(const DeviceInfo& info, DeviceHandle& out)
{
    // Cleared first so out is empty on every failure.
    out.reset();
    int lockFd = -1, sock = -1;
    std::string text;
    const HidStatus status = ConnectDevice(info.node, lockFd, sock, text);
    if (status != kHidOk)
        return status;
    out = std::make_shared<VirtualDevice>(info, lockFd, sock);
    return kHidOk;
}

// ---- the device's end ------------------------------------------------------

bool VirtualDeviceEndpoint::Plug(const VirtualDescriptor& d)
{
    Unplug();
    VirtualDescriptor check;
    // The round trip through FormatDescriptor and ParseDescriptor checks d exactly as hosts will
    // read it, so a name with a control character, for example, fails here.
    if (d.instance == 0 || d.instance > kMaxVirtualInstance || !ParseDescriptor(FormatDescriptor(d), check))
        return false;
    if (!MakeDirectory(VirtualBusDirectory(), 0700))
        return false;
    // The paths are stored before the files are made; Unplug removes files by these paths.
    m_desc = d;
    m_socketPath = SocketPathOf(d.instance);
    m_descPath = DescPathOf(d.instance);

    // The descriptor first, whole, by rename: whoever sees the socket appear
    // finds the descriptor complete.
    if (!WriteFileByRename(m_descPath, FormatDescriptor(d)))
        return false;

    // The control socket before the data socket, whose appearance makes the
    // device present.
    m_controlPath = m_socketPath + ".ctl";
    m_control = ListenOn(m_controlPath);
    // The data socket is tried only once the control socket listens, which keeps the order in
    // which the device appears.
    m_listen = m_control < 0 ? -1 : ListenOn(m_socketPath);
    // Undoes what was made, and m_listen stays -1, so IsPlugged is false.
    if (m_listen < 0) {
        if (m_control >= 0)
            ::close(m_control);
        m_control = -1;
        ::unlink(m_controlPath.c_str());
        ::unlink(m_descPath.c_str());
        return false;
    }
    return true;
}

void VirtualDeviceEndpoint::Unplug()
{
    // Nothing to undo on an unplugged endpoint; Plug relies on this when it calls Unplug first.
    if (m_listen < 0)
        return;
    // The socket goes first: the removal is seen when it disappears.
    ::unlink(m_socketPath.c_str());
    ::unlink(m_descPath.c_str());
    ::unlink(m_controlPath.c_str());
    // Closing the connection after the unlinks makes the host's open handle see a hang-up.
    DropConnection();
    ::close(m_listen);
    m_listen = -1;
    ::close(m_control);
    m_control = -1;
}

bool VirtualDeviceEndpoint::TakeControlRequest(std::vector<uint8_t>& report)
{
    // Called after poll reports the control socket readable. Each request uses its own connection,
    // which is closed before returning.
    const int c = ::accept4(m_control, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return false;
    // The host sends its report right after connecting.
    short revents = 0;
    // The extra 4096 bytes let a report longer than the declared output length arrive whole rather
    // than cut.
    std::vector<uint8_t> buf(static_cast<size_t>(m_desc.outputReportLength) + 4096);
    ssize_t r = -1;
    // Waits up to one second for the report. If nothing arrives, no answer is sent and nothing is
    // taken.
    if (PollOne(c, POLLIN, 1000, revents) > 0)
        r = ::recv(c, buf.data(), buf.size(), MSG_DONTWAIT);
    bool taken = false;
    if (r > 0) {
        buf.resize(static_cast<size_t>(r));
        taken = !m_filter || m_filter(buf);
        // On refusal the first byte carries kHidGenFailure, so the host reads a nonzero status and
        // its call fails.
        const uint8_t answer[4] = {static_cast<uint8_t>(taken ? 0 : kHidGenFailure), 0, 0, 0};
        ::send(c, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(c);
    if (taken)
        report = std::move(buf);
    return taken;
}

void VirtualDeviceEndpoint::DropConnection()
{
    if (m_conn >= 0) {
        ::close(m_conn);
        m_conn = -1;
    }
}

void VirtualDeviceEndpoint::AcceptPending(uint32_t timeoutMs)
{
    if (m_listen < 0)
        return;
    short revents = 0;
    if (PollOne(m_listen, POLLIN, timeoutMs, revents) <= 0)
        return;
    // Take the newest connection: a host that opens the device again replaces
    // the earlier one.
    for (;;) {
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            break;
        DropConnection();
        m_conn = c;
    }
}

bool VirtualDeviceEndpoint::IsConnected()
{
    // Accepting first means a host that reopened the device is seen as connected on its new
    // socket.
    AcceptPending(0);
    if (m_conn < 0)
        return false;
    short revents = 0;
    // With no events requested, poll reports only hang-up or error, which drops the connection.
    if (PollOne(m_conn, 0, 0, revents) > 0 && (revents & (POLLHUP | POLLERR)) != 0) {
        DropConnection();
        return false;
    }
    return true;
}

bool VirtualDeviceEndpoint::WaitConnected(uint32_t timeoutMs)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (IsConnected())
            return true;
        const int left = Remaining(end);
        // Stops at the deadline, or as soon as the endpoint is unplugged.
        if (left == 0 || m_listen < 0)
            return false;
        // Waits in slices of at most 50 ms, so a hang-up or unplug is noticed between them.
        AcceptPending(static_cast<uint32_t>(std::min(left, 50)));
    }
}

HidStatus VirtualDeviceEndpoint::SendInput(const uint8_t* report, size_t size, uint32_t timeoutMs)
{
    if (report == nullptr || size == 0 || size > kMaxDatagram)
        return kHidInvalidParameter;
    if (!IsConnected())
        return kHidFileNotFound;
    short revents = 0;
    const int n = PollOne(m_conn, POLLOUT, timeoutMs, revents);
    if (n <= 0)
        return n == 0 ? kHidTimeout : kHidGenFailure;
    const ssize_t s = ::send(m_conn, report, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (s < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kHidTimeout;
        // Any error other than a full buffer drops the connection, so later calls return
        // kHidFileNotFound until a host reopens.
        DropConnection();
        return kHidDeviceNotConnected;
    }
    return kHidOk;
}

HidStatus VirtualDeviceEndpoint::ReceiveOutput(std::vector<uint8_t>& report, uint32_t timeoutMs)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        AcceptPending(0);
        if (m_listen < 0)
            return kHidFileNotFound;
        // The listening socket wakes the loop for a new host, and the data socket is included only
        // while a host is connected.
        pollfd p[3] = {{m_listen, POLLIN, 0}, {m_control, POLLIN, 0}, {m_conn, POLLIN, 0}};
        const int count = m_conn >= 0 ? 3 : 2;
        const int n = ::poll(p, static_cast<nfds_t>(count), Remaining(end));
        // A poll interrupted by a signal simply loops again.
        if (n < 0 && errno != EINTR)
            return kHidGenFailure;
        // Control requests are served first. A refused request returns false, and the loop goes on
        // waiting.
        if (n > 0 && (p[1].revents & POLLIN) != 0 && TakeControlRequest(report))
            return kHidOk;
        // A hang-up is read as well, so recv returns 0 and the connection is dropped.
        if (n > 0 && count == 3 && (p[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::vector<uint8_t> buf(static_cast<size_t>(m_desc.outputReportLength) + 4096);
            const ssize_t r = ::recv(m_conn, buf.data(), buf.size(), MSG_DONTWAIT);
            if (r > 0) {
                buf.resize(static_cast<size_t>(r));
                report = std::move(buf);
                return kHidOk;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                DropConnection();  // the host closed the device
        }
        if (Remaining(end) == 0)
            return kHidTimeout;
    }
}

} // namespace platform::hid
