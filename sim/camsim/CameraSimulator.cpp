/*
 * Simulates a document camera. A renderer draws the scene's documents into frames that a virtual
 * camera (m_camera) sends. An optional head model gets its own control channel. Start loads the
 * NVRAM, plugs the camera and runs a video thread, plus a head thread when the head has a control
 * channel; Stop sets m_stop and joins both. Command may be called from other threads: it only
 * queues parsed lines under m_lock, and the video thread applies them at the top of each pass, so
 * the renderer and scene are changed on that thread. The video thread paces frames by fps, fires
 * timeline events by scene time, sends black frames after size, property or picture changes, and
 * sends rapid cycles of bars and lit frames when the head asks for one.
 */
#include "CameraSimulator.h"

#include "Player.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace camsim {

namespace {

namespace video = platform::video;

constexpr uint32_t kSliceMs = 20;  // how long a wait may last before the stop flag is looked at

// Uses the steady clock, so wall-clock changes do not disturb frame pacing or scene time.
uint64_t SteadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool KnownProperty(video::PropertySet set, int32_t property)
{
    // Properties run from 0 to the set's last known one; any other number is refused.
    const int32_t last = set == video::PropertySet::VideoProcAmp ? int32_t{video::kProcAmpGain}
                                                                  : int32_t{video::kCameraFocus};
    return property >= 0 && property <= last;
}

} // namespace

// The renderer gets the default sizes when the scene lists none. The body then stores the same
// defaults in the scene, so the camera descriptor built in Start offers the sizes the renderer was
// built for.
CameraSimulator::CameraSimulator(Scene scene, uint32_t instance, std::FILE* log)
    : m_scene(std::move(scene)),
      m_instance(instance),
      m_log(log),
      m_renderer(m_scene.head.productId,
                 m_scene.head.sizes.empty() ? HeadSetup::DefaultSizes() : m_scene.head.sizes, m_scene.noise)
{
    if (m_scene.head.sizes.empty())
        m_scene.head.sizes = HeadSetup::DefaultSizes();
    m_renderer.SetGlassMarks(m_scene.head.marks);
}

CameraSimulator::~CameraSimulator()
{
    // The threads use this object, so they are joined before any member is destroyed.
    Stop();
}

hidsim::CameraHeadNvram CameraSimulator::VideoNvram() const
{
    // m_videoNvram is changed by OnSetMakerProperty under m_lock, so a copy is taken under it.
    std::lock_guard<std::mutex> g(m_lock);
    return m_videoNvram;
}

void CameraSimulator::Log(const std::string& line)
{
    if (m_log == nullptr)
        return;
    // A lock of its own keeps lines from the video and head threads whole. Each line is flushed so
    // that a reader of the log sees it at once.
    std::lock_guard<std::mutex> g(m_logLock);
    std::fputs((line + "\n").c_str(), m_log);
    std::fflush(m_log);
}

