// Random bytes for Basic Access Control (RND.IFD, K.IFD): the kernel's
// generator unless a test injects its own source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace epassport {

// Fills the buffer; false when no random bytes could be had.
using RandomSource = std::function<bool(uint8_t* out, size_t length)>;

// getrandom(2), retried on interruption.
bool SystemRandom(uint8_t* out, size_t length);

} // namespace epassport
