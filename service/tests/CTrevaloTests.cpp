// The service object in the test process: handlers, the device count, the
// data queue, Start with its host port, single instance and outside modules,
// the main loop on an injected clock, and a stop while manager threads work.
#include "CData.h"
#include "CTrevalo.h"
#include "ProcessScan.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include "Clock.h"
#include "hid/VirtualBus.h"
#include "module/Module.h"
#include "process/LockFile.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

using common::testing::CountOf;
using common::testing::ServiceLogText;
using common::testing::SetUpServiceLog;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;
namespace reg = platform::reg;

namespace {

// The registry key under which the helpers below create each settings section as a subkey.
const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";

// A gtest ASSERT in a void helper returns only from the helper, so a failed registry write does
// not stop the calling test; the later expectations catch it instead.
void SetDword(const std::string& section, const std::string& name, uint32_t value)
{
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, std::string(kParameters) + "\\" + section, reg::kKeyAllAccess,
                               key),
              reg::kSuccess);
    ASSERT_EQ(key.SetDword(name, value), reg::kSuccess);
}

void SetString(const std::string& section, const std::string& name, const std::string& value)
{
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, std::string(kParameters) + "\\" + section, reg::kKeyAllAccess,
                               key),
              reg::kSuccess);
    ASSERT_EQ(key.SetString(name, value), reg::kSuccess);
}

// Keeps the text after the last tab of each event log line, or the whole line when it has none,
// one entry per line.
std::string EventTexts()
{
    std::ifstream in(platform::EventLogPath());
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.rfind('\t');
        out += line.substr(tab == std::string::npos ? 0 : tab + 1) + "\n";
    }
    return out;
}

// A program directory of the test's own, holding the stand-ins under the
// names the service looks for.
class StubDirectory {
public:
    // The build's program directory is read into m_bin before SetProgramDirectory points the
    // service at the test's own directory.
    explicit StubDirectory(const TempRoot& root) : m_dir(root.Dir() + "/bin"), m_bin(BinDirectory())
    {
        std::filesystem::create_directories(m_dir);
        platform::SetProgramDirectory(m_dir);
    }
    // Clearing the program directory on destruction returns later tests to the default lookup.
    ~StubDirectory() { platform::SetProgramDirectory(""); }
    void Link(const std::string& name, const std::string& target)
    {
        std::filesystem::create_symlink(m_bin + "/" + target, m_dir + "/" + name);
    }

private:
    std::string m_dir;
    std::string m_bin; // the build's program directory
};

// The process's clock for one test.
class InjectedClock {
public:
    // The clock is installed on construction and removed on destruction, so it serves the process
    // exactly while the object lives.
    explicit InjectedClock(uint64_t start) : m_clock(start) { platform::SetClock(&m_clock); }
    ~InjectedClock() { platform::SetClock(nullptr); }
    platform::ManualClock& operator*() { return m_clock; }
    uint64_t Now() { return m_clock.NowMs(); }

private:
    platform::ManualClock m_clock;
};

// A manual clock that reports every sleep before it takes it.
class ProbeClock : public platform::ManualClock {
public:
    ProbeClock(uint64_t start, std::function<void(uint32_t)> onSleep)
        : platform::ManualClock(start), m_onSleep(std::move(onSleep))
    {
    }
    void SleepMs(uint32_t ms) override
    {
        // The callback runs before the base sleep advances the time, so it sees the service's
        // state during the wait; the power-resume test relies on that.
        m_onSleep(ms);
        platform::ManualClock::SleepMs(ms);
    }

private:
    std::function<void(uint32_t)> m_onSleep;
};

