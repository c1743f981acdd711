/*
 * Implements the model's platform::DeviceSystem: a list of device tree entries, plus the open
 * descriptors of node models with their flocks and mappings, all under one mutex. Open resolves a
 * path to a node's devnode or to an entry's sysfs file. A node opens as an eventfd whose number
 * becomes the key in m_files; later calls look the node up by that number and forward to it
 * outside the lock, turning -errno answers into -1 with errno. Descriptors and paths the model
 * does not own pass to the real system calls. Nodes share one Waker, so Poll sleeps until any node
 * reports a change or the time runs out.
 */
#include "KernelModel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kernelmodel {

namespace {

// Every syspath of the model starts here, and Open treats any path with this prefix as the model's
// own.
constexpr const char* kUsbRoot = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

int Fail(int error)
{
    errno = error;
    return -1;
}

// -errno from a node to the call's -1 with errno.
template <typename T>
T Answer(T r)
{
    // A node's -EIO becomes -1 with errno EIO; 0 and positive counts pass through unchanged.
    if (r < 0) {
        errno = static_cast<int>(-r);
        return -1;
    }
    return r;
}

std::string Hex4(unsigned value)
{
    char text[8];
    // Masked to 16 bits and zero-padded to four lowercase hex digits: 0xabc gives "0abc".
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

// Shows a SysEntry through the SysDevice interface; absent properties and attributes read as empty
// strings.
class EntryView : public platform::SysDevice {
public:
    explicit EntryView(std::shared_ptr<SysEntry> entry) : m_entry(std::move(entry)) {}
    std::string Devnode() const override { return m_entry->devnode; }
    std::string Sysname() const override { return m_entry->sysname; }
    std::string Syspath() const override { return m_entry->syspath; }
    std::string Property(const char* key) const override { return Find(m_entry->properties, key); }
    std::string Attribute(const char* name) const override { return Find(m_entry->attributes, name); }
    const SysDevice* Parent(const char* subsystem, const char* devtype) const override
    {
        // Walks the ancestors, nearest first, and takes the first whose subsystem matches and,
        // when devtype is given, whose devtype matches too.
        for (auto p = m_entry->parent; p; p = p->parent) {
            if (p->subsystem != subsystem || (devtype != nullptr && p->devtype != devtype))
                continue;
            // Each ancestor gets one view per EntryView, kept in m_parents, so repeated calls
            // return the same pointer and it stays valid while this view lives.
            for (const auto& known : m_parents)
                if (known->m_entry == p)
                    return known.get();
            m_parents.push_back(std::make_unique<EntryView>(p));
            return m_parents.back().get();
        }
        return nullptr;
    }

private:
    static std::string Find(const std::map<std::string, std::string>& m, const char* key)
    {
        const auto it = m.find(key);
        return it != m.end() ? it->second : std::string();
    }

    std::shared_ptr<SysEntry> m_entry;
    // Mutable because Parent is const yet fills this cache.
    mutable std::vector<std::unique_ptr<EntryView>> m_parents;
};

} // namespace

void Waker::Notify()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The counter only grows, and waiters compare it with the value they read, so a Notify
        // between their check and their wait is not lost.
        ++m_generation;
    }
    m_changed.notify_all();
}

uint64_t Waker::Generation()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_generation;
}

bool Waker::WaitPast(uint64_t seen, int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_lock);
    const auto past = [&] { return m_generation != seen; };
    // A negative timeout waits with no bound, so this path can only return true.
    if (timeoutMs < 0) {
        m_changed.wait(g, past);
        return true;
    }
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), past);
}

void* Node::OnMmap(size_t, int, int, off_t, int& error)
{
    // A node that does not override mmap refuses it with ENODEV.
    error = ENODEV;
    return MAP_FAILED;
}

ssize_t Node::OnRead(int, void*, size_t)
{
    return -EINVAL;
}

ssize_t Node::OnWrite(int, const void*, size_t)
{
    return -EINVAL;
}

KernelModel::KernelModel() = default;

KernelModel::~KernelModel()
{
    // Closes the eventfds of descriptors still open in the model; their nodes get no OnClose.
    for (const auto& [fd, file] : m_files)
        ::close(fd);
}

