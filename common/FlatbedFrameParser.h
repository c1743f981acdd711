// The service's receive parser for the bridge's frames, fed with every byte
// read from the pipe:
//   waiting  - bytes other than STX are skipped; STX starts a header;
//   header   - 8 bytes: kind and body length;
//   body     - that many bytes, whatever their values;
//   trailer  - one byte that must be ETX, else the frame is dropped.
// A length outside 0..maxBody is refused at once and the parser waits for the
// next STX: lengths come from another process and are never trusted.
#pragma once

#include "FlatbedPipeFrame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct FlatbedFrame {
    int32_t kind = 0;
    std::vector<uint8_t> body;
};

class FlatbedFrameParser {
public:
    enum class Result {
        Pending,   // the byte was taken; no frame ended with it
        Frame,     // a whole frame ended with this ETX: see GetFrame
        NoEtx,     // the byte after the body was not ETX: the frame is dropped
        BadLength, // the header's length is negative or too long: dropped
    };

    explicit FlatbedFrameParser(int32_t maxBody = kFlatbedMaxBody) : m_maxBody(maxBody) {}

    Result Push(uint8_t byte);

    // The frame completed by the last Push that returned Frame.
    const FlatbedFrame& GetFrame() const { return m_frame; }
    FlatbedFrame TakeFrame() { return std::move(m_frame); }

    // Back to waiting for STX; a partial frame is forgotten.
    void Reset();

private:
    enum class State { Waiting, Header, Body, Trailer };

    int32_t m_maxBody;
    State m_state = State::Waiting;
    uint8_t m_header[8] = {};
    size_t m_fill = 0;     // header or body bytes held
    size_t m_length = 0;   // body length of the open frame
    FlatbedFrame m_frame;
};