// A service object whose discovery only records the tick it ran at, and
// which notes the device events that reach its control handler.
class RecordingTrevalo : public CTrevalo {
public:
    void OnControl(uint32_t code, uint32_t eventType, void* eventData) override
    {
        // Only control code 11 is recorded, as "type data". The base handler runs for every code,
        // so the service's own handling is unchanged.
        if (code == 11) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_deviceEvents.push_back(std::to_string(eventType) + " " +
                                     (eventData != nullptr ? static_cast<const char*>(eventData) : "(none)"));
        }
        CTrevalo::OnControl(code, eventType, eventData);
    }
    std::vector<std::string> DeviceEvents()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_deviceEvents;
    }

    // Discovery is replaced and the base is not called: arrival only records the current tick, so
    // managers are never started.
    void OnDeviceArrival() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ticks.push_back(platform::GetTickCount());
    }
    std::vector<uint32_t> Ticks()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ticks;
    }

private:
    std::mutex m_lock;
    std::vector<uint32_t> m_ticks;
    std::vector<std::string> m_deviceEvents;
};

// Waits, with a bound that is no measure, until the condition holds.
template <typename F>
bool WaitFor(F condition)
{
    // Polls every 5 ms for about ten seconds of real time, then checks once more, so a condition
    // met at the last moment still counts.
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The test hooks of the module stand-ins, reached through the same library.
struct BgrStub {
    platform::Module module;
    // Either library name is accepted, so the fallback test can provide only the 64-bit one.
    BgrStub() { module.Load("tusbbgr.DLL") || module.Load("tusbbgr64.DLL"); }
    std::string Calls()
    {
        // The buffer is zeroed, so when the hook is missing or writes nothing, Calls returns an
        // empty string.
        char buf[1024] = {};
        if (auto f = module.Function<void (*)(char*, size_t)>("BgrStubCalls"))
            f(buf, sizeof buf);
        return buf;
    }
    void Call(const char* name)
    {
        if (auto f = module.Function<void (*)()>(name))
            f();
    }
};

} // namespace

// The counter starts at 3. Codes up to 200 double it and codes above halve it: 129 gives 6, 255
// gives 3, 200 gives 6, 201 gives 3. Each value reaches the event log.
TEST(CTrevalo, user_control_doubles_up_to_200_and_halves_above)
{
    TempRoot root;
    CTrevalo service;
    EXPECT_EQ(service.UserControlCounter(), 3u);
    service.OnUserControl(129);
    EXPECT_EQ(service.UserControlCounter(), 6u);
    service.OnUserControl(255);
    service.OnUserControl(200);
    service.OnUserControl(201);
    EXPECT_EQ(EventTexts(), "6\n3\n6\n3\n");
}

TEST(CTrevalo, handlers_log_their_lines_and_set_the_state)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    CTrevalo service;
    // The last two types have no text of their own and are logged in hex, so 0x1B shows as "1B"
    // and 18 as "12".
    for (uint32_t type : {4u, 7u, 10u, 0x1Bu, 18u})
        service.OnPowerLogEvent(type);
    service.OnPause();
    EXPECT_EQ(service.CurrentState(), 6u);
    service.OnContinue();
    EXPECT_EQ(service.CurrentState(), 5u);
    service.ShowStatus();
    EXPECT_FALSE(service.WantStop());
    // Shutdown also goes through the stop path: its log line and WantStop both follow.
    service.OnShutdown();
    EXPECT_EQ(service.CurrentState(), 3u);
    EXPECT_TRUE(service.WantStop());
    const std::string log = ServiceLogText();
    for (const char* line : {
             "CTrevalo::OnPowerLogEvent - Power is being Suspended\n",
             "CTrevalo::OnPowerLogEvent - Power Resumed from Low-Power State\n",
             "CTrevalo::OnPowerLogEvent - Power Status has Changed (e.g. Switching from Battery to AC)\n",
             "CTrevalo::OnPowerLogEvent - Other Power Event - 1B\n",
             "CTrevalo::OnPowerLogEvent - Other Power Event - 12\n",
             "CTrevalo::OnPause\n",
             "CTrevalo::OnContinue - Service Resumed...\n",
             "CTrevalo::ShowStatus - Status: Waiting\n",
             "CTrevalo::OnShutdown\n",
             "CTrevalo::OnStop - Service Stopping...\n",
         })
        EXPECT_EQ(CountOf(log, line), 1u) << line;
}

