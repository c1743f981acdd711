// A simulated flatbed camera on the machine root's buses: its video device
// (interface 0 on the virtual video bus) and, on the heads that have one, its
// HID control channel (interface 2 on the virtual HID bus, the camerahead
// model), both under one instance number. The head without a control channel
// (pid_1003) takes its properties over the video device instead.
//
// While the engine streams, frames follow the scene: the timeline runs from
// the first streamed frame, the picture is the one of the light the engine
// chose (the LED number / 2 on the HID heads, BacklightCompensation - 1 on
// the older head, idle until one is chosen), and exactly two all-zero frames
// follow the latest change of a control or of the frame size. A head with
// rapid capture on streams one cycle on each {3, 25}: a start frame of colour
// bars, then three frames of each light asked for (colour, infrared,
// ultraviolet), in place of the frames it would send; then as before. A
// cycle's frame is never lost to a reader that is behind: it waits for a free
// slot of the ring.
#pragma once

#include "CameraHeadModel.h"
#include "Scene.h"
#include "SceneRenderer.h"

#include "video/VirtualVideoBus.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace camsim {

class CameraSimulator : private platform::video::VirtualCameraHandler {
public:
    static constexpr int kBlackFrames = 2;
    static constexpr int kStartFrame = -1;  // a rapid cycle's colour bars

    // `log` may be null.
    CameraSimulator(Scene scene, uint32_t instance, std::FILE* log);
    ~CameraSimulator() override;
    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    // Draws the documents, loads the NVRAM file, plugs the camera and starts
    // playing. False with `error`.
    bool Start(std::string& error);
    // Unplugs and ends the threads.
    void Stop();

    // One line of the standard input (see Scene.h). False with `error`.
    bool Command(const std::string& line, std::string& error);

    // Frames the camera sent, and of them the black ones.
    uint64_t FramesSent() const { return m_frames; }
    uint64_t BlackFramesSent() const { return m_blackFrames; }
    // The control channel's model (null on pid_1003).
    hidsim::CameraHeadModel* Head() { return m_head.get(); }
    // The NVRAM behind the older head's properties (a copy).
    hidsim::CameraHeadNvram VideoNvram() const;

private:
    void RunVideo();
    void RunHead();
    void Log(const std::string& line);
    void Apply(const SceneLine& line, uint64_t sceneMs);
    void Happen(const SceneEvent& event, uint64_t sceneMs);
    int Illumination() const;
    // Rapid capture: the frames of the cycle the head asked for, and the
    // start frame's colour bars.
    void StartCycle();
    void DrawBars(platform::video::FrameSize size, std::vector<uint8_t>& frame) const;

    // VirtualCameraHandler, on the video thread.
    void OnFrameSize(platform::video::FrameSize size) override;
    void OnStreaming(bool on) override;
    platform::video::VideoStatus OnGetProperty(platform::video::PropertySet set, int32_t property, int32_t& value,
                                               int32_t& flags) override;
    platform::video::VideoStatus OnSetProperty(platform::video::PropertySet set, int32_t property, int32_t value,
                                               int32_t flags) override;
    platform::video::VideoStatus OnGetMakerProperty(uint32_t number, uint32_t& value) override;
    platform::video::VideoStatus OnSetMakerProperty(uint32_t number, uint32_t value) override;

    Scene m_scene;
    const uint32_t m_instance;
    std::FILE* m_log;
    std::mutex m_logLock;

    // Video thread.
    SceneRenderer m_renderer;
    platform::video::VirtualCameraEndpoint m_camera;
    std::map<std::pair<int, int32_t>, std::pair<int32_t, int32_t>> m_properties;
    int m_blackLeft = 0;
    uint32_t m_headChanges = 0;
    bool m_started = false;     // the first frame has been streamed
    uint64_t m_startMs = 0;     // steady time of the first frame
    size_t m_nextEvent = 0;     // into m_scene.timeline
    std::deque<int> m_cycle;    // the rapid cycle's frames still to send: kStartFrame or a light
    uint32_t m_cyclePosition = 0;
    uint32_t m_cyclesSent = 0;
    bool m_lateSent = false;    // the first cycle's late frame has waited
    std::string m_firstFrameOf; // the step whose first frame is still to be journalled

    mutable std::mutex m_lock;  // guards m_commands and m_videoNvram
    std::deque<SceneLine> m_commands;
    hidsim::CameraHeadNvram m_videoNvram;

    std::unique_ptr<hidsim::CameraHeadModel> m_head;
    std::atomic<bool> m_wantPlugged{true};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_blackFrames{0};
    std::thread m_videoThread;
    std::thread m_headThread;
};

} // namespace camsim