std::shared_ptr<SysEntry> KernelModel::AddUsbDevice(const UsbDeviceSpec& spec)
{
    auto e = std::make_shared<SysEntry>();
    std::lock_guard<std::mutex> g(m_lock);
    e->subsystem = "usb";
    e->devtype = "usb_device";
    // Ports count from 1 and are never reused, even after Unplug.
    e->sysname = "1-" + std::to_string(m_nextPort++);
    e->syspath = std::string(kUsbRoot) + "/" + e->sysname;
    // bNumInterfaces is space-padded to two characters below 10, so 3 interfaces read " 3".
    e->attributes = {{"idVendor", Hex4(spec.vendorId)},
                     {"idProduct", Hex4(spec.productId)},
                     {"bcdDevice", Hex4(spec.bcdDevice)},
                     {"bNumInterfaces", (spec.interfaces < 10 ? " " : "") + std::to_string(spec.interfaces)},
                     {"manufacturer", spec.manufacturer},
                     {"product", spec.product},
                     {"serial", spec.serial}};
    // The raw configuration descriptors become the device's sysfs descriptors file, which Open
    // serves as a memfd.
    e->files["descriptors"] = std::string(spec.descriptors.begin(), spec.descriptors.end());
    m_entries.push_back(e);
    return e;
}

// Callers must hold m_lock, since this reads and extends m_entries without locking. An interface
// already made for the same device and number is returned rather than duplicated, so a video node
// and a hidraw node can share one.
std::shared_ptr<SysEntry> KernelModel::AddInterface(const std::shared_ptr<SysEntry>& usb, int interfaceNumber)
{
    const std::string sysname = usb->sysname + ":1." + std::to_string(interfaceNumber);
    for (const auto& e : m_entries)
        if (e->sysname == sysname && e->parent == usb)
            return e;
    auto e = std::make_shared<SysEntry>();
    e->subsystem = "usb";
    e->devtype = "usb_interface";
    e->sysname = sysname;
    e->syspath = usb->syspath + "/" + sysname;
    char number[4];
    // Two lowercase hex digits: interface 10 gives "0a".
    std::snprintf(number, sizeof number, "%02x", interfaceNumber & 0xFF);
    e->attributes["bInterfaceNumber"] = number;
    e->parent = usb;
    m_entries.push_back(e);
    return e;
}

std::shared_ptr<SysEntry> KernelModel::AddVideoNode(const std::shared_ptr<SysEntry>& usb, int interfaceNumber,
                                                    std::shared_ptr<Node> node, const std::string& name,
                                                    bool capture)
{
    // The node gets the model's shared waker, so its Changed calls wake Poll.
    node->AttachWaker(m_waker);
    std::lock_guard<std::mutex> g(m_lock);
    const auto intf = AddInterface(usb, interfaceNumber);
    auto e = std::make_shared<SysEntry>();
    e->subsystem = "video4linux";
    // Video numbers start at 0 and count across all devices, so the first node is /dev/video0.
    e->sysname = "video" + std::to_string(m_nextVideo++);
    e->syspath = intf->syspath + "/video4linux/" + e->sysname;
    e->devnode = "/dev/" + e->sysname;
    e->attributes["name"] = name;
    // The capability list keeps colons at both ends; a node that cannot capture gets just ":".
    e->properties["ID_V4L_CAPABILITIES"] = capture ? ":capture:" : ":";
    e->parent = intf;
    e->node = std::move(node);
    m_entries.push_back(e);
    return e;
}

std::shared_ptr<SysEntry> KernelModel::AddHidrawNode(const std::shared_ptr<SysEntry>& usb, int interfaceNumber,
                                                     std::shared_ptr<Node> node,
                                                     const std::vector<uint8_t>& reportDescriptor)
{
    node->AttachWaker(m_waker);
    std::lock_guard<std::mutex> g(m_lock);
    const auto intf = AddInterface(usb, interfaceNumber);
    const std::string vid = usb->attributes["idVendor"];
    const std::string pid = usb->attributes["idProduct"];
    auto hid = std::make_shared<SysEntry>();
    hid->subsystem = "hid";
    char sysname[32];
    // With idVendor "1234", idProduct "abcd" and counter 1 this gives "0003:1234:abcd.0001", which
    // the next loop uppercases to "0003:1234:ABCD.0001".
    std::snprintf(sysname, sizeof sysname, "0003:%s:%s.%04X", vid.c_str(), pid.c_str(), m_nextHid++);
    hid->sysname = sysname;
    for (char& c : hid->sysname)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    hid->syspath = intf->syspath + "/" + hid->sysname;
    // HID_ID keeps the lowercase ids, each padded to eight digits with leading zeros.
    hid->properties["HID_ID"] = "0003:0000" + vid + ":0000" + pid;
    // substr(2) drops the "1-" bus prefix of the sysname, so device "1-3" on interface 0 gives
    // "usb-0000:00:14.0-3/input0".
    hid->properties["HID_PHYS"] = "usb-0000:00:14.0-" + usb->sysname.substr(2) + "/input" +
                                  std::to_string(interfaceNumber);
    // Like the descriptors file, report_descriptor is served by Open from a memfd.
    hid->files["report_descriptor"] = std::string(reportDescriptor.begin(), reportDescriptor.end());
    hid->parent = intf;
    m_entries.push_back(hid);
    auto e = std::make_shared<SysEntry>();
    e->subsystem = "hidraw";
    e->sysname = "hidraw" + std::to_string(m_nextHidraw++);
    e->syspath = hid->syspath + "/hidraw/" + e->sysname;
    e->devnode = "/dev/" + e->sysname;
    e->parent = hid;
    e->node = std::move(node);
    m_entries.push_back(e);
    return e;
}