TEST(CTrevalo, automatic_power_resume_holds_the_managers_off_then_runs_discovery)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    RecordingTrevalo service;
    // The clock notes whether the busy flag is up while the handler waits.
    std::vector<std::pair<uint32_t, bool>> sleeps;
    // The probe records each sleep with the busy flag as it was while sleeping.
    ProbeClock clock(1000, [&](uint32_t ms) { sleeps.emplace_back(ms, service.IsBusy()); });
    platform::SetClock(&clock);
    service.OnPowerResumeAutomatic();
    platform::SetClock(nullptr);
    EXPECT_FALSE(service.IsBusy());
    // Exactly one sleep of 1000 ms is taken, and busy is set throughout; it is cleared once the
    // handler returns.
    EXPECT_EQ(sleeps, (std::vector<std::pair<uint32_t, bool>> {{1000u, true}}));
    // Discovery runs at 1000 + 1000 = 2000, so it follows the wait rather than preceding it.
    EXPECT_EQ(service.Ticks(), std::vector<uint32_t> {2000u}); // after the wait
    const std::string log = ServiceLogText();
    const size_t start = log.find("Power Resumed from Hibernate or Suspend - Start\n");
    const size_t initiating = log.find("Power Resumed from Hibernate or Suspend - Initiating DeviceArrival\n");
    const size_t end = log.find("Power Resumed from Hibernate or Suspend - End\n");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(start, initiating);
    EXPECT_LT(initiating, end);
}

TEST(CTrevalo, the_device_count_never_goes_below_zero)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    CTrevalo service;
    // Decrementing at zero leaves zero and still logs "= 0". With the drop from 1 to 0, that makes
    // the three such lines counted below.
    EXPECT_EQ(service.DecrementDeviceCount(), 0);
    EXPECT_EQ(service.IncrementDeviceCount(), 1);
    EXPECT_EQ(service.IncrementDeviceCount(), 2);
    EXPECT_EQ(service.DecrementDeviceCount(), 1);
    EXPECT_EQ(service.DecrementDeviceCount(), 0);
    EXPECT_EQ(service.DecrementDeviceCount(), 0);
    EXPECT_EQ(service.DeviceCount(), 0);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CTrevalo::DecrementDeviceCount --DeviceCount = 0\n"), 3u);
    EXPECT_EQ(CountOf(log, "CTrevalo::IncrementDeviceCount ++DeviceCount = 2\n"), 1u);
    // Without a host port nobody is ready and nothing is written.
    EXPECT_FALSE(service.IsHostReady());
    EXPECT_EQ(service.WriteHostByte('x'), 0u);
}

TEST(CTrevalo, a_full_data_queue_drops_its_oldest_message_and_the_log_counts_every_drop)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    CTrevalo service;
    EXPECT_EQ(service.TakeData(), nullptr);
    // Two more messages than the cap are added, so the two oldest, m0 and m1, are dropped and m2
    // is taken first.
    for (size_t i = 0; i < CTrevalo::kMaxDataQueue + 2; ++i) {
        auto message = std::make_unique<CData>("m" + std::to_string(i));
        for (const char c : std::string("\x1c\x02SECRET\x03\x1d"))
            message->AddByte(static_cast<uint8_t>(c));
        service.AddData(std::move(message));
    }
    // A null message is not queued: the size stays at the cap.
    service.AddData(nullptr);
    EXPECT_EQ(service.DataQueueSize(), CTrevalo::kMaxDataQueue);
    auto first = service.TakeData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSourceName(), "m2");
    EXPECT_EQ(service.DataQueueSize(), CTrevalo::kMaxDataQueue - 1);

    service.CleanUp();
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CTrevalo::AddData - Data queue full (1000 messages), oldest message dropped (1 so far)\n"),
              1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::AddData - Data queue full (1000 messages), oldest message dropped (2 so far)\n"),
              1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::CleanUp - Messages dropped from the full data queue: 2\n"), 1u);
    // The check is that the message bytes framed around "SECRET" never reach the log.
    EXPECT_EQ(CountOf(log, "SECRET"), 0u) << "a dropped read's content never reaches the log";
}

