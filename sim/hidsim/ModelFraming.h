// Pieces the reader models share: reports that carry a count before their
// bytes, and the host-ready reports of the maker's readers.
#pragma once

#include "DeviceModel.h"

namespace hidsim {

// The data in reports of `reportLength` bytes: `lead` (report id first), a
// count byte of at most `maxCount`, that many bytes, zeros.
std::vector<Bytes> FrameCounted(const Bytes& data, size_t reportLength, const Bytes& lead, size_t maxCount);

// The reports as the device's answer on interface `index`.
std::vector<std::pair<size_t, Bytes>> AnswersOn(size_t index, std::vector<Bytes> reports);

// A host-ready report: byte 1 is 0x80 (ready, state 1) or 0x00 (not ready,
// state 0) and every byte after it is zero. The report id is the caller's.
bool IsHostReadyReport(const Bytes& report, int& state);

} // namespace hidsim
