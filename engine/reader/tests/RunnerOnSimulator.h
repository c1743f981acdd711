// A reader engine and a simulated camera in a fresh machine root, with the
// host's window and the engine log: the fixture of the tests that run the
// runner against the camera simulator.
#pragma once

#include "CReaderEngine.h"
#include "EngineLogRoot.h"

#include "CameraSimulator.h"
#include "Clock.h"
#include "E2eSupport.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using camsim::CameraSimulator;
using camsim::Scene;

constexpr int kWaitMs = 30000;

inline Scene SceneFor(uint16_t pid)
{
    Scene s;
    s.head.productId = pid;
    s.fps = 15;
    s.noise = 2;
    return s;
}

struct RunnerOnSimulator : EngineLogRoot {
    std::unique_ptr<CameraSimulator> sim;
    std::FILE* simLog = nullptr;
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create();
    HWND host = platform::CreateWindowHandle("host");
    std::vector<int> seen; // the notifications so far
    std::unique_ptr<platform::Clock> frameClock; // outlives the engine's camera

    void Play(Scene scene)
    {
        simLog = std::fopen((root.Dir() + "/camsim.log").c_str(), "w");
        sim = std::make_unique<CameraSimulator>(std::move(scene), 33, simLog);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    void Command(const char* line)
    {
        std::string error;
        ASSERT_TRUE(sim->Command(line, error)) << error;
    }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        engine->Terminate();
        if (sim)
            sim->Stop();
        sim.reset();
        if (simLog)
            std::fclose(simLog);
        platform::DestroyWindowHandle(host);
        EngineLogRoot::TearDown();
    }
    // Waits for the n-th notification `code` since the start.
    bool WaitFor(int code, int n = 1)
    {
        return e2e::WaitUntil(
            [&] {
                platform::MSG msg;
                while (platform::PeekWindowMessage(host, msg, true))
                    if (msg.message == WM_READER_NOTIFY)
                        seen.push_back(static_cast<int>(msg.wParam));
                return std::count(seen.begin(), seen.end(), code) >= n;
            },
            kWaitMs);
    }
    int Count(int code) const { return static_cast<int>(std::count(seen.begin(), seen.end(), code)); }
};
