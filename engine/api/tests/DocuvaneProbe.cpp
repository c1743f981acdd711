// A host of the engine library for the tests that need a process of their
// own: it loads libDocuvane.so from the program directory it is given, in the
// machine root of $TARSEL_ROOT, and does one of
//
//   second   runs the export table and prints "NAME RESULT" for each row,
//            then "version=TEXT" (what a process gets that loaded the
//            library second)
//   exit     switches the engine log on, initialises, waits up to 60 s for the
//            camera to be ready ("ready" or "not ready") and returns from main
//            without rdTerminate
//   updater  as exit, then prints "NAME RESULT" for the firmware exports and
//            rdStartRead, and terminates (run from a program directory that
//            holds a firmware updater)
//
// Exit code 0, 2 for a bad command line, 3 when the library does not load.
#include "ExportTable.h"

#include "registry/Registry.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <utility>

namespace reg = platform::reg;

namespace {

std::string VideoVersion()
{
    char text[64] = {};
    unsigned length = sizeof text;
    return RD(rdGetVideoVersion)(text, &length) == 1 ? text : "";
}

bool WaitCameraReady()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        __DOCUVANESTATUS status {};
        if (RD(rdQueryReaderState)(&status) == 1 && status.CameraReady == 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[2];
    if (mode == "exit" || mode == "updater") {
        reg::Key key;
        if (reg::Key::Create(reg::Hive::LocalMachine, "SOFTWARE\\Tarsel\\Docuvane", reg::kKeyAllAccess, key) !=
                reg::kSuccess ||
            key.SetDword("Log", 1) != reg::kSuccess)
            return 3;
    }
    const std::string path = std::string(argv[1]) + "/libDocuvane.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    apitest::SetLibrary(library);
    if (mode == "second") {
        for (const apitest::ExportRow& row : apitest::ExportRows())
            std::printf("%s %d\n", row.name, row.call());
        std::printf("version=%s\n", VideoVersion().c_str());
        return 0;
    }
    if (mode == "exit" || mode == "updater") {
        if (RD(rdInitialiseReader)(0, 1, 0, 0, 0) != 1)
            return 4;
        std::printf("%s\n", WaitCameraReady() ? "ready" : "not ready");
        std::fflush(stdout);
        if (mode == "exit")
            return 0;
        const std::pair<const char*, int (*)()> calls[] = {
            {"rdIsFirmwareDllLoaded", [] { return RD(rdIsFirmwareDllLoaded)(); }},
            {"rdEnterFirmwareUpdateMode", [] { return RD(rdEnterFirmwareUpdateMode)(); }},
            {"rdGetFPGAFirmwareVersion", [] { return int{RD(rdGetFPGAFirmwareVersion)(1, 2, 3)}; }},
            {"rdGetCameraFirmwareVersion", [] { return int{RD(rdGetCameraFirmwareVersion)(1, 2, 3)}; }},
            {"rdGetFirmwareFileVersion", [] { return int{RD(rdGetFirmwareFileVersion)(1, 2, 3, 4)}; }},
            {"rdProgramFirmware", [] { return int{RD(rdProgramFirmware)(1)}; }},
            {"rdGetPercentageComplete", [] { return RD(rdGetPercentageComplete)(); }},
            {"rdGetSystemStatus", [] { return RD(rdGetSystemStatus)(); }},
            {"rdGetProgrammingStatus", [] { return RD(rdGetProgrammingStatus)(); }},
            {"rdIsUnitProgramming", [] { return int{RD(rdIsUnitProgramming)()}; }},
            {"rdStartRead", [] { return RD(rdStartRead)(); }},
        };
        for (const auto& call : calls)
            std::printf("%s %d\n", call.first, call.second());
        RD(rdTerminate)();
        return 0;
    }
    return 2;
}