bool CameraSimulator::Start(std::string& error)
{
    // Every document is added before anything is plugged, so the first failing document leaves no
    // camera plugged.
    for (const DocumentSetup& d : m_scene.documents)
        if (!m_renderer.AddDocument(d, error))
            return false;
    hidsim::CameraHeadNvram nvram = hidsim::CameraHeadNvram::Defaults(m_scene.head.identity);
    if (!m_scene.head.nvramFile.empty()) {
        std::ifstream in(m_scene.head.nvramFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string why;
        // A file that cannot be read, is larger than 1 MiB (1u<<20 bytes) or does not load fails
        // Start with the file name and the reason.
        if (!in || text.str().size() > (1u << 20) || !nvram.Load(text.str(), why)) {
            error = "cannot load " + m_scene.head.nvramFile + (why.empty() ? "" : ": " + why);
            return false;
        }
    }
    // With a control channel, the head model owns the NVRAM. Otherwise it is kept in m_videoNvram
    // and served as maker properties of the video device.
    if (m_scene.head.HasControlChannel()) {
        m_head = std::make_unique<hidsim::CameraHeadModel>(m_scene.head.productId, nvram);
        m_head->SetRapid(m_scene.head.rapid);
    } else {
        m_videoNvram = nvram;
    }

    video::VirtualCameraDescriptor d;
    d.instance = m_instance;
    d.vendorId = 0x0DB5;
    d.productId = m_scene.head.productId;
    d.interfaceNumber = 0;
    d.interfaceCount = m_scene.head.HasControlChannel() ? 3 : 2;
    d.sizes = m_scene.head.sizes;
    d.makerProperties = !m_scene.head.HasControlChannel();
    d.name = "Document Camera";
    if (!m_camera.Plug(d)) {
        error = "cannot plug the camera into " + video::VirtualVideoBusDirectory();
        return false;
    }
    Log("plug");
    // Cleared before the threads start, so Start can run again after a Stop.
    m_stop = false;
    m_videoThread = std::thread([this] { RunVideo(); });
    if (m_head)
        m_headThread = std::thread([this] { RunHead(); });
    return true;
}

void CameraSimulator::Stop()
{
    // The threads look at m_stop at least every kSliceMs. A second call finds nothing joinable and
    // returns.
    m_stop = true;
    if (m_videoThread.joinable())
        m_videoThread.join();
    if (m_headThread.joinable())
        m_headThread.join();
}

bool CameraSimulator::Command(const std::string& line, std::string& error)
{
    SceneLine parsed;
    // A Head line is refused because the head model is fixed by Start. An empty line is accepted
    // and queued for nothing. At most 1000 lines may wait for the video thread.
    if (!ParseSceneLine(line, "", true, parsed, error))
        return false;
    if (parsed.kind == SceneLine::Kind::Head) {
        error = "the head is chosen when camsim starts";
        return false;
    }
    if (parsed.kind == SceneLine::Kind::Empty)
        return true;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_commands.size() >= 1000) {
        error = "too many commands waiting";
        return false;
    }
    m_commands.push_back(std::move(parsed));
    return true;
}

void CameraSimulator::RunHead()
{
    // The player shares m_stop, so its waits end when Stop is called. The head thread follows
    // m_wantPlugged, which Apply sets on the video thread, and serves at most kSliceMs per pass.
    hidsim::Player player(*m_head, m_instance, m_log, m_stop);
    bool plugged = player.Plug();
    while (!m_stop) {
        if (m_wantPlugged != plugged) {
            if (plugged)
                player.Unplug();
            else
                player.Plug();
            plugged = m_wantPlugged;
        }
        player.Serve(kSliceMs);
    }
    player.Unplug();
}

void CameraSimulator::Happen(const SceneEvent& event, uint64_t sceneMs)
{
    switch (event.kind) {
    case SceneEvent::Kind::Place:
        // Placing an unknown document is logged and skipped. m_firstFrameOf makes the next frame
        // actually showing the glass log its send time.
        if (!m_renderer.HasDocument(event.document)) {
            Log("no document " + event.document);
            return;
        }
        m_renderer.Place(event.document, sceneMs, event.still);
        Log("place " + event.document + " at " + std::to_string(sceneMs));
        m_firstFrameOf = "place " + event.document;
        return;
    case SceneEvent::Kind::Remove:
    case SceneEvent::Kind::Glass:
        m_renderer.Clear();
        m_firstFrameOf = event.kind == SceneEvent::Kind::Remove ? "remove" : "glass";
        Log(m_firstFrameOf + " at " + std::to_string(sceneMs));
        return;
    }
}

