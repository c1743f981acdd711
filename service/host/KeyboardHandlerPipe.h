// The service's side of the keyboard-handler pipe: one connection per record,
// one write of the whole record.
#pragma once

#include "KeyboardHandlerRecord.h"

#include <cstdint>

namespace keyboardpipe {

// The pipe the keyboard-handler program serves, and the name the log gives it.
inline constexpr const char* kPipeName = "\\\\.\\pipe\\QEL_KEYBOARD_HANDLER";
inline constexpr const char* kLoggedPipeName = "\\\\.\\PIPE\\QEL_KEYBOARD_HANDLER";

// How long the service waits for the pipe, and after the write before closing.
inline constexpr uint32_t kWaitForPipeMs = 250;
inline constexpr uint32_t kAfterWriteMs = 100;

enum class SendResult { kSent, kNotAvailable, kOpenFailed, kWriteFailed };

// Waits up to 250 ms for the pipe, connects, writes the 1280 bytes in one
// blocking write, waits 100 ms and closes. Logs (continuation, level 1)
// "; transfer error %X " when the write fails and "; Pipe Not Available
// \"%s\" - Error %X" when the pipe did not become available; a failed open
// is not logged.
SendResult Send(const KeyboardHandlerRecord& record, const char* pipeName = kPipeName);

} // namespace keyboardpipe