TEST(CTrevalo, an_unopenable_host_port_starts_the_configuration_program_once_then_gives_up)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    StubDirectory bin(root);
    bin.Link("Qels", "Qels");
    SetDword("Settings", "Log Enabled", 1);
    SetDword("Settings", "ATBOCR", 1);
    SetString("Host", "PortName", "COM9");
    // The manual clock makes the start's waits measurable: every pause moves it instead of real
    // time.
    InjectedClock clock(5000);
    {
        CTrevalo service;
        EXPECT_FALSE(service.Start());
        // The 1000 ms after starting the program, then eleven 500 ms pauses
        // between twelve attempts.
        EXPECT_EQ(clock.Now(), 5000u + 1000u + 11u * 500u);
        service.CleanUp();
    }
    // The configuration program, run with "/force /initialise", puts the
    // host's name on the virtual port (none here) and asks for a restart.
    ASSERT_TRUE(WaitFor([&] {
        reg::Key settings;
        uint32_t required = 0;
        return reg::Key::Open(reg::Hive::LocalMachine, std::string(kParameters) + "\\Settings", reg::kKeyRead,
                              settings) == reg::kSuccess &&
               settings.GetDword("SetupRebootRequired", required) == reg::kSuccess && required == 1;
    }));
    std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - ATBOCR Opening Host Port COM9 (9600,N,8)\n"), 1u) << log;
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - Unable to open ATBOCR Port... <ATTEMPTING TO RESOLVE>"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - Unable to open ATBOCR Port... <EXITING>"), 1u);
    // No attempt ever succeeded, so no opening line is logged.
    EXPECT_EQ(CountOf(log, "ATBOCR Port Open... Attempt"), 0u);
    EXPECT_EQ(CountOf(log, "<<<LOG ENDS>>>\n"), 1u);

    // Without the program there is no 1000 ms wait.
    std::filesystem::remove(root.Dir() + "/bin/Qels");
    {
        CTrevalo service;
        const uint64_t before = clock.Now();
        EXPECT_FALSE(service.Start());
        // With the program's file removed, the failed start waits only the 5500 ms between
        // attempts.
        EXPECT_EQ(clock.Now() - before, 11u * 500u);
        service.CleanUp();
    }
    log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CTrevalo::StartQelsWithParameters - Unable to locate QELS"), 1u);
}

TEST(CTrevalo, a_second_instance_waits_one_second_then_refuses_to_start)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    InjectedClock clock(100);
    platform::LockFile running;
    // Holding the lock file plays a first instance.
    ASSERT_TRUE(running.TryAcquire("Trevalo"));
    {
        CTrevalo service;
        EXPECT_FALSE(service.Start());
        // 100 + 1000 = 1100: the second instance waits one second before refusing.
        EXPECT_EQ(clock.Now(), 1100u);
    }
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - Multiple TREVALO's Running...\n"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - Multiple TREVALO's Running...UNABLE TO CONTINUE (Terminating Current "
                           "Instance)...\n"),
              1u);
    EXPECT_EQ(CountOf(log, "Before starting new instance ensure previous instance is closed\n"), 1u);
    // A refused start never gets as far as registering for device notifications.
    EXPECT_EQ(CountOf(log, "Registered for PNP notification"), 0u);

    // Once the first lets go, a start goes through and holds the lock itself.
    running.Release();
    CTrevalo service;
    EXPECT_TRUE(service.Start());
    // The successful start now holds the lock, so another acquire fails.
    EXPECT_FALSE(running.TryAcquire("Trevalo"));
    EXPECT_EQ(CountOf(ServiceLogText(), "CTrevalo::DoRegisterDeviceInterface - Registered for PNP notification...\n"),
              1u);
    service.CleanUp();
}