void CameraSimulator::Apply(const SceneLine& line, uint64_t sceneMs)
{
    std::string error;
    switch (line.kind) {
    case SceneLine::Kind::Document:
        if (!m_renderer.AddDocument(line.document, error))
            Log("error " + error);
        else
            ApplySceneLine(line, m_scene, error);
        return;
    // upper_bound puts the event after any with the same atMs. For example, with the timeline at
    // 100, 200 and 300 ms and two events already fired (m_nextEvent 2), an At 150 lands at
    // position 1. It fires now, and m_nextEvent moves to 3, so the loop in RunVideo does not fire
    // it again.
    case SceneLine::Kind::At: {
        // Where it goes in the timeline: before events that have happened
        // already, it happens at once.
        const size_t pos = static_cast<size_t>(
            std::upper_bound(m_scene.timeline.begin(), m_scene.timeline.end(), line.event.atMs,
                             [](uint32_t t, const SceneEvent& e) { return t < e.atMs; }) -
            m_scene.timeline.begin());
        if (!ApplySceneLine(line, m_scene, error)) {
            Log("error " + error);
            return;
        }
        if (pos < m_nextEvent) {
            ++m_nextEvent;
            Happen(line.event, sceneMs);
        }
        return;
    }
    case SceneLine::Kind::Now:
        Happen(line.event, sceneMs);
        return;
    case SceneLine::Kind::Unplug:
    case SceneLine::Kind::Plug:
        // A request for the state the camera is already in does nothing. Replugging reuses the
        // descriptor from Start.
        if ((line.kind == SceneLine::Kind::Plug) == m_camera.IsPlugged())
            return;
        m_wantPlugged = line.kind == SceneLine::Kind::Plug;
        if (line.kind == SceneLine::Kind::Unplug) {
            m_camera.Unplug();
            Log("unplug");
        } else if (m_camera.Plug(m_camera.Descriptor())) {
            Log("plug");
        }
        return;
    case SceneLine::Kind::Rate:
        // The new rate takes effect at the next frame's pacing step.
        m_scene.fps = line.number;
        return;
    case SceneLine::Kind::Noise:
        m_scene.noise = line.number;
        m_renderer.SetNoise(line.number);
        return;
    default:
        return;
    }
}

int CameraSimulator::Illumination() const
{
    if (m_head) {
        const int i = m_head->Illumination();
        // A negative value from the head reads as 4.
        return i < 0 ? 4 : i;
    }
    const auto it = m_properties.find({static_cast<int>(video::PropertySet::VideoProcAmp),
                                       video::kProcAmpBacklightCompensation});
    // Without a head, the backlight compensation property minus 1 gives the light. Unset reads as
    // 5-1=4. A stored 3 gives 2. A stored 0 gives -1, which is out of range and becomes 4.
    const int i = it == m_properties.end() ? 5 : it->second.first - 1;
    return i >= 0 && i <= 4 ? i : 4;
}

