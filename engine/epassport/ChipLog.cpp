/*
 * Formats each line with vsnprintf into a 512-byte buffer, so longer lines are cut to 511
 * characters, then hands it to the hook; with no hook nothing is formatted.
 */
#include "ChipLog.h"

#include <cstdarg>
#include <cstdio>

namespace epassport {

void ChipLog::Emit(ChipLogKind kind, const char* format, va_list args)
{
    if (!m_hook)
        return;
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    m_hook(kind, line);
}

void ChipLog::Message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(ChipLogKind::Message, format, args);
    va_end(args);
}

void ChipLog::Debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(ChipLogKind::Debug, format, args);
    va_end(args);
}

} // namespace epassport