void KernelModel::Unplug(const std::shared_ptr<SysEntry>& usb)
{
    std::vector<std::shared_ptr<Node>> gone;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // An entry is below the device when the device is the entry itself or one of its
        // ancestors, so the device's own entry goes too.
        const auto below = [&usb](const std::shared_ptr<SysEntry>& e) {
            for (auto p = e; p; p = p->parent)
                if (p == usb)
                    return true;
            return false;
        };
        for (const auto& e : m_entries)
            if (e->node && below(e))
                gone.push_back(e->node);
        // Entries leave the tree, but descriptors still in m_files keep their nodes alive, so
        // later calls on them reach the node, which answers as unplugged.
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), below), m_entries.end());
    }
    // Nodes are told after the model's lock is released, so a node's Unplug, which takes its own
    // lock and notifies the waker, never runs inside it.
    for (const auto& node : gone)
        node->Unplug();
    m_waker->Notify();
}

size_t KernelModel::OpenFiles()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_files.size();
}

std::shared_ptr<Node> KernelModel::NodeOf(int fd)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_files.find(fd);
    return it != m_files.end() ? it->second.node : nullptr;
}

int KernelModel::Open(const char* path, int flags)
{
    std::shared_ptr<Node> node;
    std::string content;
    bool file = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& e : m_entries) {
            // An empty devnode never matches, so entries without a node cannot claim a path. A
            // devnode match ends the search at once, while every file name of an entry is tried.
            if (!e->devnode.empty() && e->devnode == path) {
                node = e->node;
                break;
            }
            for (const auto& [name, text] : e->files)
                if (e->syspath + "/" + name == path) {
                    content = text;
                    file = true;
                }
        }
    }
    if (file) {
        // A sysfs attribute file: its text in a memfd, read as any file.
        const int fd = ::memfd_create("sysfs", MFD_CLOEXEC);
        if (fd < 0)
            return -1;
        // The text is written, then the offset is rewound so the caller reads it from the start; a
        // short write or failed seek answers EIO.
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
            ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return Fail(EIO);
        }
        return fd;
    }
    if (!node) {
        const std::string p = path;
        // The model owns the device nodes of its kind and sysfs below its bus:
        // one that is not there is missing, as on a machine without it.
        if (p.rfind("/dev/video", 0) == 0 || p.rfind("/dev/hidraw", 0) == 0 || p.rfind(kUsbRoot, 0) == 0)
            return Fail(ENOENT);
        // Anything else belongs to the process and goes to the kernel with the caller's flags.
        return ::open(path, flags);
    }
    // The node may refuse the open; an unplugged node's -ENODEV becomes -1 with errno ENODEV.
    const int r = node->OnOpen();
    if (r < 0)
        return Fail(-r);
    // The eventfd supplies a real descriptor number that cannot clash with the process's files;
    // its counter is never used.
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> g(m_lock);
    m_files[fd] = OpenFile{node};
    return fd;
}

int KernelModel::Close(int fd)
{
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_files.find(fd);
        if (it != m_files.end()) {
            node = it->second.node;
            m_files.erase(it);
            // A flock held through this descriptor is released with it, as closing a file drops
            // its flock.
            const auto lock = m_flocks.find(node.get());
            if (lock != m_flocks.end() && lock->second == fd)
                m_flocks.erase(lock);
        }
    }
    if (node)
        node->OnClose(fd);
    // The real descriptor is closed in every case: the model's eventfd or the process's own file.
    return ::close(fd);
}

int KernelModel::Ioctl(int fd, unsigned long request, void* arg)
{
    const auto node = NodeOf(fd);
    return node ? Answer(node->OnIoctl(fd, request, arg)) : ::ioctl(fd, request, arg);
}

