// Rapid capture on heads whose firmware cycles the lights itself. After
// {3, 25, 0, 0} the head streams one cycle at 2048 x 1536: a start frame of
// vertical colour bars, then three frames per wanted light, colour first, then
// infrared, then ultraviolet. The third frame of each light is its document
// image.
//
// Every command goes to the head only when it answered the capability query
// {2, 10, 0, 0}. Commands are four bytes {command, sub-command, a, b}; the
// sender gives 1 when the head took one.
#pragma once

#include "CCamera.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CRapidCapture {
public:
    using SendCommand = std::function<int(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b)>;

    static constexpr int kMaxFrames = 10;      // a start frame and three frames for each of three lights
    static constexpr uint32_t kFrameWidth = 2048;
    static constexpr uint32_t kFrameHeight = 1536;
    static constexpr size_t kFrameBytes = size_t{kFrameWidth} * kFrameHeight * 3;

    // Illumination codes of the cycle's positions.
    enum Code { kNone = 0, kColour = 3, kInfrared = 6, kUltraviolet = 9 };
    // Light bits of the illumination set {3, 24, mask, 0}.
    enum Mask : uint8_t { kMaskUltraviolet = 2, kMaskColour = 4, kMaskInfrared = 8 };

    struct Cycle {
        int codes[kMaxFrames] = {};  // illumination code of each position
        int frames = 1;              // frames of one cycle, the start frame included
        uint8_t mask = 0;            // the lights for {3, 24}
    };

    // One light's settings as the camera keeps them.
    using Illumination = CCamera::Illumination;
    static constexpr int kIlluminationRecords = CCamera::kIlluminationRecords;  // 0 infrared, 1 colour, 2 ultraviolet, 3 red

    // {register, value}: sent as {2, register, value high, value low}.
    struct RegisterWrite {
        uint8_t reg;
        uint16_t value;
        bool operator==(const RegisterWrite&) const = default;
    };

    // Sends the capability query; a head that takes it is capable and is put
    // in rapid mode {3, 17, 1, 0}.
    explicit CRapidCapture(SendCommand send);

    int IsCapable() const { return m_capable ? 1 : 0; }

    // The cycle for the wished lights: colour at position 3, then infrared,
    // then ultraviolet, three positions apart.
    static Cycle BuildCycle(bool ir, bool colour, bool uv);
    // The cycle of one image type (0 infrared, 1 colour, 2 ultraviolet); false
    // for any other type, which has no cycle.
    static bool SingleCycle(int imageType, Cycle& cycle);

    // The colour-bar test of a frame of kFrameWidth columns, 3 bytes a pixel:
    // 1 a start frame, 2 not. A frame shorter than kFrameBytes is never one.
    static int IsStartFrame(const uint8_t* frame, size_t length);

    // The head's register values for a camera type from its four light
    // records. Types 4, 5 and 6 have factors of their own, others 1.0.
    static std::vector<RegisterWrite> TypeRegisters(int cameraType, const Illumination (&records)[kIlluminationRecords]);

    // Programs the registers of the type and sends the illumination set of
    // the wished lights.
    void ConfigureForType(int cameraType, const Illumination (&records)[kIlluminationRecords], bool ir, bool colour,
                          bool uv);
    // Builds the cycle of the wished lights and sends {3, 24, mask, 0}.
    void LoadIlluminationSet(bool ir, bool colour, bool uv);
    // {3, 17, value, 0}.
    void SetRapidMode(uint8_t value);
    // One image type's cycle and its illumination set; false (nothing sent)
    // for a type without one.
    bool SelectSingle(int imageType);

    // The engine's side of a cycle. Each hook may be empty.
    struct CycleHooks {
        std::function<void()> startCycle;                  // before the first frame is taken
        std::function<void(int imageType)> deliver;        // a light's third frame is in the frame stores
        std::function<void(int sequence, double interval)> rapidImage;  // every frame taken, in the colour store
        std::function<void()> endCycle;                    // after the last frame
    };
    // NextFrame's results.
    enum Taken { kNoFrame = 0, kSkipped = 2, kLightFrame = 3, kOtherFrame = 4 };

    // One cycle of the lights sent last, on a camera at kFrameWidth x
    // kFrameHeight: asks the head for it, waits up to kCycleWaitMs for the
    // camera to collect it and takes what came, frame by frame, into the
    // frame stores. A light's third frame is delivered as its image (type 0
    // infrared, 1 colour, 2 ultraviolet); every frame taken goes to the rapid
    // image hook. Nothing without a light in the cycle. A drop is reported to
    // the head.
    void CaptureCycle(CCamera& camera, const CycleHooks& hooks);
    static constexpr uint32_t kCycleWaitMs = 2000;

    // The next collected frame into the frame stores at the current position.
    int NextFrame(CCamera& camera);
    // The frame number and interval of the frame taken at a position in this
    // cycle (-1 and 0 when none was).
    int FrameNumber(int position) const { return m_numbers[position]; }
    double FrameInterval(int position) const { return m_intervals[position]; }
    // The image type of a cycle code, -1 for none.
    static int ImageTypeOf(int code);

    // The drop test of the frame at a position, with the seconds since the
    // frame before it: logs a drop and remembers it for the cycle.
    bool DropTest(int position, double interval);
    static bool IsDrop(int position, double interval);
    bool Dropped() const { return m_dropped; }
    void ClearDrop() { m_dropped = false; }

    // The cycle of the lights sent last (the host's thread and the runner's
    // both set it).
    Cycle GetCycle() const
    {
        std::lock_guard<std::mutex> g(m_cycleLock);
        return m_cycle;
    }

private:
    int Send(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b);

    void StoreFrame(CCamera& camera, const CSampleGrabberCB::FrameRecord& record, bool grey);

    SendCommand m_send;
    bool m_capable = false;
    // The cycle being taken (runner thread only).
    Cycle m_taking;
    int m_position = 0;
    int m_greyPosition = 3;
    int m_numbers[kMaxFrames] = {};
    double m_intervals[kMaxFrames] = {};
    bool m_dropped = false;
    mutable std::mutex m_cycleLock;  // guards m_cycle
    Cycle m_cycle;
};
