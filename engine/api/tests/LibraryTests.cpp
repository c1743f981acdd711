// The built libDocuvane.so, loaded as its hosts load it: by dlopen from a
// program directory in a temporary root, with the engine log on and the
// camera simulator playing the camera. Its exported names, its answers in
// each state of the engine, a second process, a host that exits without
// rdTerminate, and single images.
#include "ExportTable.h"
#include "FirmwareStub.h"
#include "LibraryFixture.h"

#include "CameraSimulator.h"
#include "E2eSupport.h"
#include "Root.h"
#include "TempRoot.h"
#include "registry/Registry.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace libtest;

namespace {

using e2e::Count;

// The names of Docuvane.h's functions.
std::set<std::string> HeaderFunctions()
{
    // Reads the header at the path the build passes as DOCUVANE_HEADER; the set of names is later
    // compared with the library's dynamic symbols.
    const std::string header = e2e::ReadFile(DOCUVANE_HEADER);
    // Matches DOCUVANE_API, then a return type with no semicolon or parenthesis, then a space or
    // star right before an rd name and its opening parenthesis. For "DOCUVANE_API int
    // rdTerminate(" group 1 is "rdTerminate", and "char *rdX(" matches too.
    const std::regex declaration(R"(DOCUVANE_API [^;(]*[ *](rd\w+)\()");
    std::set<std::string> names;
    // Group 1 of each match goes into the set, so a function declared twice counts once.
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The symbols a 64-bit ELF shared object defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    std::set<std::string> names;
    const std::string image = e2e::ReadFile(path);
    // A file shorter than an ELF header gives an empty set, which then differs from the header's
    // names.
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    Elf64_Ehdr eh;
    // The header is copied out with memcpy rather than cast in place, so the buffer's alignment
    // does not matter.
    std::memcpy(&eh, bytes, sizeof eh);
    // Only a file with the ELF magic and the 64-bit class is parsed; anything else gives the empty
    // set.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // A section entry whose bytes would run past the image comes back zero-initialised, so its
    // type matches no symbol table and the loop skips it. Entries are spaced by the file's own
    // e_shentsize.
    const auto section = [&](size_t i) {
        Elf64_Shdr sh {};
        const size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= image.size())
            std::memcpy(&sh, bytes + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // The dynamic symbol table's sh_link is the index of the string table that holds its
        // names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        // Starts at the second entry, because entry 0 of an ELF symbol table is the reserved null
        // symbol. The bound keeps each read inside the section's stated size.
        for (size_t at = symbols.sh_offset + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes + at, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined symbols are skipped, because they are the library's imports. So are local
            // symbols, so only global and weak definitions count as exports. Names whose offset
            // falls past the file are skipped as well.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                strings.sh_offset + sym.st_name >= image.size())
                continue;
            names.insert(reinterpret_cast<const char*>(bytes + strings.sh_offset + sym.st_name));
        }
    }
    return names;
}

// Runs a program in the machine root `root` (the environment's root is put
// back afterwards); its exit code and output.
int RunInRoot(const std::string& root, const std::vector<std::string>& args, std::string* out)
{
    // Saves the caller's TARSEL_ROOT, or an empty string when it is unset, so that only the child
    // runs in `root`.
    const std::string own = std::getenv("TARSEL_ROOT") != nullptr ? std::getenv("TARSEL_ROOT") : "";
    setenv("TARSEL_ROOT", root.c_str(), 1);
    const int code = e2e::RunProgram(args, out);
    setenv("TARSEL_ROOT", own.c_str(), 1);
    return code;
}

// Does nothing with the image. The image tests still need some callback registered, because
// rdGetImage returns 0 without one.
void ImageSink(void*, int, HBITMAP) {}

} // namespace

