// Small helpers several parts of the engine share.
#pragma once

#include <cstdint>
#include <string>

// The region of the grey store that barcode decoding borrows: the top-left
// 1280 x 960, copied out to a save buffer of the same layout and back.
constexpr int kSavedGreyWidth = 1280;
constexpr int kSavedGreyHeight = 960;
void saveGreyStore();
void restoreGreyStore();

// The product id after "pid_" in a device path: up to four hexadecimal digits
// of either case, within the text; 0 when there is no "pid_". The result goes
// to the debugger output as "PID = %X".
int pidFromDevicePath(const std::string& path);

// The system's text for an error code, trimmed of line breaks and blanks.
std::string windowsErrorText(uint32_t code);
