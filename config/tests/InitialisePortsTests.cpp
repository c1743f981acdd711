// Port initialisation: the host's and the BGRs' configured names put onto the
// virtual ports, with force or keeping what is usable, without duplicates.
#include "CSetupApp.h"
#include "QelsFakes.h"

#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <set>

using platform::testing::TempRoot;
using qels::testing::FakeBgrLink;
using qels::testing::FakePorts;
using qels::testing::FakeServiceControl;
using qels::testing::NoVirtualPorts;
using qels::testing::ScriptedUserInterface;
namespace reg = platform::reg;

namespace {

// The trailing backslash lets section names be appended directly.
const std::string kParams = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\";

// The key is created when missing, so Text and Dword also create sections as a side effect. A
// failure is recorded but the key is still returned.
reg::Key Section(const std::string& name)
{
    reg::Key key;
    EXPECT_EQ(reg::Key::Create(reg::Hive::LocalMachine, kParams + name, reg::kKeyAllAccess, key), reg::kSuccess);
    return key;
}

// out starts as "absent", which the tests expect back when a value was never written.
std::string Text(const std::string& section, const std::string& name)
{
    std::string out = "absent";
    Section(section).GetString(name, out);
    return out;
}

uint32_t Dword(const std::string& section, const std::string& name)
{
    // A value that was never written reads as 0, which the tests take as "no reboot flag".
    uint32_t v = 0;
    Section(section).GetDword(name, v);
    return v;
}

class InitialisePorts : public ::testing::Test {
protected:
    void Run(bool force)
    {
        // A new application over the same fakes on each run, so state carries over only through
        // the registry and the fakes.
        CSetupApp app(service, ports, bgr, ui);
        app.InitialisePorts(force);
    }
    void Host(const std::string& name)
    {
        // ATBOCR is set with the host name because without it as a DWORD, nothing is renamed.
        Section("Settings").SetDword("ATBOCR", 1);
        Section("Host").SetString("PortName", name);
    }
    void Bgrs(uint32_t count, const std::vector<std::string>& names)
    {
        reg::Key bgrKey = Section("BGR");
        // The count is stored apart from the names, so it can exceed them. The names are numbered
        // from BGR1Port.
        bgrKey.SetDword("BGRCount", count);
        for (size_t i = 0; i < names.size(); ++i)
            bgrKey.SetString("BGR" + std::to_string(i + 1) + "Port", names[i]);
    }
    size_t Renames() const
    {
        size_t n = 0;
        for (const std::string& c : ports.calls)
            n += c.rfind("rename", 0) == 0;
        return n;
    }

    TempRoot root;
    FakeServiceControl service {0};
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
};

} // namespace

TEST_F(InitialisePorts, force_puts_the_stored_name_on_the_host_port)
{
    Host("COM9");
    ports.virtualPorts = {"COM6"};
    ports.existing = {"COM9"};
    Run(true);
    // With force, COM9 is taken although it exists. Virtual port 0 is renamed, the driver
    // restarted and a reboot requested, without touching the service.
    EXPECT_EQ(ports.calls, (std::vector<std::string> {"rename 0 COM6>COM9", "restart"}));
    EXPECT_EQ(Text("Host", "PortName"), "COM9");
    EXPECT_EQ(Dword("Settings", "SetupRebootRequired"), 1u);
    EXPECT_EQ(service.Calls(), "");
}

TEST_F(InitialisePorts, without_force_a_name_in_use_gives_way_to_the_next_free_one)
{
    struct {
        const char* stored;
        const char* renamedTo;
    } cases[] = {
        {"COM3", "COM4"},   // COM3 exists
        {"com6", "COM6"},   // the host port's own name, reserved by it
        {" COM5 ", "COM6"}, // a leading blank makes it no COM name: COM6, the port's own
        {"COM5", "COM7"},   // COM5 reserved, COM6 is the port's own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TempRoot caseRoot;
        Host(c.stored);
        // The fake ports are reset for each case, so calls[0] is this case's first rename.
        ports = FakePorts();
        ports.virtualPorts = {"COM6"};
        ports.existing = {"COM1", "COM2", "COM3"};
        ports.reserved = {"COM5", "COM6"};
        Run(false);
        ASSERT_FALSE(ports.calls.empty());
        EXPECT_EQ(ports.calls[0], std::string("rename 0 COM6>") + c.renamedTo);
        EXPECT_EQ(Text("Host", "PortName"), c.renamedTo);
    }
}