// The fixed count of 66 means that adding or removing a header function also needs this number
// changed, alongside the export that goes with it.
TEST_F(Library, exports_exactly_the_functions_of_the_header)
{
    const std::set<std::string> header = HeaderFunctions();
    EXPECT_EQ(header.size(), 66u);
    // Any exported rd function missing from the header, any header function not exported, or any
    // other global symbol the library defines makes the two sets differ.
    EXPECT_EQ(DefinedDynamicSymbols(library.program + "/libDocuvane.so"), header);
}

TEST_F(Library, each_export_answers_by_the_state_of_the_engine)
{
    apitest::SetTableWindow(host);
    // Initialised once and terminated: the log is open, the flag is clear.
    ASSERT_EQ(RD(rdInitialiseReader)(0, 1, 0, 0, 0), 1);
    ASSERT_EQ(RD(rdTerminate)(), 1);
    std::map<std::string, int> runs;
    // Calls each row whose expected value for `state` is not kNotRun and compares the result.
    // `runs` counts, per export, how many passes called it.
    const auto runTable = [&](apitest::State state, const char* name) {
        for (const apitest::ExportRow& row : apitest::ExportRows()) {
            if (row.expected[state] == apitest::kNotRun)
                continue;
            EXPECT_EQ(row.call(), row.expected[state]) << row.name << " " << name << "\n" << Log();
            ++runs[row.name];
        }
    };
    // First pass: the engine is not initialised, but its log is open.
    runTable(apitest::kNotInitialised, "not initialised");
    ASSERT_EQ(RD(rdInitialiseReader)(0, 1, 0, 0, 0), 1);
    // The runner loads the barcode library as it starts, a while after the
    // initialisation returns: the table runs once it has.
    ASSERT_TRUE(e2e::WaitUntil([] { return RD(rdIsBarcodeEnabled)() == 0; }, kWaitMs));
    // Second pass: initialised with no simulator playing.
    runTable(apitest::kNoCamera, "initialised without a camera");
    ASSERT_EQ(RD(rdTerminate)(), 1);

    // A head without the picture size its type needs: the camera object is
    // made and started again each second, and never ready.
    Scene notReady = ReadyScene();
    notReady.head.sizes = {{640, 480}};
    Play(notReady);
    ASSERT_EQ(RD(rdInitialiseReader)(0, 1, 0, 0, 0), 1);
    // Waits until a camera object has been created at least once, so the pass sees a camera that
    // exists but is not ready.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("RD::VR::New Camera Created") != std::string::npos; },
                               kWaitMs));
    runTable(apitest::kNotReady, "camera not ready");
    __DOCUVANESTATUS status {};
    // The status confirms the state the pass ran in.
    ASSERT_EQ(RD(rdQueryReaderState)(&status), 1);
    EXPECT_EQ(status.CameraReady, 0);
    ASSERT_EQ(RD(rdTerminate)(), 1);
    // The simulator is stopped and dropped, so InitialiseReady starts from no camera.
    sim->Stop();
    sim.reset();

    InitialiseReady();
    runTable(apitest::kReady, "camera ready");

    const std::string log = Log();
    // Each row with a log line must have logged it at least as often as the passes called it,
    // counted over all four passes.
    for (const apitest::ExportRow& row : apitest::ExportRows())
        if (row.logLine != nullptr)
            EXPECT_GE(Count(log, row.logLine), static_cast<size_t>(runs[row.name])) << row.logLine;

    // The camera's texts, and a size query for the serial number.
    char text[128];
    // The length goes in as the buffer's size.
    unsigned length = sizeof text;
    ASSERT_EQ(RD(rdGetFirmwareVersion)(text, &length), 1);
    EXPECT_STREQ(text, "Camera 0107; FPGA 0203");
    unsigned size = 100;
    // With a null buffer the call returns 0 and writes the needed length into `size`.
    EXPECT_EQ(RD(rdGetSerialNumber)(nullptr, &size), 0);
    EXPECT_GT(size, 0u);
    // Giving size + 1 leaves room for the terminator: for a ten-character serial, length is 11.
    // The strlen check then shows that `size` counts characters without the terminator.
    length = size + 1;
    EXPECT_EQ(RD(rdGetSerialNumber)(text, &length), 1);
    EXPECT_EQ(std::strlen(text), size);
}

