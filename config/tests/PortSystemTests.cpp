// The port system over vcomd's port devices: the COM-name database, the
// numbering and renaming of virtual ports, free names, and port tests.
#include "QelsFakes.h"
#include "TestServiceRoot.h"
#include "VirtualPortSystem.h"

#include "RunProgram.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"
#include "serial/SerialPort.h"
#include "serial/VcomLines.h"
#include "serial/VirtualPortDevices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = platform::reg;
namespace serial = platform::serial;
namespace devices = platform::serial::devices;
using platform::testing::TempRoot;
using qels::testing::ScriptedUserInterface;
using qels::testing::WaitFor;

namespace {

// A registry value as read back: whether it was there, its registry type and its raw bytes.
struct Value {
    bool exists = false;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

// Reads the COM-name database value under the arbiter key of LocalMachine. When the key cannot be
// opened or the value cannot be read, `exists` stays false.
Value ComDb()
{
    Value v;
    reg::Key key;
    if (reg::Key::Open(reg::Hive::LocalMachine, devices::kComNameArbiterKey, reg::kKeyRead, key) == reg::kSuccess)
        v.exists = key.GetBinary(devices::kComDbValue, v.bytes, &v.type) == reg::kSuccess;
    return v;
}

// Creates the arbiter key if needed and writes the value with exactly the given type, so tests can
// plant text values or short ones. A failed ASSERT returns from this helper only, not from the
// calling test.
void SetComDb(uint32_t type, const std::vector<uint8_t>& bytes)
{
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, devices::kComNameArbiterKey, reg::kKeyAllAccess, key),
              reg::kSuccess);
    ASSERT_EQ(key.SetValue(devices::kComDbValue, type, bytes.data(), static_cast<uint32_t>(bytes.size())),
              reg::kSuccess);
}

// Builds n bytes of `fill`, then overwrites the listed (index, byte) pairs. For example, Bytes(32,
// 0, {{1, 0x01}}) is 32 zeros with byte 1 set to 0x01.
std::vector<uint8_t> Bytes(size_t n, uint8_t fill = 0, std::vector<std::pair<size_t, uint8_t>> set = {})
{
    std::vector<uint8_t> v(n, fill);
    for (const auto& [i, b] : set)
        v[i] = b;
    return v;
}

// Opens the device's Device Parameters subkey with full access. EXPECT rather than ASSERT records
// a failure and still returns the unopened key.
reg::Key DeviceParameters(const std::string& instanceId)
{
    reg::Key key;
    EXPECT_EQ(reg::Key::Open(reg::Hive::LocalMachine,
                             devices::DeviceKeyPath(instanceId) + "\\" + devices::kDeviceParametersKey,
                             reg::kKeyAllAccess, key),
              reg::kSuccess);
    return key;
}

// Ignores the read result, so a missing value and an empty one both give "".
std::string Text(const reg::Key& key, const char* name)
{
    std::string value;
    key.GetString(name, value);
    return value;
}

// Gives "<port> <peer>" as vcomd reports the device, or "not served" for any nonzero status.
std::string Served(const std::string& instanceId)
{
    std::string port, peer;
    if (serial::VcomDeviceStatus(instanceId, port, peer) != 0)
        return "not served";
    return port + " " + peer;
}

// A port held by a serial layer open in another process until destroyed.
class HeldElsewhere {
public:
    // If either pipe fails, no child is forked, m_pid stays -1 and Opened() is false.
    explicit HeldElsewhere(const std::string& name)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        // The child opens the port, sends one byte (1 if opened, 0 if not) on ready, then blocks
        // on release until end-of-file. That end-of-file comes when the destructor closes the
        // write end. _exit keeps the child from running the test process's exit handlers.
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            serial::SerialPort port;
            const char opened = port.Open(name) == serial::kOk ? 1 : 0;
            if (write(ready[1], &opened, 1) != 1)
                _exit(1);
            char c;
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char opened = 0;
        // The parent blocks for the child's byte, so Opened() is settled before the constructor
        // returns. A child that ends without writing gives end-of-file and thus false.
        m_opened = read(ready[0], &opened, 1) == 1 && opened == 1;
        close(ready[0]);
    }
    // Closing the release end ends the child's read loop, and waitpid waits for it to exit. The
    // port is therefore no longer held by the next statement after destruction.
    ~HeldElsewhere()
    {
        if (m_release >= 0)
            close(m_release);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool Opened() const { return m_opened; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_opened = false;
};

} // namespace

