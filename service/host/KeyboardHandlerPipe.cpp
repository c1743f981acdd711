#include "KeyboardHandlerPipe.h"

#include "Clock.h"
#include "Log.h"
#include "pipe/NamedPipe.h"

namespace keyboardpipe {

namespace {

// The whole record goes in one write; a peer that takes none of it within
// this time counts as a failed write.
constexpr uint32_t kWriteTimeoutMs = 2000;

} // namespace

SendResult Send(const KeyboardHandlerRecord& record, const char* pipeName)
{
    platform::NamedPipe pipe;
    const platform::PipeStatus status = platform::NamedPipe::Connect(pipeName, kWaitForPipeMs, pipe);
    if (status == platform::kPipeNotFound || status == platform::kPipeBusy || status == platform::kPipeTimeout) {
        LogPrintContinue(1, "; Pipe Not Available \"%s\" - Error %X", kLoggedPipeName, status);
        return SendResult::kNotAvailable;
    }
    if (status != platform::kPipeOk)
        return SendResult::kOpenFailed;

    const platform::PipeStatus written = pipe.Write(record.Bytes().data(), record.Bytes().size(), kWriteTimeoutMs);
    if (written != platform::kPipeOk) {
        LogPrintContinue(1, "; transfer error %X ", written);
        return SendResult::kWriteFailed;
    }
    platform::SleepMs(kAfterWriteMs);
    pipe.Close();
    return SendResult::kSent;
}

} // namespace keyboardpipe