TEST_F(Library, a_second_process_gets_the_usage_flag_and_no_engine)
{
    // The fixture's process holds the engine, so from here the usage flag reads 0.
    ASSERT_EQ(RD(rdCheckDocuvaneUsage)(), 0) << "this process holds the engine";
    std::string out;
    // The probe runs as a separate process in the same root, so it should find the engine held.
    ASSERT_EQ(RunInRoot(library.root.Dir(),
                        {platform::testing::BinDirectory() + "/DocuvaneProbe", library.program, "second"}, &out),
              0)
        << out;
    std::map<std::string, int> results;
    std::istringstream lines(out);
    std::string name, version;
    // A "version=" line carries the version text. Every other line is an export name and its
    // result, and a line that does not parse is ignored.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("version=", 0) == 0) {
            version = line.substr(8);
            continue;
        }
        std::istringstream fields(line);
        int result = 0;
        if (fields >> name >> result)
            results[name] = result;
    }
    for (const apitest::ExportRow& row : apitest::ExportRows()) {
        // Every export must have been reported by the probe.
        ASSERT_EQ(results.count(row.name), 1u) << row.name;
        EXPECT_EQ(results[row.name], row.expected[apitest::kSecondProcess]) << row.name;
    }
    // The main second-process answers, spelled out beyond the table.
    EXPECT_EQ(results["rdCheckDocuvaneUsage"], 1);
    EXPECT_EQ(results["rdInitialiseReader"], 0);
    EXPECT_EQ(results["rdRfidHardwareStatus"], -2);
    EXPECT_EQ(version, "Docuvane 2.0.27.10-4 Beta");
    // The probe's calls leave this process still holding the engine.
    EXPECT_EQ(RD(rdCheckDocuvaneUsage)(), 0);
}

// A root of its own, where no one holds the engine, with a ready camera.
struct OwnRoot {
    // The X's are replaced in place by mkdtemp, in dir's own buffer.
    std::string dir = (fs::temp_directory_path() / "tarsel-exit-XXXXXX").string();
    e2e::Child camera;