// COMn maps to bit n-1: byte (n-1)/8, bit (n-1)%8. COM9 gives byte 1 = 0x01, COM10 gives byte 1 =
// 0x02, COM5 gives bit 4, so a release of 0xFF leaves 0xEF. COM256 gives byte 31 = 0x80. COM100
// gives bit 99, byte 12 = 0x08, so an 8-byte value grows to 13 bytes.
TEST(ComNameDatabase, claims_and_releases_one_bit_of_the_value_as_it_is)
{
    const uint32_t kNone = 0;
    struct Case {
        const char* what;
        uint32_t type; // kNone: no value
        std::vector<uint8_t> before;
        const char* name;
        bool claim;
        bool result;
        std::vector<uint8_t> after; // empty: as before
    };
    const std::vector<Case> cases = {
        {"a missing value is made", kNone, {}, "COM9", true, true, Bytes(32, 0, {{1, 0x01}})},
        {"any letter case", reg::kRegBinary, Bytes(32), "com1", true, true, Bytes(32, 0, {{0, 0x01}})},
        {"the device prefix", reg::kRegBinary, Bytes(32), "\\\\.\\COM10", true, true, Bytes(32, 0, {{1, 0x02}})},
        {"a release clears one bit", reg::kRegBinary, Bytes(32, 0xFF), "COM5", false, true,
         Bytes(32, 0xFF, {{0, 0xEF}})},
        {"COM256 is the last bit", reg::kRegBinary, Bytes(32), "COM256", true, true, Bytes(32, 0, {{31, 0x80}})},
        {"COM257 has no bit", reg::kRegBinary, Bytes(32), "COM257", true, false, {}},
        {"COM has no bit", reg::kRegBinary, Bytes(32), "COM", true, false, {}},
        {"COM0 has no bit", reg::kRegBinary, Bytes(32), "COM0", true, false, {}},
        {"not a COM name", reg::kRegBinary, Bytes(32), "LPT1", true, false, {}},
        {"a short value grows to the bit", reg::kRegBinary, Bytes(8, 0xAA), "COM100", true, true,
         [] {
             auto v = Bytes(13);
             std::fill(v.begin(), v.begin() + 8, 0xAA);
             v[12] = 0x08;
             return v;
         }()},
        {"a long value is kept whole", reg::kRegBinary, Bytes(300, 0, {{299, 0x5A}}), "COM3", true, true,
         Bytes(300, 0, {{0, 0x04}, {299, 0x5A}})},
        {"a text value is left alone", reg::kRegSz, {'x', 0}, "COM9", true, false, {}},
    };
    // Each case gets its own TempRoot, so no case sees another's registry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        if (c.type != kNone)
            SetComDb(c.type, c.before);
        ScriptedUserInterface ui;
        VirtualPortSystem ports(ui);
        EXPECT_EQ(ports.SetComDbBit(c.name, c.claim), c.result);
        const Value v = ComDb();
        // An empty `after` means nothing was written: existence, type and bytes must all match
        // what was planted, or be absent if nothing was.
        if (c.after.empty()) {
            EXPECT_EQ(v.exists, c.type != kNone);
            EXPECT_EQ(v.type, c.type);
            EXPECT_EQ(v.bytes, c.before);
        } else {
            EXPECT_EQ(v.type, reg::kRegBinary);
            EXPECT_EQ(v.bytes, c.after);
        }
        // A bit reads as set only after a claim that succeeded. A release or a refused name leaves
        // it clear.
        EXPECT_EQ(ports.IsComDbBitSet(c.name), c.result && c.claim);
        EXPECT_TRUE(ui.shown.empty());
    }
}

// With access denied, queries fail quietly, even 64 times. Only the two failing changes produce a
// message, and the two produce it once. Once access is restored, the planted bytes are unchanged.
TEST(ComNameDatabase, an_unreachable_database_is_reported_once_and_never_by_a_query)
{
    TempRoot root;
    SetComDb(reg::kRegBinary, Bytes(32, 0xFF));
    ASSERT_EQ(reg::SetAccessDenied(reg::Hive::LocalMachine, devices::kComNameArbiterKey, true), reg::kSuccess);
    ScriptedUserInterface ui;
    VirtualPortSystem ports(ui);
    for (int i = 0; i < 64; ++i)
        EXPECT_FALSE(ports.IsComDbBitSet("COM1"));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(ports.SetComDbBit("COM1", false));
    EXPECT_FALSE(ports.SetComDbBit("COM2", true));
    EXPECT_EQ(ui.shown, std::vector<std::string> {"Qels: Registry Access Error - unable to reconfigure ports"});
    ASSERT_EQ(reg::SetAccessDenied(reg::Hive::LocalMachine, devices::kComNameArbiterKey, false), reg::kSuccess);
    EXPECT_EQ(ComDb().bytes, Bytes(32, 0xFF));
}

