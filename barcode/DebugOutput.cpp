#include "DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace barcodeDebug {

bool DebugOutputEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("TARSEL_BARCODE_DEBUG");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return enabled;
}

void DebugPrint(const char* format, ...)
{
    if (!DebugOutputEnabled())
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
}

} // namespace barcodeDebug