TEST_F(InitialisePorts, bgr_ports_never_take_a_name_given_before)
{
    Host("COM6");
    // BGR1's stored COM6 is already the host's, so it gets COM7. BGR2's com7 was then just given,
    // so it gets COM8.
    Bgrs(2, {"COM6", "com7"});
    ports.virtualPorts = {"COM6", "COM10", "COM11"};
    ports.reserved = {"COM6", "COM10", "COM11"};
    Run(false);
    EXPECT_EQ(Text("Host", "PortName"), "COM6");
    EXPECT_EQ(Text("BGR", "BGR1Port"), "COM7");
    EXPECT_EQ(Text("BGR", "BGR2Port"), "COM8");
    EXPECT_EQ(ports.virtualPorts, (std::vector<std::string> {"COM6", "COM7", "COM8"}));
}

TEST_F(InitialisePorts, a_huge_bgr_count_serves_four_readers)
{
    Section("Settings");
    // No host is set up, so all four renames are the readers', however large the count.
    Bgrs(0xFFFFFFFF, {});
    ports.virtualPorts = {"COM6", "COM10", "COM11", "COM12", "COM13", "COM14"};
    Run(false);
    EXPECT_EQ(Renames(), 4u);
    std::set<std::string> names;
    for (int n = 1; n <= 4; ++n)
        names.insert(Text("BGR", "BGR" + std::to_string(n) + "Port"));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(Text("BGR", "BGR5Port"), "absent");
    EXPECT_EQ(Dword("Settings", "SetupRebootRequired"), 1u);
}

TEST_F(InitialisePorts, with_no_free_name_left_a_port_keeps_its_own)
{
    Host("COM6");
    Bgrs(1, {"COM6"});
    ports.virtualPorts = {"COM6", "COM10"};
    // With COM1 to COM255 all existing, no name is free, and each port is renamed to its own
    // current name.
    for (int n = 1; n < 256; ++n)
        ports.existing.insert("COM" + std::to_string(n));
    Run(false);
    EXPECT_EQ(ports.calls, (std::vector<std::string> {"rename 0 COM6>COM6", "rename 1 COM10>COM10", "restart"}));
    // BGR1's stored COM6 is the host's, so it ends with COM10, its port's own name.
    EXPECT_EQ(Text("BGR", "BGR1Port"), "COM10");
}

TEST_F(InitialisePorts, nothing_configured_changes_nothing)
{
    // No Settings; then ATBOCR not a DWORD and no BGR section.
    Run(true);
    Section("Settings").SetString("ATBOCR", "1");
    Section("Host").SetString("PortName", "COM9");
    Run(true);
    EXPECT_TRUE(ports.calls.empty());
    EXPECT_EQ(Dword("Settings", "SetupRebootRequired"), 0u);
    EXPECT_EQ(Text("Host", "PortName"), "COM9");
}

TEST_F(InitialisePorts, without_virtual_ports_the_stored_name_is_kept)
{
    // What the program does until it reaches the port driver's devices.
    Host("COM9");
    NoVirtualPorts none;
    CSetupApp app(service, none, bgr, ui);
    // The reboot flag is set even though no port could be renamed.
    app.ProcessCommandLine({"/force", "/initialise"});
    EXPECT_EQ(Text("Host", "PortName"), "COM9");
    EXPECT_EQ(Dword("Settings", "SetupRebootRequired"), 1u);
}
