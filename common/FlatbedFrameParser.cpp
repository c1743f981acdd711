/*
 * Implements the four-state receive parser. Push moves from Waiting to Header on STX, checks the
 * header's length against m_maxBody, collects the body into m_frame and judges the trailer byte.
 * The completed frame stays in m_frame until the next accepted header replaces its kind and body.
 */
#include "FlatbedFrameParser.h"

void FlatbedFrameParser::Reset()
{
    m_state = State::Waiting;
    m_fill = 0;
    m_length = 0;
}

FlatbedFrameParser::Result FlatbedFrameParser::Push(uint8_t byte)
{
    switch (m_state) {
    case State::Waiting:
        if (byte == kFlatbedStx) {
            m_state = State::Header;
            m_fill = 0;
        }
        return Result::Pending;

    case State::Header: {
        m_header[m_fill++] = byte;
        if (m_fill < sizeof m_header)
            return Result::Pending;
        // The length sits in header bytes 4 to 7; it is checked before reserve, so a value such as
        // -1 or 1000000 never sizes the buffer.
        const int32_t length = ReadFlatbedInt32(m_header + 4);
        if (length < 0 || length > m_maxBody) {
            Reset();
            return Result::BadLength;
        }
        m_frame.kind = ReadFlatbedInt32(m_header);
        m_frame.body.clear();
        m_length = static_cast<size_t>(length);
        m_fill = 0;
        // A zero-length frame skips Body, so the very next byte is the trailer: STX, 8 header
        // bytes and ETX make a whole 10-byte frame.
        if (m_length == 0) {
            m_state = State::Trailer;
        } else {
            m_frame.body.reserve(m_length);
            m_state = State::Body;
        }
        return Result::Pending;
    }

    case State::Body:
        m_frame.body.push_back(byte);
        if (m_frame.body.size() == m_length)
            m_state = State::Trailer;
        return Result::Pending;

    case State::Trailer:
        // Reset runs before the verdict, so either outcome leaves the parser waiting for STX,
        // while m_frame is kept on success for GetFrame.
        Reset();
        if (byte != kFlatbedEtx) {
            m_frame.body.clear();
            return Result::NoEtx;
        }
        return Result::Frame;
    }
    return Result::Pending;
}
