// Report lengths from a HID report descriptor, as the HID class driver works
// them out: for each kind (input, output, feature) the largest report, plus
// the report id byte, which is counted even when the device numbers none.
#pragma once

#include "hid/Hid.h"

#include <cstddef>
#include <cstdint>

namespace platform::hid {

// Parses the descriptor into `caps` (lengths, top-level usage, whether reports
// are numbered). False for a descriptor that is cut off, nests too deep or
// sizes a report beyond 65535 bytes; `caps` is then left alone.
bool ParseReportDescriptor(const uint8_t* data, size_t size, Caps& caps);

} // namespace platform::hid
