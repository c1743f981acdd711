/*
 * Publishes and discovers simulated USB devices through small key=value files in the run
 * directory. PresenceFile::Create writes FormatPresence text under a dot-prefixed temporary name
 * while holding an exclusive flock, then renames the file into place. It keeps the descriptor
 * open, so the lock lasts as long as the object. EnumeratePresentDevices collects names made of
 * digits and '-', sorts them, and keeps only files whose lock is still held and whose text
 * ParsePresence accepts.
 */
#include "usb/VirtualUsb.h"

#include "Root.h"
#include "hid/BusFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::usb {

namespace {

// Starts at 1 and is atomic, so concurrent Create calls in one process draw distinct numbers for
// their "<pid>-<n>" names.
std::atomic<unsigned> g_nextFile{1};

bool IsPresenceName(const std::string& name)
{
    // A '.' is not allowed, so ".", ".." and the ".<pid>-<n>" temporaries that Create is still
    // writing are all skipped.
    return !name.empty() && name.size() <= 32 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    // write may take fewer bytes than asked, so this loops; EINTR retries, while zero or an error
    // gives up.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The text of a file some live writer holds; false for a stale or odd file.
bool ReadHeldFile(const std::string& path, std::string& text)
{
    // O_NOFOLLOW refuses symlinks, and O_NONBLOCK keeps the open of a FIFO from waiting; fstat
    // then rejects anything not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<size_t>(st.st_size) <= hid::bus::kMaxDescriptorText;
    // A shared lock we can take means nobody holds the file: its writer is
    // gone.
    if (ok && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
        ok = false;
    if (ok)
        ok = hid::bus::ReadSmallFile(fd, text);
    ::close(fd);
    return ok;
}

} // namespace

std::string VirtualUsbDirectory() { return RunDirectory() + "/vusb"; }

std::string FormatPresence(const PresentDevice& d)
{
    char text[64];
    std::snprintf(text, sizeof text, "vendor=%04x\nproduct=%04x\n", d.vendorId, d.productId);
    // For vendor 0x0db5, product 0x138 and an empty serial, this gives
    // "vendor=0db5\nproduct=0138\nserial=\n".
    return text + ("serial=" + d.serialNumber + "\n");
}

bool ParsePresence(const std::string& text, PresentDevice& out)
{
    PresentDevice d;
    // Parsing fills a fresh copy so `out` is unchanged on failure, yet the caller's name is
    // carried through.
    d.name = out.name;
    bool haveVendor = false, haveProduct = false;
    const bool parsed = hid::bus::ParseKeyValues(text, [&](const std::string& key, const std::string& value) {
        uint32_t v = 0;
        // Other keys are accepted and ignored; a repeated key overwrites the earlier value.
        if (key == "vendor" || key == "product") {
            if (!hid::bus::ParseNumber(value, 16, 0xFFFF, v))
                return false;
            (key == "vendor" ? d.vendorId : d.productId) = static_cast<uint16_t>(v);
            (key == "vendor" ? haveVendor : haveProduct) = true;
        } else if (key == "serial") {
            if (!hid::bus::ValidText(value))
                return false;
            d.serialNumber = value;
        }
        return true;
    });
    // The serial is optional and stays empty when absent.
    if (!parsed || !haveVendor || !haveProduct)
        return false;
    out = d;
    return true;
}

std::vector<PresentDevice> EnumeratePresentDevices()
{
    std::vector<std::string> names;
    const std::string dir = VirtualUsbDirectory();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (IsPresenceName(name))
                names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir order is unspecified, so names are sorted as strings; "10-1" comes before "9-1".
    std::sort(names.begin(), names.end());
    std::vector<PresentDevice> out;
    for (const std::string& name : names) {
        std::string text;
        PresentDevice device;
        device.name = name;
        if (ReadHeldFile(dir + "/" + name, text) && ParsePresence(text, device))
            out.push_back(device);
    }
    return out;
}

bool PresenceFile::Create(uint16_t vendorId, uint16_t productId, const std::string& serialNumber,
                          std::string& error)
{
    // A repeated Create first drops the file this object already holds.
    Remove();
    if (!hid::bus::ValidText(serialNumber)) {
        error = "the serial number is not a plain text of at most 126 characters";
        return false;
    }
    const std::string dir = VirtualUsbDirectory();
    if (!MakeDirectory(dir, 0700)) {
        error = "cannot make " + dir;
        return false;
    }
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(g_nextFile++);
    const std::string path = dir + "/" + name;
    const std::string temporary = dir + "/." + name;
    // Written and locked under a name enumeration skips, then renamed: the
    // lock goes with the file, so it is never seen unheld or half written.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    PresentDevice d;
    d.vendorId = vendorId;
    d.productId = productId;
    d.serialNumber = serialNumber;
    // The lock is taken before the write and the rename, so readers probing with LOCK_SH | LOCK_NB
    // see this file as held from the moment it carries its final name.
    if (::flock(fd, LOCK_EX) != 0 || !WriteAll(fd, FormatPresence(d)) ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // The descriptor stays open, because closing it releases the lock and the file would then
    // count as absent.
    m_fd = fd;
    m_path = path;
    return true;
}

void PresenceFile::Remove()
{
    if (m_fd < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

} // namespace platform::usb
