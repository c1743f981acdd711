// The files and sockets the virtual buses (HID in run/vhid/, video in
// run/vvideo/) share: a device is a descriptor file N.desc, written whole by
// rename, and a Unix seqpacket socket N beside it; the host holds the
// descriptor's flock while it has the device open.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <sys/un.h>
#include <utility>
#include <vector>

namespace platform::hid::bus {

constexpr size_t kMaxDescriptorText = 4096;
constexpr size_t kMaxStringLength = 126;

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `end`, at least 0.
int Remaining(SteadyClock::time_point end);

// poll() on one descriptor, resumed after signals until the time runs out.
int PollOne(int fd, short events, uint32_t timeoutMs, short& revents);

bool FillAddress(const std::string& path, sockaddr_un& addr);

// A descriptor string: at most kMaxStringLength characters, none below 0x20.
bool ValidText(const std::string& s);

// An unsigned number of at most 10 characters in `base`, at most `max`.
bool ParseNumber(const std::string& text, int base, uint32_t max, uint32_t& out);

// Walks a descriptor text's "key=value" lines (lines without '=' are
// skipped), giving each to `take`. False for a text longer than
// kMaxDescriptorText or as soon as `take` refuses a line.
bool ParseKeyValues(const std::string& text,
                    const std::function<bool(const std::string& key, const std::string& value)>& take);

// A seqpacket socket bound to `path` (a stale one replaced) and
// listening, non-blocking; -1 on failure.
int ListenOn(const std::string& path);

// Reads what is left of a file of at most kMaxDescriptorText bytes; false
// on a read error or a longer file.
bool ReadSmallFile(int fd, std::string& text);

// Writes `text` to `path` whole: a temporary file renamed over it, mode 0600.
bool WriteFileByRename(const std::string& path, const std::string& text);

// The devices in `dir`: instance and descriptor text of every N.desc
// (N from 1 to maxInstance) whose socket N is there, by instance.
std::vector<std::pair<uint32_t, std::string>> ListDevices(const std::string& dir, uint32_t maxInstance);

// What opening a device found: 0, or the Win32 code (2 not there, 5 access
// denied, 32 held by another opener, 31 any other failure).
// On success `lockFd` holds the descriptor's flock, `sock` is connected and
// `descText` holds the descriptor read through the locked file.
uint32_t ConnectDevice(const std::string& socketPath, int& lockFd, int& sock, std::string& descText);

} // namespace platform::hid::bus
