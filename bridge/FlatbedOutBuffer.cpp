/*
 * Holds the framed bytes for one pipe client next to a queue of frame sizes, so that drops on
 * overflow and partial writes always line up with frame boundaries. Append frames a body onto the
 * byte vector and records its whole size. DropSent removes written bytes from the front and walks
 * the sizes forward. Clear resets the bytes, the sizes and the partial count together.
 */
#include "FlatbedOutBuffer.h"

#include "FlatbedPipeFrame.h"

#include <algorithm>

bool FlatbedOutBuffer::Append(int32_t kind, const uint8_t* data, size_t length)
{
    if (length > static_cast<size_t>(kFlatbedMaxBody))
        return false;
    const size_t frameSize = length + kFlatbedFrameOverhead;
    // An empty buffer takes any frame, so a frame bigger than kCapacity still goes in whole.
    if (!m_data.empty() && m_data.size() + frameSize > kCapacity) {
        // Drop the frames not yet begun; keep the rest of one partly written.
        const size_t keep = m_sentOfFront > 0 ? m_frames.front() - m_sentOfFront : 0;
        // For example, a 100-byte front frame with 40 bytes sent leaves keep = 60. Its size of 100
        // and m_sentOfFront of 40 stay as they are.
        m_data.resize(keep);
        if (keep > 0)
            m_frames.resize(1);
        else
            m_frames.clear();
        if (keep == 0)
            m_sentOfFront = 0;
    }
    if (!AppendFlatbedFrame(m_data, kind, data, length))
        return false;
    m_frames.push_back(frameSize);
    return true;
}

void FlatbedOutBuffer::DropSent(size_t count)
{
    if (count == 0)
        return;
    if (count >= m_data.size()) {
        Clear();
        return;
    }
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(count));
    // For example, with sizes {30, 50}, m_sentOfFront 10 and count 40, the front frame takes 20
    // and is popped, and the next frame takes 20, leaving m_sentOfFront at 20.
    while (count > 0 && !m_frames.empty()) {
        const size_t take = std::min(count, m_frames.front() - m_sentOfFront);
        m_sentOfFront += take;
        count -= take;
        if (m_sentOfFront == m_frames.front()) {
            m_frames.pop_front();
            m_sentOfFront = 0;
        }
    }
}

void FlatbedOutBuffer::Clear()
{
    m_data.clear();
    m_frames.clear();
    m_sentOfFront = 0;
}