void CameraSimulator::RunVideo()
{
    std::vector<uint8_t> frame;
    uint64_t nextUs = 0;
    while (!m_stop) {
        const uint64_t nowMs = SteadyMs();
        // Scene time stays 0 until the first frame is sent.
        const uint64_t sceneMs = m_started ? nowMs - m_startMs : 0;
        std::deque<SceneLine> commands;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Taking the whole queue under the lock and applying it afterwards keeps Command's
            // callers from waiting while lines are applied.
            commands.swap(m_commands);
        }
        for (const SceneLine& c : commands)
            Apply(c, sceneMs);

        const uint64_t nowUs = nowMs * 1000;
        // Not streaming: wait a whole slice. Streaming: wait until the next frame is due, capped
        // at a slice. For example, now is 1000 ms and nextUs is 1,050,000, so 50 ms remain and the
        // wait is 20. A frame already due waits 0.
        const uint32_t waitMs = !m_camera.IsStreaming() ? kSliceMs
                                : nextUs > nowUs ? static_cast<uint32_t>(std::min<uint64_t>((nextUs - nowUs) / 1000, kSliceMs))
                                                 : 0;
        // Serve is handed the simulator itself, whose On... methods answer the camera's requests.
        m_camera.Serve(*this, waitMs);
        if (!m_camera.IsStreaming() || SteadyMs() * 1000 < nextUs)
            continue;
        const uint64_t thenMs = SteadyMs();
        if (m_head && m_cycle.empty() && m_head->TakeCycleRequest())
            StartCycle();
        // Only in the first cycle and only once: at position lateAt, the frame is held back by
        // lateMs instead of being sent.
        if (!m_cycle.empty() && m_cyclesSent == 0 && m_scene.head.lateMs != 0 && !m_lateSent &&
            m_cyclePosition == m_scene.head.lateAt) {
            m_lateSent = true;
            nextUs = (thenMs + m_scene.head.lateMs) * 1000;
            Log("late frame " + std::to_string(m_cyclePosition));
            continue;
        }
        // The next frame is due one frame period later, but never before now, so a stall does not
        // cause a burst of frames. At 10 fps the step is 100,000 us.
        nextUs = std::max(nextUs + static_cast<uint64_t>(1e6 / m_scene.fps), thenMs * 1000);
        if (!m_started) {
            m_started = true;
            m_startMs = thenMs;
        }
        const uint64_t at = thenMs - m_startMs;
        // Fires every timeline event whose time has come, by milliseconds since the first frame.
        while (m_nextEvent < m_scene.timeline.size() && m_scene.timeline[m_nextEvent].atMs <= at)
            Happen(m_scene.timeline[m_nextEvent++], at);
        if (m_head && m_head->PictureChanges() != m_headChanges) {
            m_headChanges = m_head->PictureChanges();
            // A new picture from the head starts a run of black frames.
            m_blackLeft = kBlackFrames;
        }
        const video::FrameSize size = m_camera.CurrentFrameSize();
        const bool cycle = !m_cycle.empty();
        const bool black = !cycle && m_blackLeft > 0;
        bool bars = false;
        if (cycle) {
            const int light = m_cycle.front();
            bars = light == kStartFrame;
            if (bars)
                DrawBars(size, frame);
            else
                m_renderer.Render(size, light, at, m_frames, frame);
        } else if (black) {
            // 3 bytes per pixel, all zero.
            frame.assign(static_cast<size_t>(size.width) * size.height * 3, 0);
        } else {
            m_renderer.Render(size, Illumination(), at, m_frames, frame);
        }
        const uint64_t sendMs = SteadyMs();
        const bool sent = m_camera.SendFrame(frame.data(), frame.size(), static_cast<double>(at) / 1000.0);
        if (sent) {
            ++m_frames;
            // The first picture of the glass after a step (a black frame or
            // a cycle's bars shows none), on the monotonic clock that other
            // programs read too.
            if (!m_firstFrameOf.empty() && !black && !bars) {
                Log("first frame of " + m_firstFrameOf + " at monotonic " + std::to_string(sendMs) + " ms");
                m_firstFrameOf.clear();
            }
            if (black) {
                --m_blackLeft;
                ++m_blackFrames;
            }
        }
        // A cycle's frame waits for a free slot when the reader is behind:
        // only the faults lose or delay cycle frames.
        if (cycle && sent) {
            // A cycle frame is dropped from the queue only once it is sent, so a failed send
            // repeats the same frame on the next pass.
            m_cycle.pop_front();
            ++m_cyclePosition;
            if (m_cycle.empty())
                ++m_cyclesSent;
        }
    }
    m_camera.Unplug();
}

void CameraSimulator::StartCycle()
{
    // Lights by their bits, in the order the head cycles them.
    const struct {
        uint8_t bit;
        int light;
    } kOrder[] = {{4, 1}, {8, 0}, {2, 2}};
    // Each light bit adds three frames after the start frame. For example, lights 4|8 gives
    // {start, 1,1,1, 0,0,0}, 7 frames.
    const uint8_t lights = m_head->RapidLights();
    m_cycle = {kStartFrame};
    for (const auto& o : kOrder)
        if ((lights & o.bit) != 0)
            m_cycle.insert(m_cycle.end(), 3, o.light);
    // In the first cycle only, cutAfter shortens it: cutAfter 3 turns the 7 frames above into
    // {start, 1,1}.
    if (m_cyclesSent == 0 && m_scene.head.cutAfter != 0 && m_cycle.size() > m_scene.head.cutAfter)
        m_cycle.resize(m_scene.head.cutAfter);
    m_cyclePosition = 0;
    Log("cycle of " + std::to_string(m_cycle.size()) + " frames");
}

