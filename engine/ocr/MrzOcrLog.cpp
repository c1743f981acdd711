/*
 * Formats trace lines and passes each to the single sink set; until a sink is set, calls return
 * before formatting anything.
 */
#include "MrzOcrLog.h"

#include <cstdarg>
#include <cstdio>

namespace {
MrzOcrLogSink g_sink = nullptr;
}

void setMrzOcrLogSink(MrzOcrLogSink sink)
{
    g_sink = sink;
}

void MrzOcrLog(int withTimestamp, const char* format, ...)
{
    if (g_sink == nullptr)
        return;
    // Output longer than 511 characters is cut here, since vsnprintf truncates to the buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_sink(withTimestamp, line);
}
