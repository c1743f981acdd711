// What the simulator programs (hidsim, camsim) share around their models:
// the stop flag that SIGTERM and SIGINT set, and their log file.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace hidsim {

// Makes SIGTERM and SIGINT set the flag StopRequested gives, and ignores
// SIGPIPE (a host that goes away is no reason to end).
void StopOnSignals();
const std::atomic<bool>& StopRequested();

using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The log opened for appending; a null file for an empty path. False when
// the file cannot be opened.
bool OpenLog(const std::string& path, LogFile& out);

} // namespace hidsim