// Both a numbered rename and one with n of -1 fail without devices, yet COM6 is claimed. Bit 5
// gives byte 0 = 0x20 in a fresh 32-byte value, and COM9 stays unclaimed.
TEST(VirtualPortRename, without_virtual_port_devices_nothing_is_renamed_and_the_old_name_is_claimed_back)
{
    TempRoot root;
    ScriptedUserInterface ui;
    VirtualPortSystem ports(ui);
    EXPECT_FALSE(ports.RenameVirtualPort("COM6", "COM9", 0));
    EXPECT_FALSE(ports.RenameVirtualPort("COM6", "COM9", -1));
    EXPECT_TRUE(ports.IsComDbBitSet("COM6"));
    EXPECT_FALSE(ports.IsComDbBitSet("COM9"));
    EXPECT_EQ(ComDb().bytes, Bytes(32, 0, {{0, 0x20}}));
    EXPECT_TRUE(ui.shown.empty());
}

// With all 256 bits set, no name qualifies, whether or not the next number is asked for.
TEST(FreeComNames, none_qualifying_gives_an_empty_name)
{
    TempRoot root;
    SetComDb(reg::kRegBinary, Bytes(32, 0xFF));
    ScriptedUserInterface ui;
    VirtualPortSystem ports(ui);
    EXPECT_EQ(ports.FindFreeComName("COM3", true), "");
    EXPECT_EQ(ports.FindFreeComName("COM3", false), "");
    EXPECT_EQ(ports.GetVirtualPortName(0), "");
}

// Members are built in declaration order, so TempRoot exists before the vcomd process, the UI and
// the port system, and outlives them. `ports` needs `ui` declared before it.
class VirtualPorts : public ::testing::Test {
protected:
    TempRoot root;
    vcom::VcomdProcess vcomd;
    ScriptedUserInterface ui;
    VirtualPortSystem ports {ui};
};