void CameraSimulator::DrawBars(video::FrameSize size, std::vector<uint8_t>& frame) const
{
    // Vertical bars in the buffer's columns of a 2048-column frame (a
    // narrower frame scales them): green 768-1023, blue 1280-1535, red
    // 1536-1791, black 1792-2047; grey elsewhere. Bars off by n levels move
    // each channel n levels towards grey.
    const int off = static_cast<int>(m_scene.head.barsOff);
    // A full channel of 255 drops to 255-off and a zero channel rises to off, both held within
    // 0..255. For example, off 10 gives 245 and 10.
    auto level = [off](int full) { return static_cast<uint8_t>(full == 0 ? std::min(off, 255) : std::max(255 - off, 0)); };
    frame.assign(static_cast<size_t>(size.width) * size.height * 3, 128);
    std::vector<uint8_t> row(static_cast<size_t>(size.width) * 3, 128);
    for (uint32_t x = 0; x < size.width; ++x) {
        // Maps the column onto 2048 columns in 64 bits. At width 1024, x 384 gives c 768, so green
        // starts there.
        const uint32_t c = static_cast<uint32_t>(uint64_t{x} * 2048 / size.width);
        int bgr[3];
        if (c >= 768 && c < 1024)
            bgr[0] = 0, bgr[1] = 255, bgr[2] = 0;
        else if (c >= 1280 && c < 1536)
            bgr[0] = 255, bgr[1] = 0, bgr[2] = 0;
        else if (c >= 1536 && c < 1792)
            bgr[0] = 0, bgr[1] = 0, bgr[2] = 255;
        else if (c >= 1792)
            bgr[0] = 0, bgr[1] = 0, bgr[2] = 0;
        else
            continue;
        for (int k = 0; k < 3; ++k)
            row[x * 3 + k] = level(bgr[k]);
    }
    // One row is built, then copied to every row of the frame.
    for (uint32_t y = 0; y < size.height; ++y)
        std::copy(row.begin(), row.end(), frame.begin() + static_cast<long>(y) * static_cast<long>(row.size()));
}

void CameraSimulator::OnFrameSize(video::FrameSize size)
{
    // A new size starts a run of black frames.
    m_blackLeft = kBlackFrames;
    Log("size " + std::to_string(size.width) + "x" + std::to_string(size.height));
}

void CameraSimulator::OnStreaming(bool on)
{
    Log(on ? "streaming on" : "streaming off");
}

video::VideoStatus CameraSimulator::OnGetProperty(video::PropertySet set, int32_t property, int32_t& value,
                                                  int32_t& flags)
{
    if (!KnownProperty(set, property))
        return video::kVideoNotSupported;
    const auto it = m_properties.find({static_cast<int>(set), property});
    // An unset property reads as 0 with the auto flag.
    value = it == m_properties.end() ? 0 : it->second.first;
    flags = it == m_properties.end() ? video::kPropertyAuto : it->second.second;
    return video::kVideoOk;
}

video::VideoStatus CameraSimulator::OnSetProperty(video::PropertySet set, int32_t property, int32_t value,
                                                  int32_t flags)
{
    // Only known properties with the auto or manual flag are stored, and each change starts a run
    // of black frames.
    if (!KnownProperty(set, property) || (flags != video::kPropertyAuto && flags != video::kPropertyManual))
        return video::kVideoNotSupported;
    m_properties[{static_cast<int>(set), property}] = {value, flags};
    m_blackLeft = kBlackFrames;
    return video::kVideoOk;
}

video::VideoStatus CameraSimulator::OnGetMakerProperty(uint32_t number, uint32_t& value)
{
    // Under m_lock, as VideoNvram reads the same NVRAM from another thread.
    std::lock_guard<std::mutex> g(m_lock);
    return m_videoNvram.Property(number, value) ? video::kVideoOk : video::kVideoNotSupported;
}

video::VideoStatus CameraSimulator::OnSetMakerProperty(uint32_t number, uint32_t value)
{
    // Property 0 is the command register (sounder and lamps): obeyed, not
    // stored.
    if (number == 0) {
        char text[48];
        // Logged as 8 hex digits.
        std::snprintf(text, sizeof text, "command %08X", value);
        Log(text);
        return video::kVideoOk;
    }
    std::lock_guard<std::mutex> g(m_lock);
    return m_videoNvram.SetProperty(number, value) ? video::kVideoOk : video::kVideoNotSupported;
}

} // namespace camsim
