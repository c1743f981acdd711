// The camera's frame callback: every frame the camera streams arrives here on
// the camera's streaming thread. Only the newest frame is kept (an older one
// is freed when a newer arrives), so a slow consumer never backs the camera
// up. In rapid mode the frames of one illumination cycle, from its start frame
// on, are also collected in order for rapid capture.
//
// One lock guards both frame lists. Buffers are copied before it is taken and
// freed by whoever removes the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class CSampleGrabberCB {
public:
    struct FrameRecord {
        std::unique_ptr<uint8_t[]> data;
        size_t length = 0;
        uint32_t sequence = 0;
        double frameTime = 0;  // seconds since the previous rapid frame (rapid frames only)
    };
    using Record = std::unique_ptr<FrameRecord>;

    // Tells whether a frame (the camera's buffer) is the start frame of an
    // illumination cycle; rapid capture sets it with the frames of one cycle.
    using StartFrameTest = std::function<bool(const uint8_t* data, size_t length)>;

    // The frame arrived: keeps it as the newest and, in rapid mode, collects
    // it. Returns 0.
    int BufferCB(double sampleTime, const uint8_t* buffer, size_t length);

    // Removes and gives the newest frame (null: none came since the last take).
    Record TakeNewest();
    void EmptyNewest();

    // Rapid capture's side.
    void SetRapidCapture(StartFrameTest isStartFrame, int frameLimit);
    // Collects the next cycle of frameLimit frames, from its start frame on.
    void CollectCycle(int frameLimit);
    // Collection off and the collected frames freed, at once: late frames of
    // a cycle never begin the next.
    void EndCycle();
    void SetRapidMode(bool on);
    bool GetRapidMode();
    bool RapidFinished();
    bool RapidEmpty();
    Record TakeRapid();  // the oldest collected frame
    void EmptyRapid();

private:
    // Under the lock: collection off and the collected frames moved to
    // `old`, which the caller frees after the lock.
    void ForgetCycle(std::list<Record>& old);

    std::mutex m_lock;
    uint32_t m_sequence = 0;
    Record m_newest;
    std::list<Record> m_rapid;
    StartFrameTest m_isStartFrame;
    int m_frameLimit = 0;
    bool m_rapidMode = false;
    bool m_rapidFinished = false;
    bool m_rapidStarted = false;
    int m_rapidCount = 0;
};
