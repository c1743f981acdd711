/*
 * Writes diagnostic texts to standard error, one whole line at a time, when the environment switch
 * allows it.
 */
#include "DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

bool DebugOutputEnabled()
{
    const char* v = std::getenv("TARSEL_DEBUG_OUTPUT");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

void OutputDebugText(std::string_view text)
{
    // The variable is read on every call, so setting it takes effect at once.
    if (!DebugOutputEnabled())
        return;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace platform