    OwnRoot()
    {
        // If the directory cannot be made, no camera is started, and the tests fail on
        // camera.Running().
        if (mkdtemp(dir.data()) == nullptr)
            return;
        fs::create_directories(dir + "/log");
        e2e::WriteFile(dir + "/ready.scene", "head pid=2004\nrate 7.5\nnoise 0\n");
        const std::string own = std::getenv("TARSEL_ROOT");
        // camsim is started while TARSEL_ROOT names this root, and the variable is restored
        // afterwards.
        setenv("TARSEL_ROOT", dir.c_str(), 1);
        camera.Start({platform::testing::BinDirectory() + "/camsim", "--scene", dir + "/ready.scene", "--instance", "41"},
                     dir + "/camsim.out");
        setenv("TARSEL_ROOT", own.c_str(), 1);
    }
    ~OwnRoot()
    {
        // The camera is stopped before its directory is removed.
        camera.Stop();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(Library, a_host_that_exits_without_terminating_stops_the_runner_and_exits_cleanly)
{
    OwnRoot own;
    ASSERT_TRUE(own.camera.Running());
    const std::string dir = own.dir;

    std::string out;
    // In "exit" mode the probe is given the build's binary directory as its program directory.
    const int code =
        RunInRoot(dir, {platform::testing::BinDirectory() + "/DocuvaneProbe", platform::testing::BinDirectory(), "exit"},
                  &out);
    EXPECT_EQ(code, 0) << out;
    // The probe's output must be exactly the one "ready" line.
    EXPECT_EQ(out, "ready\n");
    const std::string log = EngineLog(dir);
    // The warning is logged, the runner still ends, and the forced-completion path is never taken.
    EXPECT_NE(log.find("Unloading DLL without calling Terminate will crash host application."), std::string::npos)
        << log;
    EXPECT_NE(log.find("RD::VR::OCR Runner exits"), std::string::npos) << "the runner ended";
    EXPECT_EQ(log.find("RD::Terminate::Forced Complete"), std::string::npos);
}

TEST_F(Library, a_broken_updater_leaves_the_engine_without_one_and_reading)
{
    // Each broken updater variant gets a fresh root and camera.
    for (const char* kind : {"NoExport", "NullUpdater"}) {
        SCOPED_TRACE(kind);
        OwnRoot own;
        ASSERT_TRUE(own.camera.Running());
        // A program directory with the probe, the library and the broken updater.
        const std::string program = own.dir + "/prog";
        const fs::path bin = platform::testing::BinDirectory();
        fs::create_directories(program);
        fs::copy_file(bin / "DocuvaneProbe", program + "/DocuvaneProbe");
        for (const char* name : {"libDocuvane.so", "libplatform.so"})
            fs::create_symlink(bin / name, fs::path(program) / name);
        fs::create_symlink(std::string(FIRMWARE_STUB_DIR) + "/" + kind + "/libFirmwareUpdater.so",
                           program + "/libFirmwareUpdater.so");
        std::string out;
        EXPECT_EQ(RunInRoot(own.dir, {program + "/DocuvaneProbe", program, "updater"}, &out), 0) << out;
        // Each updater export answers as if there were no updater, and reading still starts.
        EXPECT_EQ(out,
                  "ready\n"
                  "rdIsFirmwareDllLoaded 0\n"
                  "rdEnterFirmwareUpdateMode 0\n"
                  "rdGetFPGAFirmwareVersion 0\n"
                  "rdGetCameraFirmwareVersion 0\n"
                  "rdGetFirmwareFileVersion 0\n"
                  "rdProgramFirmware 0\n"
                  "rdGetPercentageComplete -1\n"
                  "rdGetSystemStatus -1\n"
                  "rdGetProgrammingStatus -1\n"
                  "rdIsUnitProgramming 0\n"
                  "rdStartRead 1\n");
        // The camera's serial number was still read with the broken updater present.
        EXPECT_NE(EngineLog(own.dir).find("RD::VR::Running Serial Number"), std::string::npos);
    }
}

TEST_F(Library, image_requests_queued_together_give_one_image_and_one_done)
{
    InitialiseReady();
    // Registering null clears the callback, so the next request is refused.
    ASSERT_EQ(RD(rdRegisterImageCallback)(nullptr, nullptr), 1);
    EXPECT_EQ(RD(rdGetImage)(1, 0), 0) << "no image callback";
    ASSERT_EQ(RD(rdRegisterImageCallback)(ImageSink, nullptr), 1);
    // Kinds -1, 3 and 5 are refused; the kinds accepted in these tests are 0, 1, 2 and 4.
    for (const int refused : {-1, 3, 5})
        EXPECT_EQ(RD(rdGetImage)(refused, 0), 0) << refused;

    ASSERT_EQ(RD(rdGetImage)(1, 0), 1);
    // Waits until the runner is working on kind 1, so the next two requests queue behind it.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("ICI::Starts(1, 0)") != std::string::npos; }, kWaitMs));
    // While the runner takes that image, two more requests wait in its queue.
    EXPECT_EQ(RD(rdGetImage)(2, 0), 1);
    EXPECT_EQ(RD(rdGetImage)(4, 0), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("ICI::Completes(4, 0)") != std::string::npos; }, kWaitMs));
    Take();
    // Two DONEs: one for kind 1 and one for kind 4. Kind 2 is replaced while it waits.
    EXPECT_EQ(Notifications(RN_DOCUMENT_DONE), 2);
    const std::string log = Log();
    EXPECT_EQ(log.find("ICI::Starts(2, 0)"), std::string::npos) << "the later request replaces the earlier";
    // Exactly two images are completed.
    EXPECT_EQ(Count(log, "ICI::Completes("), 2u);
}

