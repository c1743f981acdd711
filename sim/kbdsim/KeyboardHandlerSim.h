// The keyboard-handler stand-in: serves the keyboard-handler pipe, takes one
// 1280-byte record per connection and records it as one line:
//   <class name> TAB <window name> TAB <data as hex>
// Bytes below 0x20, 0x7F and above, and '\' in the names are written \xNN.
#pragma once

#include "pipe/NamedPipe.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace kbdsim {

// One record as its line (without the line end).
std::string RecordLine(const std::string& className, const std::string& windowName, const std::string& data);

// Takes clients of the open server until `stop` is set, appending a line per
// record to `out` (flushed at once). A connection that closes before a whole
// record came is recorded as "INCOMPLETE <n>".
void Serve(platform::NamedPipeServer& server, std::FILE* out, const std::atomic<bool>& stop);

} // namespace kbdsim
