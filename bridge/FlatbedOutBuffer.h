// The framed bytes waiting to be written to one pipe client: appended at the
// end, removed from the front as they are written.
//
// The buffer keeps 1024 bytes in the ordinary case. A frame that does not fit
// behind the bytes still waiting first drops every waiting frame that has not
// begun to go out; the tail of a frame already partly written is kept, so the
// client's parser never sees half a frame. A frame larger than the buffer is
// still taken whole: the buffer grows to hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class FlatbedOutBuffer {
public:
    static constexpr size_t kCapacity = 1024;

    // Frames the body and appends it. False, with nothing changed, when the
    // body is longer than the pipe's frame bound.
    bool Append(int32_t kind, const uint8_t* data, size_t length);

    // Removes `count` written bytes from the front; a count of at least the
    // bytes held empties the buffer.
    void DropSent(size_t count);

    void Clear();
    const uint8_t* Data() const { return m_data.data(); }
    size_t Used() const { return m_data.size(); }
    // Frames not yet wholly written, the partly written one included.
    size_t Frames() const { return m_frames.size(); }

private:
    std::vector<uint8_t> m_data;
    std::deque<size_t> m_frames; // whole size of each frame held, oldest first
    size_t m_sentOfFront = 0;    // bytes of the oldest frame already written
};