TEST_F(VirtualPorts, only_served_ports_are_numbered_and_a_rename_moves_the_served_port)
{
    // 0000 cannot be served (its name is no COM name), so the served ports
    // are 0001 (stored in lower case) and 0002.
    std::string absent;
    // The pair created here gets its port name overwritten with LPT1, so vcomd cannot serve it and
    // it takes no number.
    ASSERT_EQ(devices::AddVirtualPortPair("COM3", "COM4", absent), 0u);
    DeviceParameters(absent).SetString(devices::kPortNameValue, "LPT1");
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.AddPair("COM10", "COM11"));
    const std::string id = "ROOT\\PORTS\\0001";
    DeviceParameters(id).SetString(devices::kPortNameValue, "com6");
    // Without vcomd nothing is present.
    EXPECT_EQ(ports.GetVirtualPortName(0), "");
    ASSERT_TRUE(vcomd.Start());
    EXPECT_EQ(Served(absent), "not served");
    EXPECT_EQ(ports.GetVirtualPortName(0), "com6");
    EXPECT_EQ(ports.GetVirtualPortName(1), "COM10");
    // Only two devices are served, so number 2 has no name.
    EXPECT_EQ(ports.GetVirtualPortName(2), "");

    // Nothing renamed: no port changes, and the old name is claimed back
    // (released first here, so that the claim shows).
    struct Refused {
        const char* what;
        const char* from;
        const char* to;
        int n;
    };
    const Refused refused[] = {
        {"a name no port has", "COM5", "COM9", 0},
        {"another port's number", "COM6", "COM9", 1},
        {"this port's peer", "COM6", "COM7", 0},
        {"another port's name", "COM6", "COM10", 0},
        {"another port's peer", "COM6", "COM11", 0},
        {"not a COM name", "COM6", "LPT2", 0},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // The name is released first so that the claim-back after a refused rename shows in the
        // bit.
        ASSERT_TRUE(ports.SetComDbBit(r.from, false));
        EXPECT_FALSE(ports.RenameVirtualPort(r.from, r.to, r.n));
        EXPECT_TRUE(ports.IsComDbBitSet(r.from));
        EXPECT_EQ(Served(id), "COM6 COM7");
        EXPECT_EQ(Served("ROOT\\PORTS\\0002"), "COM10 COM11");
    }
    // No refused rename claimed the target name.
    EXPECT_FALSE(ports.IsComDbBitSet("COM9"));

    // A successful rename moves everything together: the served name, PortName, FriendlyName, both
    // database bits and the name at number 0.
    ASSERT_TRUE(ports.RenameVirtualPort("COM6", "COM9", 0));
    EXPECT_EQ(Served(id), "COM9 COM7");
    EXPECT_EQ(Text(DeviceParameters(id), devices::kPortNameValue), "COM9");
    reg::Key device;
    ASSERT_EQ(reg::Key::Open(reg::Hive::LocalMachine, devices::DeviceKeyPath(id), reg::kKeyRead, device),
              reg::kSuccess);
    EXPECT_EQ(Text(device, devices::kFriendlyNameValue), "Porlink Virtual Serial Port (COM9)");
    EXPECT_TRUE(ports.IsComDbBitSet("COM9"));
    EXPECT_FALSE(ports.IsComDbBitSet("COM6"));
    EXPECT_EQ(ports.GetVirtualPortName(0), "COM9");

    // The old name no longer opens. Data written on the peer COM7 arrives at the renamed COM9.
    serial::SerialPort service;
    EXPECT_EQ(service.Open("COM6"), serial::kFileNotFound);
    ASSERT_EQ(service.Open("COM9"), serial::kOk);
    vcom::VcomHostPort host;
    ASSERT_EQ(host.Open("COM7"), serial::kOk);
    ASSERT_TRUE(host.Write("to the service"));
    std::string got;
    char buf[64];
    ASSERT_TRUE(WaitFor([&] {
        size_t n = 0;
        if (service.Read(buf, sizeof buf, n, 10) == serial::kOk)
            got.append(buf, n);
        // 14 is the length of "to the service"; reads are appended until that many bytes have
        // come.
        return got.size() >= 14;
    }));
    EXPECT_EQ(got, "to the service");
}

// COM1 to COM4 and COM6 to COM9 exist but have their bits cleared. COM5 has its bit set but no
// port. A name counts as taken if either holds.
TEST_F(VirtualPorts, free_names_skip_existing_and_reserved_ones_and_keep_virtual_port_names)
{
    ASSERT_TRUE(vcomd.AddPair("COM1", "COM2"));
    ASSERT_TRUE(vcomd.AddPair("COM3", "COM4"));
    ASSERT_TRUE(vcomd.AddPair("COM8", "COM9"));
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.Start());
    // Existing names count without their bits; COM5 is reserved only.
    for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM6", "COM7", "COM8", "COM9"})
        ASSERT_TRUE(ports.SetComDbBit(name, false));
    ASSERT_TRUE(ports.SetComDbBit("COM5", true));

    EXPECT_EQ(ports.GetVirtualPortName(3), "COM6");
    // A virtual port's own name is kept even though it exists, and it is returned in upper case.
    EXPECT_EQ(ports.FindFreeComName("com6", false), "COM6");
    // Counting starts after COM3. COM4 exists, COM5 is reserved and COM6 to COM9 exist, so COM10
    // is the first free name.
    EXPECT_EQ(ports.FindFreeComName("COM3", true), "COM10");
    EXPECT_EQ(ports.FindFreeComName("COM3", false), "COM3"); // virtual port 1's name
    // COM4 is only a peer, not a numbered port's name, so it is not kept, and counting from it
    // reaches COM10.
    EXPECT_EQ(ports.FindFreeComName("COM4", false), "COM10");
    EXPECT_EQ(ports.FindFreeComName("COM12", false), "COM12");
    // An empty name or a name that is not a COM name counts from COM1, which again first finds
    // COM10.
    EXPECT_EQ(ports.FindFreeComName("", false), "COM10");
    EXPECT_EQ(ports.FindFreeComName("LPT1", false), "COM10");
}