void* KernelModel::Mmap(size_t length, int prot, int flags, int fd, off_t offset)
{
    const auto node = NodeOf(fd);
    if (!node)
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    int error = 0;
    void* p = node->OnMmap(length, prot, flags, offset, error);
    if (p == MAP_FAILED) {
        errno = error;
        return MAP_FAILED;
    }
    std::lock_guard<std::mutex> g(m_lock);
    // The address is remembered so Munmap can tell the node which mapping went.
    m_mappings[p] = node;
    return p;
}

int KernelModel::Munmap(void* address, size_t length)
{
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_mappings.find(address);
        if (it != m_mappings.end()) {
            node = it->second;
            m_mappings.erase(it);
        }
    }
    // The real unmap comes first; the node's OnMunmap then forgets the address, whether or not
    // munmap succeeded.
    const int r = ::munmap(address, length);
    if (node)
        node->OnMunmap(address);
    return r;
}

int KernelModel::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    std::vector<std::shared_ptr<Node>> nodes(count);
    nfds_t model = 0;
    for (nfds_t i = 0; i < count; ++i)
        if ((nodes[i] = NodeOf(fds[i].fd)))
            ++model;
    if (model == 0)
        return ::poll(fds, count, timeoutMs);
    if (model != count)
        return Fail(EINVAL);  // the backends never poll a node beside another file
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The generation is read before the nodes are asked, so a change that lands after the
        // check makes WaitPast return at once instead of sleeping past it.
        const uint64_t seen = m_waker->Generation();
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            // Only requested events pass, plus POLLERR, POLLHUP and POLLNVAL, which poll reports
            // whatever was asked.
            fds[i].revents = static_cast<short>(nodes[i]->OnPoll(fds[i].fd, fds[i].events) &
                                                (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
            if (fds[i].revents != 0)
                ++ready;
        }
        // A zero timeout checks once and returns.
        if (ready > 0 || timeoutMs == 0)
            return ready;
        int left = -1;
        if (timeoutMs > 0) {
            // The wait is bounded by what is left of the overall deadline: a 100 ms poll that has
            // spent 40 ms waits at most 60 ms more.
            left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
            if (left <= 0)
                return 0;
        }
        // The result of the wait is not used; the loop asks the nodes again and checks the
        // deadline either way.
        m_waker->WaitPast(seen, left);
    }
}

ssize_t KernelModel::Read(int fd, void* buffer, size_t size)
{
    const auto node = NodeOf(fd);
    return node ? Answer(node->OnRead(fd, buffer, size)) : ::read(fd, buffer, size);
}

ssize_t KernelModel::Write(int fd, const void* data, size_t size)
{
    const auto node = NodeOf(fd);
    return node ? Answer(node->OnWrite(fd, data, size)) : ::write(fd, data, size);
}

int KernelModel::Flock(int fd, int operation)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_files.find(fd);
    if (it == m_files.end())
        return ::flock(fd, operation);
    // A model node's flock is per node: one descriptor holds it, whatever lock type was asked.
    const Node* node = it->second.node.get();
    const auto held = m_flocks.find(node);
    if ((operation & LOCK_UN) != 0) {
        // Unlocking through a descriptor that does not hold the lock succeeds without effect.
        if (held != m_flocks.end() && held->second == fd)
            m_flocks.erase(held);
        return 0;
    }
    if (held != m_flocks.end() && held->second != fd)
        return Fail(EWOULDBLOCK);  // the model's nodes are only ever locked without waiting
    // The holder locking again succeeds and keeps the lock.
    m_flocks[node] = fd;
    return 0;
}

void KernelModel::ForEachDevice(const char* subsystem,
                                const std::function<void(const platform::SysDevice& device)>& each)
{
    // Matching entries are copied under the lock and the callback runs without it, so the callback
    // may call back into the model; each EntryView lives only for its call.
    std::vector<std::shared_ptr<SysEntry>> found;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& e : m_entries)
            if (e->subsystem == subsystem)
                found.push_back(e);
    }
    for (const auto& e : found)
        each(EntryView(e));
}

std::unique_ptr<platform::SysDevice> KernelModel::DeviceBySysname(const char* subsystem, const char* sysname)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The first entry with that subsystem and sysname, or nullptr when none matches, as after
    // Unplug removed it.
    for (const auto& e : m_entries)
        if (e->subsystem == subsystem && e->sysname == sysname)
            return std::make_unique<EntryView>(e);
    return nullptr;
}

} // namespace kernelmodel
