/*
 * Keeps the camera's latest frame and, in rapid mode, collects one illumination cycle of frames
 * for rapid capture. BufferCB runs on the streaming thread: it copies the frame outside the lock,
 * then under the lock swaps it in as the newest and adds the rapid copy to the list. The
 * consumer's calls take or free records under the same lock. Collection begins at the first frame
 * the start-frame test accepts and ends on the frame after the limit is reached.
 */
#include "CSampleGrabberCB.h"

#include "EngineTiming.h"

#include <cstring>

namespace {

constexpr int kRapidStopwatch = 20;  // the time between two rapid frames

// Allocates the data array even for a length of 0, so a record's data is never null.
CSampleGrabberCB::Record Copy(const uint8_t* buffer, size_t length)
{
    auto record = std::make_unique<CSampleGrabberCB::FrameRecord>();
    record->data = std::make_unique<uint8_t[]>(length);
    if (length != 0)
        std::memcpy(record->data.get(), buffer, length);
    record->length = length;
    return record;
}

} // namespace

int CSampleGrabberCB::BufferCB(double, const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr)
        return 0;
    Record newest = Copy(buffer, length);
    Record rapid;
    bool rapidMode;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each streamed frame gets the next global sequence number; the rapid copy is given its
        // index within the cycle instead.
        newest->sequence = m_sequence++;
        rapidMode = m_rapidMode;
    }
    // Rapid mode is read once here so the second copy and its timing run outside the lock; the
    // mode is checked again below in case it was turned off meanwhile.
    if (rapidMode) {
        rapid = Copy(buffer, length);
        // The stopwatch is stopped and restarted on every rapid-mode frame, including frames
        // before the start frame, so the first collected frame's time runs from the frame just
        // before it.
        StopwatchStop(kRapidStopwatch);
        rapid->frameTime = StopwatchElapsed(kRapidStopwatch, 0);
        StopwatchStart(kRapidStopwatch);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_newest = std::move(newest);  // the older frame is freed
    if (!rapid || !m_rapidMode)
        return 0;
    // Frames before an accepted start frame are dropped; with no test set, collection never
    // begins.
    if (!m_rapidStarted && m_isStartFrame && m_isStartFrame(rapid->data.get(), rapid->length))
        m_rapidStarted = true;
    if (!m_rapidStarted)
        return 0;
    // With a limit of 3, the start frame and the next two get sequences 0 to 2; the fourth frame
    // is dropped and marks the cycle finished, turning rapid mode off and resetting for the next
    // cycle.
    if (m_rapidCount < m_frameLimit) {
        m_rapidFinished = false;
        rapid->sequence = static_cast<uint32_t>(m_rapidCount++);
        m_rapid.push_back(std::move(rapid));
    } else {
        m_rapidFinished = true;
        m_rapidMode = false;
        m_rapidStarted = false;
        m_rapidCount = 0;
    }
    return 0;
}

CSampleGrabberCB::Record CSampleGrabberCB::TakeNewest()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::move(m_newest);
}

void CSampleGrabberCB::EmptyNewest()
{
    Record old = TakeNewest();
}

void CSampleGrabberCB::SetRapidCapture(StartFrameTest isStartFrame, int frameLimit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_isStartFrame = std::move(isStartFrame);
    m_frameLimit = frameLimit;
}

void CSampleGrabberCB::CollectCycle(int frameLimit)
{
    // Declared before the guard, so the old frames are freed after the lock is released and the
    // streaming thread does not wait on those frees.
    std::list<Record> old;
    std::lock_guard<std::mutex> guard(m_lock);
    ForgetCycle(old);
    m_frameLimit = frameLimit;
    m_rapidMode = true;
}

void CSampleGrabberCB::EndCycle()
{
    std::list<Record> old;
    std::lock_guard<std::mutex> guard(m_lock);
    ForgetCycle(old);
}

void CSampleGrabberCB::ForgetCycle(std::list<Record>& old)
{
    old.swap(m_rapid);
    m_rapidMode = false;
    m_rapidStarted = false;
    m_rapidFinished = false;
    m_rapidCount = 0;
}

void CSampleGrabberCB::SetRapidMode(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rapidMode = on;
}

bool CSampleGrabberCB::GetRapidMode()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rapidMode;
}

bool CSampleGrabberCB::RapidFinished()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rapidFinished;
}

bool CSampleGrabberCB::RapidEmpty()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rapid.empty();
}

CSampleGrabberCB::Record CSampleGrabberCB::TakeRapid()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_rapid.empty())
        return nullptr;
    Record r = std::move(m_rapid.front());
    m_rapid.pop_front();
    return r;
}

void CSampleGrabberCB::EmptyRapid()
{
    std::list<Record> old;
    std::lock_guard<std::mutex> guard(m_lock);
    old.swap(m_rapid);
}
