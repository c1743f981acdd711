/*
 * Saves and restores part of the grey frame store through a heap buffer laid out row for row like
 * the store. It also reads a product id out of a device path and turns error codes into trimmed
 * system text.
 */
#include "EngineUtilities.h"
#include "HexDigit.h"

#include "FrameStores.h"

#include "debug/DebugOutput.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

uint8_t* SaveBuffer()
{
    // Zero-filled, sized by the full grey stride times 960 rows, and never freed.
    static uint8_t* buffer = new uint8_t[FrameStores::kGreyStride * kSavedGreyHeight]();
    return buffer;
}

void CopyGrey(uint8_t* to, const uint8_t* from)
{
    // Each row copies only its first 1280 bytes; the rest of the stride is left untouched.
    for (int row = 0; row < kSavedGreyHeight; ++row)
        std::memcpy(to + row * FrameStores::kGreyStride, from + row * FrameStores::kGreyStride, kSavedGreyWidth);
}

} // namespace

void saveGreyStore() { CopyGrey(SaveBuffer(), FrameStores::Instance().Grey()); }
void restoreGreyStore() { CopyGrey(FrameStores::Instance().Grey(), SaveBuffer()); }

int pidFromDevicePath(const std::string& path)
{
    const auto at = path.find("pid_");
    if (at == std::string::npos)
        return 0;
    int pid = 0;
    // Reads at most four characters and stops at the first non-hex one. Example:
    // "vid_1234&pid_0a2F&x" gives 0, A, 2, F, which is 0x0A2F = 2607. The match on "pid_" is
    // case-sensitive.
    for (size_t i = at + 4; i < path.size() && i < at + 8; ++i) {
        const int v = platform::HexDigit(path[i]);
        if (v < 0)
            break;
        pid = pid * 16 + v;
    }
    char text[32];
    std::snprintf(text, sizeof text, "PID = %X", pid);
    platform::OutputDebugText(text);
    return pid;
}

std::string windowsErrorText(uint32_t code)
{
    char buf[256];
    const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    std::string s(text ? text : "");
    // Text made only of line breaks and blanks, or no text at all, gives an empty string.
    const auto first = s.find_first_not_of("\r\n ");
    if (first == std::string::npos)
        return std::string();
    const auto last = s.find_last_not_of("\r\n ");
    // last is inclusive, hence the +1: "  abc\n" gives first 2 and last 4, so the length is 3.
    return s.substr(first, last - first + 1);
}
