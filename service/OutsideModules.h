// The outside modules the service drives when they are present in the program
// directory: the boarding-gate-reader module ("tusbbgr.DLL", else
// "tusbbgr64.DLL") and the AEA print module ("docketry.DLL"). Their exports,
// looked up by name at each use; a missing export is skipped. Texts are
// zero-terminated and owned by the caller for the call; every result is a
// 32-bit integer.
#pragma once

#include <cstdint>

extern "C" {
// Starts the module's readers; the argument is an empty text.
typedef int32_t (*RunBGRFunction)(const char* arguments);
// Stops them; 0 is a failure.
typedef int32_t (*StopBGRFunction)(void);
// Lets go of the readers' devices (power resume).
typedef int32_t (*DisconnectBGRFunction)(void);
// Non-zero once a reader of the module has gone away.
typedef int32_t (*HasABGRStoppedFunction)(void);
// Non-zero when the HID interface with this device path is one of the
// module's readers.
typedef int32_t (*IsBGRSFunction)(const char* devicePath);
// Hands the module that interface, open: the descriptor becomes the module's.
typedef int32_t (*AttachBGRFunction)(const char* devicePath, int32_t deviceDescriptor);
// Starts the print module's printers; the argument is an empty text.
typedef int32_t (*RunPrintersFunction)(const char* arguments);
}
