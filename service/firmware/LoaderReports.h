// The boot loader's byte stream in HID reports. Out: report id 0x00, then
// 0x80 | n, then n bytes, zeros to the end of the output report. In: the
// report id, a byte whose low 7 bits count the data bytes, the data, padding
// to the end of the input report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loader {

constexpr uint8_t kReportId = 0x00;
constexpr uint8_t kCountFlag = 0x80;
constexpr size_t kMaxCount = 0x7F;  // what the 7-bit count can say

// The loader's commands, each sent in a report of its own.
constexpr uint8_t kReportVersion = 0xE5;
constexpr uint8_t kRunApplication = 0xE7;

// The most bytes one output report carries: the report less its first two
// bytes, and never more than the count can say. 0 when the report is too
// short to carry any.
size_t MaxPiece(uint16_t outputReportLength);

// The output reports (each outputReportLength bytes) that carry the data in
// order; empty when the data is empty or the report cannot carry a byte.
std::vector<std::vector<uint8_t>> FrameOutput(const uint8_t* data, size_t length, uint16_t outputReportLength);

} // namespace loader

// Walks the queued bytes of input reports one by one and tells the data bytes
// from the report ids, count bytes and padding. The position runs from 0 (the
// report id) to input report length - 1 and then starts again.
class CReportDeframer {
public:
    // Takes one byte; true when it is a data byte. An input report length of
    // 0 makes every byte a report id.
    bool Take(uint8_t byte, uint16_t inputReportLength);
    uint16_t Position() const { return m_position; }
    void Reset();

private:
    uint16_t m_position = 0;
    uint8_t m_left = 0;
};
