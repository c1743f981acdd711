// The engine against the camera simulator: a fixture that plays a scene,
// runs the engine with a host window and collects its notifications.
#pragma once

#include "CReaderEngine.h"
#include "EngineLogRoot.h"

#include "CCamera.h"
#include "CameraSimulator.h"
#include "Clock.h"
#include "E2eSupport.h"
#include "bitmap/Bitmap.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using camsim::CameraSimulator;
using camsim::Scene;

namespace enginesim {

constexpr int kWaitMs = 30000;

inline Scene SceneFor(uint16_t pid)
{
    Scene s;
    s.head.productId = pid;
    s.fps = 15;
    s.noise = 2;
    return s;
}

// The pixels of a bitmap the engine handed over (BGRA, its bottom row
// first); empty for no bitmap.
inline cv::Mat BitmapPixels(HBITMAP bitmap)
{
    platform::BITMAPINFOHEADER h;
    void* bits = nullptr;
    if (!platform::GetDibSection(bitmap, &h, &bits) || bits == nullptr)
        return cv::Mat();
    return cv::Mat(h.biHeight, h.biWidth, CV_8UC4, bits).clone();
}

// Time that moves one frame period with each frame the engine's camera
// receives, so that bounds counted in frame periods hold however loaded the
// machine is. The frame callback counts the frames through its start-frame
// test, which takes none.
class FrameClock : public platform::Clock {
public:
    FrameClock(CCamera& camera, double fps) : m_base(platform::NowMs()), m_periodMs(1000 / fps)
    {
        // The count is shared with the camera's streaming thread, which a
        // runner let go of at the end of a test may keep running.
        camera.Grabber().SetRapidCapture(
            [frames = m_frames](const uint8_t*, size_t) {
                ++*frames;
                return false;
            },
            1);
        camera.SetRapidMode(true);
    }
    uint64_t NowMs() override { return m_base + static_cast<uint64_t>(static_cast<double>(*m_frames) * m_periodMs); }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5u))); }

private:
    const uint64_t m_base;
    const double m_periodMs;
    const std::shared_ptr<std::atomic<uint64_t>> m_frames = std::make_shared<std::atomic<uint64_t>>(0);
};

struct RunnerOnSimulator : EngineLogRoot {
    std::unique_ptr<CameraSimulator> sim;
    std::FILE* simLog = nullptr;
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create();
    HWND host = platform::CreateWindowHandle("host");
    std::vector<int> seen; // the notifications so far
    std::unique_ptr<FrameClock> frameClock; // outlives the engine's camera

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
    // The engine's time moves with the frames its camera receives (15 a
    // second) from now on.
    bool UseFrameClock()
    {
        return engine->OnCamera([&](CCamera* camera) {
            if (camera == nullptr)
                return 0;
            frameClock = std::make_unique<FrameClock>(*camera, 15);
            platform::SetClock(frameClock.get());
            return 1;
        }) == 1;
    }
    // Waits for the n-th notification `code` since the start.
    bool WaitFor(int code, int n = 1, int ms = kWaitMs)
    {
        return e2e::WaitUntil(
            [&] {
                platform::MSG msg;
                while (platform::PeekWindowMessage(host, msg, true))
                    if (msg.message == WM_READER_NOTIFY)
                        seen.push_back(static_cast<int>(msg.wParam));
                return std::count(seen.begin(), seen.end(), code) >= n;
            },
            ms);
    }
    int Count(int code) const { return static_cast<int>(std::count(seen.begin(), seen.end(), code)); }

    // The lines of the simulator's log (the head's lines among them).
    std::vector<std::string> SimLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(e2e::ReadFile(root.Dir() + "/camsim.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int Told(const std::string& line) const
    {
        const std::vector<std::string> lines = SimLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Waits until the head was told `line` n times in all.
    bool WaitTold(const std::string& line, int n = 1, int ms = kWaitMs)
    {
        return e2e::WaitUntil([&] { return Told(line) >= n; }, ms);
    }
    // The head's lamp and sounder lines, in order.
    std::vector<std::string> HeadSignals() const
    {
        std::vector<std::string> out;
        for (const std::string& line : SimLines())
            if (line.rfind("lamps ", 0) == 0 || line.rfind("sounder pattern ", 0) == 0)
                out.push_back(line);
        return out;
    }
};

} // namespace enginesim