TEST(CTrevalo, discovery_runs_every_interval_and_after_a_removal_on_an_injected_clock)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    // 50 tenths of a second gives a discovery interval of 5000 ms.
    SetDword("Settings", "CheckNewDevicesIntervalTenthsSec", 50);
    // The 32-bit tick count wraps between the second and the third run.
    InjectedClock clock(0x100000000ull - 7000);
    RecordingTrevalo service;
    std::thread main([&] { service.Main(0, nullptr); });
    EXPECT_TRUE(WaitFor([&] { return service.Ticks().size() >= 3; }));
    std::vector<uint32_t> ticks = service.Ticks();
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0], 0xFFFFFFFFu - 6999u);
    EXPECT_EQ(ticks[2], 3000u);
    EXPECT_EQ(ticks[1] - ticks[0], 5000u);
    EXPECT_EQ(ticks[2] - ticks[1], 5000u);

    // A removal runs discovery again 500 ms after the loop sees it.
    CTrevalo::SetDeviceRemoved();
    EXPECT_TRUE(WaitFor([&] {
        return CountOf(ServiceLogText(), "Trevalo::Main - A Device Has Been Removed - Running OnDeviceArrival") == 1;
    }));
    service.OnStop();
    main.join();
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "Trevalo::Main - An ATB/OCR/GLR Device Has Been Removed"), 1u);
    EXPECT_EQ(CountOf(log, "Trevalo::Main - A Device Has Been Removed - Running OnDeviceArrival"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Main - Loop Exit... - Want Stop: 1\n"), 1u);
    EXPECT_EQ(CountOf(log, "<<<LOG ENDS>>>\n"), 1u);
    // The stop reaches the event log as a stopped-successfully entry.
    EXPECT_NE(EventTexts().find("\"Tarsel Serial Ports\" stopped successfully."), std::string::npos);
}

TEST(CTrevalo, without_an_interval_discovery_runs_once_and_a_removal_at_stop_runs_none)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    InjectedClock clock(10000);
    RecordingTrevalo service;
    std::thread main([&] { service.Main(0, nullptr); });
    // Without an interval setting, 50 s of the manual clock pass with no second discovery.
    EXPECT_TRUE(WaitFor([&] { return clock.Now() >= 60000; }));
    service.OnStop();
    // The removal is flagged only after the stop, and Main ends without running discovery for it.
    CTrevalo::SetDeviceRemoved();
    main.join();
    EXPECT_EQ(service.Ticks().size(), 1u);
}

TEST(CTrevalo, without_a_dispatcher_device_events_reach_the_handler_directly)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    RecordingTrevalo service;
    ASSERT_TRUE(service.Start());
    platform::hid::VirtualDescriptor d;
    d.instance = 7;
    d.vendorId = 0x0DB5;
    d.productId = 0x0120;
    d.inputReportLength = 65;
    d.outputReportLength = 65;
    // The path the virtual bus gives this descriptor, which the device events should carry as
    // their data.
    const std::string path = platform::hid::VirtualDeviceInfo(d).path;
    {
        platform::hid::VirtualDeviceEndpoint device;
        ASSERT_TRUE(device.Plug(d));
        EXPECT_TRUE(WaitFor([&] { return service.Ticks().size() == 1; }));
    }
    EXPECT_TRUE(WaitFor([&] { return service.DeviceEvents().size() == 2; }));
    EXPECT_EQ(service.DeviceEvents(), (std::vector<std::string> {"32768 " + path, "32772 " + path}));
    // Device events reaching the control handler do not rerun discovery; only the removal flag
    // seen by Main does that.
    EXPECT_EQ(service.Ticks().size(), 1u); // a removal runs no discovery
    service.CleanUp();
}

