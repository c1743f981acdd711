#include "DebugOutput.h"

#include "debug/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace barcodeDebug {

void DebugPrint(const char* format, ...)
{
    if (!platform::DebugOutputEnabled())
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n >= 0)
        platform::OutputDebugText(line);
}

} // namespace barcodeDebug