TEST_F(Library, rapid_capture_switches_only_on_a_head_that_can_do_it)
{
    for (const bool rapid : {false, true}) {
        // Each pass plays a fresh scene, so the previous pass's engine is terminated and its
        // simulator stopped first.
        if (sim) {
            RD(rdTerminate)();
            sim->Stop();
            sim.reset();
        }
        Scene scene = ReadyScene();
        scene.head.productId = 0x2005;
        scene.head.rapid = rapid;
        Play(scene);
        ASSERT_EQ(RD(rdInitialiseReader)(0, 1, 0, 0, 0), 1);
        ASSERT_TRUE(CameraReady());
        // Both switching on and switching off return 1 only on a rapid-capable head.
        EXPECT_EQ(RD(rdRapidCapture)(1), rapid ? 1 : 0) << "rapid=" << rapid;
        EXPECT_EQ(RD(rdRapidCapture)(0), rapid ? 1 : 0) << "rapid=" << rapid;
    }
    // Initialised again: the head hears the new lights.
    ASSERT_TRUE(e2e::WaitUntil([&] { return sim->Head()->RapidLights() == 4; }, kWaitMs));
    // Reinitialising with the first three arguments at 1 must change the head's rapid-light value.
    ASSERT_EQ(RD(rdInitialiseReader)(1, 1, 1, 0, 0), 1);
    EXPECT_TRUE(e2e::WaitUntil([&] { return sim->Head()->RapidLights() == 14; }, kWaitMs));
}

TEST_F(Library, an_image_request_that_cannot_be_posted_is_refused_and_logged)
{
    InitialiseReady();
    ASSERT_EQ(RD(rdRegisterImageCallback)(ImageSink, nullptr), 1);
    // The runner's window is found by its name.
    const HWND runner = platform::FindWindowHandle("VIDEORUNNER");
    ASSERT_NE(runner, 0u);
    ASSERT_EQ(RD(rdGetImage)(0, 0), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("ICI::Starts(0, 0)") != std::string::npos; }, kWaitMs));
    // While the runner takes the image its queue is filled with timer
    // messages it passes over.
    constexpr uint32_t kTimer = 0x0113;
    size_t posted = 0;
    // Posts until the queue refuses or kMaxPostedMessages + 1 messages have gone in. The bound
    // ends the loop if posting never fails.
    while (posted <= platform::kMaxPostedMessages && platform::PostWindowMessage(runner, kTimer, 0, 0))
        ++posted;
    // The queue being full makes this request fail to post, so rdGetImage refuses it.
    EXPECT_EQ(RD(rdGetImage)(1, 0), 0);
    EXPECT_NE(Log().find("Take Image Post Message error 718"), std::string::npos);
    // The first image still completes, and the refused request is never started.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("ICI::Completes(0, 0)") != std::string::npos; }, kWaitMs));
    EXPECT_EQ(Log().find("ICI::Starts(1, 0)"), std::string::npos);
}