TEST(CTrevalo, the_boarding_gate_module_runs_by_its_count_and_its_removals_rerun_discovery)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    StubDirectory bin(root);
    bin.Link("libtusbbgr.so", "libBgrStub.so");
    bin.Link("libdocketry.so", "libDocketryStub.so");
    BgrStub stub;
    ASSERT_TRUE(stub.module.IsLoaded());
    platform::Module docketry;
    ASSERT_TRUE(docketry.Load("docketry.DLL"));
    stub.Call("BgrStubReset");
    {
        // BGRCount 0: loaded but neither started nor stopped.
        CTrevalo service;
        ASSERT_TRUE(service.Start());
        service.CleanUp();
        // With no module counts set, the modules load but no start or stop call reaches them.
        EXPECT_EQ(stub.Calls(), "");
        EXPECT_EQ(docketry.Function<int32_t (*)()>("DocketryStubRuns")(), 0);
    }
    SetDword("BGR", "BGRCount", 2);
    SetDword("DOCKETRY", "Count", 1);
    {
        InjectedClock clock(1);
        RecordingTrevalo service;
        std::thread main([&] { service.Main(0, nullptr); });
        EXPECT_TRUE(WaitFor([&] { return service.Ticks().size() == 1; }));
        // A stop raised by the module counts as a removal, and Main reruns discovery for it: a
        // second tick.
        stub.Call("BgrStubRaiseStopped");
        EXPECT_TRUE(WaitFor([&] { return service.Ticks().size() == 2; }));
        service.OnStop();
        main.join();
        // With a count of 2 the module is run once and stopped once, in that order.
        EXPECT_EQ(stub.Calls(), "RunBGR();StopBGR;");
        EXPECT_EQ(docketry.Function<int32_t (*)()>("DocketryStubRuns")(), 1);
        EXPECT_EQ(docketry.Function<int32_t (*)()>("DocketryStubEmptyArguments")(), 1);
    }
    const std::string log = ServiceLogText();
    // Found twice because both services start and look for the modules.
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - BGR Module found...\n"), 2u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - DOCKETRY Module found...\n"), 2u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - Docketry Instances 1"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - Starting DOCKETRY(s)...\n"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - BGR(s) Started...\n"), 1u);
    EXPECT_EQ(CountOf(log, "Trevalo::Main - A BGR Has Been Removed"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::CleanUp - Stopping BGR(s)...\n"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::CleanUp - Error stopping the BGRs!!!\n"), 0u);
}

TEST(CTrevalo, the_64_bit_boarding_gate_module_is_the_fallback)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    StubDirectory bin(root);
    bin.Link("libtusbbgr64.so", "libBgrStub.so");
    SetDword("BGR", "BGRCount", 1);
    BgrStub stub;
    stub.Call("BgrStubReset");
    if (auto f = stub.module.Function<void (*)(int32_t)>("BgrStubSetStopResult"))
        f(0);
    CTrevalo service;
    ASSERT_TRUE(service.Start());
    service.CleanUp();
    const std::string log = ServiceLogText();
    // Only the 64-bit library name exists, so it is found under its "(x64)" line, and the other
    // module is reported not found.
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - BGR Module found (x64)...\n"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::Start - DOCKETRY NOT FOUND!\n"), 1u);
    EXPECT_EQ(CountOf(log, "CTrevalo::CleanUp - Error stopping the BGRs!!!\n"), 1u);
}

TEST(CTrevalo, a_stop_while_managers_are_busy_frees_nothing_they_still_use)
{
    TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    auto service = std::make_unique<CTrevalo>();
    CTrevalo* s = service.get();
    std::thread main([s] { s->Main(0, nullptr); });
    // Waits for state 4 before starting managers, so they run under a live Main loop.
    ASSERT_TRUE(WaitFor([s] { return s->CurrentState() == 4u; }));
    std::atomic<int> finished {0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s->StartManagerThread("manager " + std::to_string(i), [s, i, &finished] {
            s->IncrementDeviceCount();
            {
                std::lock_guard<std::mutex> lock(s->DataLock());
                // Each manager fills its slot under DataLock, as the service's own code would.
                s->DeviceStore()[static_cast<size_t>(i)] = std::make_unique<DeviceRecord>();
            }
            while (!s->WantStop())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A device command still waiting for its answer, well past the
            // clean-up's 200 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            s->DecrementDeviceCount();
            s->AddData(std::make_unique<CData>("late"));
            std::lock_guard<std::mutex> lock(s->DataLock());
            s->DeviceStore()[static_cast<size_t>(i)].reset();
            ++finished;
        }));
    }
    EXPECT_TRUE(WaitFor([&] { return s->DeviceCount() == 3; }));
    s->OnStop();
    main.join();
    // Main has returned only after every manager ended.
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(s->ManagerThreadsRunning(), 0u);
    // After the stop, new manager threads are refused.
    EXPECT_FALSE(s->StartManagerThread("too late", [] {}));
    service.reset();
    // Destroying the service finds no thread still running, so it logs no warning.
    EXPECT_EQ(CountOf(ServiceLogText(), "Threads still running"), 0u);
}

