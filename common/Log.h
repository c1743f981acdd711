// Front ends of the service's log: every part of the service writes through
// these to the one process-wide CLogFile, which CTrevalo::Start sets up.
// Before set-up every write is dropped (result 0).
#pragma once

#include "CLogFile.h"

#include <cstddef>
#include <string>

// The process-wide log object, built on first use.
CLogFile& TheLogFile();

// A stamped line at the level (up to 8191 characters of text; up to five
// leading CR or LF characters are dropped).
int LogPrint(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// LogPrint at level 1.
int LogPrintDefault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text without a stamp, continuing the current line.
int LogPrintContinue(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A stamped "source<direction>" line with the hex dump of the data.
int LogTraceData(unsigned level, const char* direction, const char* source, const void* data,
                 size_t length);

// The hex dump of the data, for the caller's own line; no level test.
std::string LogFormatData(unsigned levelBits, const void* data, size_t length);

// "<BetaText> v<InstallVersion>", as read when the log object was built.
std::string LogGetVersionText();
