#include "VirtualPortSystem.h"

#include "CComms.h"
#include "CDeviceMgr.h"
#include "serial/ComName.h"
#include "serial/SerialPort.h"
#include "serial/VirtualPortDevices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>

namespace serial = platform::serial;
namespace devices = platform::serial::devices;

namespace {

constexpr const char* kCaption = "Qels";
constexpr const char* kAccessError = "Registry Access Error - unable to reconfigure ports";
// Names handed out stay below COM256.
constexpr uint32_t kComNameLimit = 256;
// Virtual ports whose names the keep-if-usable form keeps.
constexpr uint32_t kKeptVirtualPorts = 16;

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The canonical form of a COM name; empty for anything else.
std::string Canonical(const std::string& name)
{
    std::string canonical;
    return serial::CanonicalComName(name, canonical) ? canonical : std::string();
}

// The virtual ports vcomd serves, numbered from 0 in instance-id order.
std::vector<CDevice*> PresentVirtualPorts(CDeviceMgr& mgr)
{
    std::vector<CDevice*> ports;
    for (CDevice& d : mgr.Devices()) {
        if (d.present != 0 && devices::IsVirtualPortHardwareId(d.hardwareId) && ports.size() < VirtualPortSystem::kMaxVirtualPorts)
            ports.push_back(&d);
    }
    return ports;
}

// True when a virtual port device other than `self` uses the canonical name
// for either of its ends, or `self` uses it for its peer end.
bool NameTaken(CDeviceMgr& mgr, const CDevice& self, const std::string& canonical)
{
    for (const CDevice& d : mgr.Devices()) {
        if (!devices::IsVirtualPortHardwareId(d.hardwareId))
            continue;
        if (Canonical(d.GetPeerPortName()) == canonical)
            return true;
        if (d.instanceId != self.instanceId && Canonical(d.GetPortName()) == canonical)
            return true;
    }
    return false;
}

// The number after a leading "COM", 0 when there are no digits.
uint32_t NameNumber(const std::string& name)
{
    size_t pos = name.compare(0, 3, "COM") == 0 ? 3 : 0;
    uint32_t n = 0;
    for (; pos < name.size() && name[pos] >= '0' && name[pos] <= '9'; ++pos) {
        n = n * 10 + static_cast<uint32_t>(name[pos] - '0');
        if (n > kComNameLimit)
            break;
    }
    return n;
}

// True when any process has the tty open, whether through the serial layer
// (which locks it) or by a plain open (which does not).
bool IsTtyOpen(const std::string& path)
{
    struct stat tty {};
    if (stat(path.c_str(), &tty) != 0 || !S_ISCHR(tty.st_mode))
        return false;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool held = false;
    while (!held) {
        const dirent* p = readdir(proc);
        if (p == nullptr)
            break;
        char* end = nullptr;
        const long pid = strtol(p->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr)
            continue; // gone, or not ours to look at
        while (const dirent* f = readdir(fds)) {
            const long fd = strtol(f->d_name, &end, 10);
            if (f->d_name[0] == '.' || *end != '\0' || fd < 0)
                continue;
            struct stat st {};
            if (stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == tty.st_rdev) {
                held = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return held;
}

} // namespace

std::string VirtualPortSystem::GetVirtualPortName(uint32_t n)
{
    CDeviceMgr mgr(devices::kPortsEnumerator);
    const auto ports = PresentVirtualPorts(mgr);
    return n < ports.size() ? ports[n]->GetPortName() : std::string();
}

bool VirtualPortSystem::RenameVirtualPort(const std::string& oldName, const std::string& newName, int n)
{
    const std::string from = Canonical(oldName);
    const std::string to = Canonical(newName);
    if (from.empty())
        return false;
    bool renamed = false;
    if (!to.empty()) {
        CDeviceMgr mgr(devices::kPortsEnumerator);
        const auto ports = PresentVirtualPorts(mgr);
        for (size_t i = 0; i < ports.size(); ++i) {
            CDevice& device = *ports[i];
            if ((n >= 0 && i != static_cast<size_t>(n)) || Canonical(device.GetPortName()) != from)
                continue;
            // Two devices with one name would leave vcomd serving neither.
            if (NameTaken(mgr, device, to))
                continue;
            SetComDbBit(from, false);
            device.SetPortName(to);
            device.Restart();
            SetComDbBit(to, true);
            renamed = true;
        }
    }
    // Nothing renamed: the old name stays reserved for the port that was
    // meant to carry it (the setup's host port name on a machine whose port
    // is not there yet, say).
    if (!renamed)
        SetComDbBit(from, true);
    return renamed;
}

void VirtualPortSystem::RestartVirtualPorts()
{
    CDeviceMgr mgr(devices::kPortsEnumerator);
    for (const CDevice& d : mgr.Devices()) {
        if (devices::IsVirtualPortHardwareId(d.hardwareId))
            d.Restart();
    }
}

std::string VirtualPortSystem::FindFreeComName(const std::string& name, bool nextNumber)
{
    const std::string upper = Upper(name);
    if (!nextNumber) {
        const std::string canonical = Canonical(upper);
        for (uint32_t i = 0; !canonical.empty() && i < kKeptVirtualPorts; ++i) {
            if (Canonical(GetVirtualPortName(i)) == canonical)
                return upper;
        }
        if (!upper.empty() && TestComPort(upper) == serial::kFileNotFound && !IsComDbBitSet(upper))
            return upper;
    }
    uint32_t first = NameNumber(upper);
    if (first == 0)
        first = 1;
    else if (nextNumber)
        ++first;
    for (uint32_t number = first; number < kComNameLimit; ++number) {
        const std::string candidate = "COM" + std::to_string(number);
        if (TestComPort(candidate) == serial::kFileNotFound && !IsComDbBitSet(candidate))
            return candidate;
    }
    return {};
}

uint32_t VirtualPortSystem::TestComPort(const std::string& name)
{
    // Looked at before the open, which would empty the queues and change the
    // line settings of a program that holds the tty without the lock.
    std::string path;
    if (serial::ComPortPath(name, path) && IsTtyOpen(path))
        return serial::kAccessDenied;
    serial::SerialPort port;
    const serial::Status st = port.Open(name);
    if (st != serial::kOk)
        return st;
    uint32_t lines = 0;
    if (port.GetModemStatus(lines) && (lines & (serial::kMsCtsOn | serial::kMsDsrOn)) != 0)
        return serial::kAccessDenied;
    return serial::kOk;
}

bool VirtualPortSystem::SetComDbBit(const std::string& name, bool claim)
{
    const uint32_t st = devices::SetComDbBit(name, claim);
    if (st == 0)
        return true;
    // A name with no bit, or a value that is not the bitmap, is not an
    // access failure; and the message is shown once per run.
    if (st != serial::kInvalidParameter && st != 13 && !m_accessErrorShown) {
        m_accessErrorShown = true;
        m_ui.MessageBox(kAccessError, kCaption, IUserInterface::Icon::Error);
    }
    return false;
}

bool VirtualPortSystem::IsComDbBitSet(const std::string& name) { return devices::IsComDbBitSet(name); }

bool VirtualPortSystem::IsPortFree(const std::string& name)
{
    // A program that opened the tty without the serial layer holds no lock.
    std::string path;
    if (serial::ComPortPath(name, path) && IsTtyOpen(path))
        return false;
    CComms comms;
    if (comms.Open(name.c_str(), "", 0, 'N', 8, 1)) {
        comms.Close();
        return true;
    }
    return comms.LastError() == serial::kFileNotFound;
}
