#include "Log.h"

#include <cstdarg>
#include <cstdio>

namespace {

const char* SkipLeadingBreaks(const char* text)
{
    for (int i = 0; i < 5 && (*text == '\r' || *text == '\n'); ++i)
        ++text;
    return text;
}

int PrintStamped(unsigned level, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

int PrintStamped(unsigned level, const char* format, va_list args)
{
    char text[CLogFile::kTextBufferSize];
    if (vsnprintf(text, sizeof text, format, args) < 0)
        return 0;
    return TheLogFile().WriteStamped(level, "%s", SkipLeadingBreaks(text));
}

} // namespace

CLogFile& TheLogFile()
{
    // Built on first use and never destroyed: a thread that was abandoned at
    // shutdown may still write while static objects are being torn down.
    // Every write goes straight to the file, so nothing is lost at exit.
    static CLogFile* const log = new CLogFile;
    return *log;
}

int LogPrint(unsigned level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = PrintStamped(level, format, args);
    va_end(args);
    return n;
}

int LogPrintDefault(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = PrintStamped(1, format, args);
    va_end(args);
    return n;
}

int LogPrintContinue(unsigned level, const char* format, ...)
{
    char text[CLogFile::kTextBufferSize];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    return TheLogFile().Write(level, "%s", text);
}

int LogTraceData(unsigned level, const char* direction, const char* source, const void* data,
                 size_t length)
{
    return TheLogFile().WriteTrace(level, direction, source, data, length);
}

std::string LogFormatData(unsigned levelBits, const void* data, size_t length)
{
    return TheLogFile().HexDump(levelBits, data, length);
}

std::string LogGetVersionText()
{
    return TheLogFile().GetVersionText();
}