TEST(CTrevalo, process_scans_match_the_whole_image_path_in_any_case)
{
    // A program of a name no other test runs, and two others whose paths
    // hold its path: one with a longer name, one in a folder below.
    TempRoot root;
    const std::string name = "scan_child_" + std::to_string(getpid());
    const std::string path = root.Dir() + "/" + name;
    const std::string longer = path + ".old";
    std::filesystem::create_directories(root.Dir() + "/old");
    const std::string below = root.Dir() + "/old/" + name;
    std::vector<platform::process::Process> children(3);
    const std::string paths[] = {path, longer, below};
    for (size_t i = 0; i < 3; ++i) {
        std::filesystem::copy_file(BinDirectory() + "/process_test_child", paths[i]);
        std::filesystem::permissions(paths[i], std::filesystem::perms::owner_all);
        uint32_t error = 0;
        // Three copies of one child program run under three different paths.
        ASSERT_TRUE(platform::process::Process::Spawn(paths[i], {"sleep"}, children[i], error));
    }
    // Upper-cases and turns '/' into '\', so a match must ignore case and separator style.
    auto upper = [](std::string text) {
        for (char& c : text)
            c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    struct {
        std::string text;
        int count;
    } cases[] = {
        {path, 1},
        {upper(path), 1},
        {"  c:" + upper(path) + "\t", 1},
        {path.substr(1), 1},  // without its leading separator, as the bridge manager gives it
        {longer, 1},
        {below, 1},
        {"\\" + upper(name), 0},  // a part of the path is not the path
        {name, 0},
        {path + "_NOT", 0},
        {root.Dir(), 0},
        {"\\SC", 0}, // three characters or less match nothing
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountProcessesByImageName(c.text), c.count) << c.text;
    // The process found is the first child, the one at the exact path.
    platform::process::Process found = OpenProcessByImageName(upper(path));
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(found.Pid(), children[0].Pid());
    EXPECT_FALSE(OpenProcessByImageName(path + "_NOT").IsValid());

    // A program whose file was replaced while it runs is still found.
    std::filesystem::remove(path);
    // Matching uses the running image's path, not a file on disk, so the removed file's process is
    // still counted.
    EXPECT_EQ(CountProcessesByImageName(path), 1);
    for (auto& child : children) {
        ASSERT_TRUE(child.Terminate(1));
        EXPECT_TRUE(child.Wait(20000));
    }
}

TEST(ManagerThreads, a_thread_past_the_bound_stays_counted_until_it_ends)
{
    ManagerThreads threads;
    std::atomic<bool> release {false};
    std::atomic<int> ran {0};
    ASSERT_TRUE(threads.Start("quick", [&] { ++ran; }));
    ASSERT_TRUE(threads.Start("stuck", [&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++ran;
    }));
    // Close refuses any new Start; threads already running go on and stay counted.
    threads.Close();
    EXPECT_FALSE(threads.Start("refused", [&] { ++ran; }));
    // However busy the machine, the quick one ends by itself.
    for (int i = 0; i < 2000 && threads.Running() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A short join fails while the stuck thread runs, and the stuck thread is still named as
    // running.
    EXPECT_FALSE(threads.JoinAll(20));
    EXPECT_EQ(threads.Running(), 1u);
    EXPECT_EQ(threads.RunningNames(), "stuck");
    release = true;
    // Once released, the stuck thread ends and a longer join succeeds.
    EXPECT_TRUE(threads.JoinAll(20000));
    EXPECT_EQ(threads.Running(), 0u);
    EXPECT_EQ(ran.load(), 2);
    // Open undoes Close, and starts are accepted again.
    threads.Open();
    EXPECT_TRUE(threads.Start("again", [&] { ++ran; }));
}