// Last in this file: the updater, once loaded, stays for the process.
TEST_F(Library, with_the_updater_a_host_programs_the_firmware_and_reading_comes_back_by_itself)
{
    // The "Whole" variant of the updater stub is used for this test.
    const std::string stubPath = std::string(FIRMWARE_STUB_DIR) + "/Whole/libFirmwareUpdater.so";
    const std::string updaterDir = library.root.Dir() + "/updater";
    fs::create_directories(updaterDir);
    fs::create_symlink(stubPath, updaterDir + "/libFirmwareUpdater.so");
    // The program directory points at the updater's link while InitialiseReady runs. It is cleared
    // right after.
    platform::SetProgramDirectory(updaterDir);
    // The test loads the stub itself, to script it and read its record through FirmwareStub.
    void* module = dlopen(stubPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto stub = reinterpret_cast<FirmwareStubFn>(dlsym(module, "FirmwareStub"));
    ASSERT_NE(stub, nullptr);
    FirmwareStubScript script {};
    script.results[5] = 1;
    script.hold = 1; // programming stops half-way until the test has seen it
    stub(&script, 1, nullptr, 0);
    const auto record = [&] {
        // The record is read into a 16 KiB buffer.
        char text[1 << 14];
        stub(nullptr, 0, text, sizeof text);
        return std::string(text);
    };
    const auto status = [] {
        __DOCUVANESTATUS s {};
        RD(rdQueryReaderState)(&s);
        return s;
    };

    // The runner loads the updater and the hardware load tells it the device.
    InitialiseReady();
    platform::SetProgramDirectory("");
    EXPECT_EQ(RD(rdIsFirmwareDllLoaded)(), 1);
    // At this point the record holds only the updater lookup and one device line.
    EXPECT_EQ(record(), "GetFirmwareUpdater 0 0\n0 3509 8196\n");
    ASSERT_EQ(RD(rdStartRead)(), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return status().Reading == 1; }, kWaitMs));

    // Entering stops reading, terminates the engine and releases the camera.
    size_t logFrom = Log().size();
    ASSERT_EQ(RD(rdEnterFirmwareUpdateMode)(), 1) << Log();
    EXPECT_NE(Log().find("rdStopRead Called", logFrom), std::string::npos);
    EXPECT_NE(Log().find("rdTerminate Called", logFrom), std::string::npos);
    EXPECT_EQ(status().CameraReady, 0);
    // Reading is refused while in update mode.
    EXPECT_EQ(RD(rdStartRead)(), 0);

    // Programming, its progress polled from a second thread.
    std::vector<int> seen;
    // `seen` is written only by the poller and read only after join. unitProgramming is atomic
    // because it is read against that thread.
    std::atomic<int> unitProgramming{0};
    std::thread poller([&] {
        const bool halfWay = e2e::WaitUntil(
            [&] {
                unitProgramming = RD(rdIsUnitProgramming)();
                seen.push_back(RD(rdGetPercentageComplete)());
                // The stub holds at 50 percent, so the poller sees the programming half-way.
                return seen.back() == 50;
            },
            kWaitMs);
        EXPECT_TRUE(halfWay);
        EXPECT_EQ(RD(rdGetCameraFirmwareVersion)(1, 2, 3), 0) << "the versions wait for the programming";
        // Releasing the hold lets the programming finish.
        script.hold = 0;
        stub(&script, 0, nullptr, 0);
    });
    EXPECT_EQ(RD(rdProgramFirmware)(7), 1);
    poller.join();
    EXPECT_EQ(unitProgramming, 1);
    // The percentages never go backward.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(RD(rdIsUnitProgramming)(), 0);
    EXPECT_EQ(e2e::Count(record(), "5 7\n"), 1u);

    // Leaving brings the camera back, told to the updater again, and reading
    // starts without the host asking.
    logFrom = Log().size();
    stub(nullptr, 1, nullptr, 0);
    ASSERT_EQ(RD(rdExitFirmwareUpdateMode)(), 1);
    ASSERT_TRUE(CameraReady());
    ASSERT_TRUE(e2e::WaitUntil([&] { return status().Reading == 1; }, kWaitMs)) << Log();
    // No rdStartRead was logged after leaving update mode, so reading resumed without the host
    // asking.
    EXPECT_EQ(Log().find("rdStartRead Called", logFrom), std::string::npos);
    EXPECT_EQ(e2e::Count(record(), "0 3509 8196\n"), 1u);
    // Closes only this test's handle.
    dlclose(module);
}