TEST_F(VirtualPorts, a_port_is_busy_while_anyone_holds_it_or_the_host_raises_its_lines)
{
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.AddPair("COM10", "COM11"));
    ASSERT_TRUE(vcomd.Start());

    // TestComPort gives 0 for a served, unheld port and 2 for a name that does not exist. A
    // missing port still counts as free.
    EXPECT_EQ(ports.TestComPort("COM6"), 0u);
    EXPECT_TRUE(ports.IsPortFree("COM6"));
    EXPECT_EQ(ports.TestComPort("COM10"), 0u);
    EXPECT_EQ(ports.TestComPort("\\\\.\\com10"), 0u);
    EXPECT_TRUE(ports.IsPortFree("COM10"));
    EXPECT_EQ(ports.TestComPort("COM20"), 2u);
    EXPECT_TRUE(ports.IsPortFree("COM20"));

    {
        // Held by another process, the port reports 5 and is not free. Leaving the block ends that
        // process.
        HeldElsewhere held("COM6");
        ASSERT_TRUE(held.Opened());
        EXPECT_EQ(ports.TestComPort("COM6"), 5u);
        EXPECT_FALSE(ports.IsPortFree("COM6"));
    }
    {
        // A program that opened the tty itself: busy, and what waits for it stays.
        const int fd = open((root.Dir() + "/ports/COM6").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        vcom::VcomHostPort host;
        ASSERT_EQ(host.Open("COM7"), serial::kOk);
        ASSERT_TRUE(host.Write("kept"));
        pollfd pfd {fd, POLLIN, 0};
        // Waiting until data is readable before the test lets the later read check that testing
        // the port did not consume the pending bytes.
        ASSERT_EQ(poll(&pfd, 1, 10000), 1);
        EXPECT_EQ(ports.TestComPort("COM6"), 5u);
        EXPECT_FALSE(ports.IsPortFree("COM6"));
        std::string got;
        char buf[16];
        while (got.size() < 4 && poll(&pfd, 1, 10000) == 1) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "kept");
        close(fd);
    }
    // With the holder closed, the port is free again.
    EXPECT_EQ(ports.TestComPort("COM6"), 0u);

    vcom::VcomHostPort host;
    ASSERT_EQ(host.Open("COM7"), serial::kOk);
    // Opening the host side alone does not make the port busy. Raising RTS or DTR does, and
    // lowering both frees it.
    EXPECT_EQ(ports.TestComPort("COM6"), 0u);
    ASSERT_TRUE(host.SetRts(true));
    EXPECT_EQ(ports.TestComPort("COM6"), 5u);
    ASSERT_TRUE(host.SetRts(false));
    ASSERT_TRUE(host.SetDtr(true));
    EXPECT_EQ(ports.TestComPort("COM6"), 5u);
    ASSERT_TRUE(host.SetDtr(false));
    EXPECT_EQ(ports.TestComPort("COM6"), 0u);
}

TEST_F(VirtualPorts, force_initialise_renames_the_host_port_under_vcomd)
{
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.Start());
    // Planted before the run: ATBOCR set to 1, and the host PortName set to COM9. The keys and the
    // store are closed before Qels runs as a separate process.
    const std::string parameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";
    reg::Key settings, host;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, parameters + "\\Settings", reg::kKeyAllAccess, settings),
              reg::kSuccess);
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, parameters + "\\Host", reg::kKeyAllAccess, host),
              reg::kSuccess);
    settings.SetDword("ATBOCR", 1);
    host.SetString("PortName", "COM9");
    settings.Close();
    host.Close();
    reg::CloseStore();

    std::string err;
    // The program must exit with 0. On failure, its error output is shown.
    EXPECT_EQ(platform::testing::RunProgram({platform::testing::BinDirectory() + "/Qels", "/force", "/initialise"},
                                            err, 2),
              0)
        << err;

    // The only pair's device now serves COM9 with peer COM7. Both the device and the Host key name
    // COM9, COM9 and COM7 are claimed, and COM6 is released.
    const std::string id = "ROOT\\PORTS\\0000";
    EXPECT_EQ(Served(id), "COM9 COM7");
    EXPECT_EQ(Text(DeviceParameters(id), devices::kPortNameValue), "COM9");
    ASSERT_EQ(reg::Key::Open(reg::Hive::LocalMachine, parameters + "\\Host", reg::kKeyRead, host), reg::kSuccess);
    EXPECT_EQ(Text(host, "PortName"), "COM9");
    EXPECT_TRUE(ports.IsComDbBitSet("COM9"));
    EXPECT_TRUE(ports.IsComDbBitSet("COM7"));
    EXPECT_FALSE(ports.IsComDbBitSet("COM6"));
}
