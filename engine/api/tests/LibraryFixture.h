// The built libDocuvane.so loaded as its hosts load it: by dlopen from a
// program directory in a temporary root, with the engine log on, and a host
// window that collects the engine's notifications while the camera simulator
// plays the camera.
#pragma once

#include "ExportTable.h"

#include "CameraSimulator.h"
#include "E2eSupport.h"
#include "Root.h"
#include "TempRoot.h"
#include "registry/Registry.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace libtest {

namespace fs = std::filesystem;
namespace reg = platform::reg;
using camsim::CameraSimulator;
using camsim::Scene;

constexpr int kWaitMs = 30000;
constexpr const char* kEngineKey = "SOFTWARE\\Tarsel\\Docuvane";

// The barcode library beside the engine: set before the first test of a
// process that wants it.
inline bool& WithBarcodeLibrary()
{
    static bool on = false;
    return on;
}

// The engine library loaded once for the process, from <root>/prog, with the
// engine log switched on. The root goes when the process ends.
struct LoadedLibrary {
    platform::testing::TempRoot root;
    std::string program = root.Dir() + "/prog";
    void* handle = nullptr;

    LoadedLibrary()
    {
        fs::create_directories(program);
        std::vector<std::string> names = {"libDocuvane.so", "libplatform.so"};
        if (WithBarcodeLibrary())
            names.push_back("libbarcode.so");
        for (const std::string& name : names)
            fs::create_symlink(fs::path(platform::testing::BinDirectory()) / name, fs::path(program) / name);
        reg::Key key;
        if (reg::Key::Create(reg::Hive::LocalMachine, kEngineKey, reg::kKeyAllAccess, key) == reg::kSuccess)
            key.SetDword("Log", 1);
        handle = dlopen((program + "/libDocuvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            ADD_FAILURE() << dlerror();
        apitest::SetLibrary(handle);
    }
};

inline LoadedLibrary& Loaded()
{
    static LoadedLibrary library;
    return library;
}

inline std::string EngineLog(const std::string& root) { return e2e::ReadFile(root + "/log/DOCUVANE.LOG"); }

inline Scene ReadyScene()
{
    Scene s;
    s.head.productId = 0x2004;
    // Slow and clean frames keep the simulator's answers quick on a loaded
    // machine.
    s.fps = 7.5;
    s.noise = 0;
    return s;
}

struct Library : ::testing::Test {
    LoadedLibrary& library = Loaded();
    HWND host = platform::CreateWindowHandle("host");
    std::unique_ptr<CameraSimulator> sim;
    std::FILE* simLog = nullptr;
    std::vector<int> seen; // the notifications so far

    void TearDown() override
    {
        RD(rdTerminate)();
        if (sim)
            sim->Stop();
        sim.reset();
        if (simLog)
            std::fclose(simLog);
        platform::DestroyWindowHandle(host);
    }
    size_t logStart = EngineLog(library.root.Dir()).size();
    // The engine log since the test began.
    std::string Log() const { return EngineLog(library.root.Dir()).substr(logStart); }

    void Play(Scene scene)
    {
        if (simLog)
            std::fclose(simLog);
        simLog = std::fopen((library.root.Dir() + "/camsim.log").c_str(), "a");
        sim = std::make_unique<CameraSimulator>(std::move(scene), 33, simLog);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    bool CameraReady()
    {
        return e2e::WaitUntil(
            [] {
                __DOCUVANESTATUS s {};
                return RD(rdQueryReaderState)(&s) == 1 && s.CameraReady == 1;
            },
            kWaitMs);
    }
    // Initialised with the camera ready and the host window set.
    void InitialiseReady()
    {
        Play(ReadyScene());
        ASSERT_EQ(RD(rdInitialiseReader)(0, 1, 0, 0, 0), 1);
        ASSERT_EQ(RD(rdSethWnd)(host), 1);
        ASSERT_TRUE(CameraReady());
    }
    // Waits for the n-th notification `code` since the start.
    bool WaitFor(int code, int n = 1)
    {
        return e2e::WaitUntil(
            [&] {
                Take();
                return Notifications(code) >= n;
            },
            kWaitMs);
    }
    void Take()
    {
        platform::MSG msg;
        while (platform::PeekWindowMessage(host, msg, true))
            if (msg.message == WM_READER_NOTIFY)
                seen.push_back(static_cast<int>(msg.wParam));
    }
    int Notifications(int code) const { return static_cast<int>(std::count(seen.begin(), seen.end(), code)); }
};

} // namespace libtest
