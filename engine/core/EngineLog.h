// The engine's log: one plain-text file, DOCUVANE.LOG in the machine root's
// log directory, off until OpenLogFile opens it. There are no levels: a line is
// written while the file is open and dropped otherwise. Every call flushes, so
// a line survives a crash of the host. At most 511 characters a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// <root>/log/DOCUVANE.LOG
std::string EngineLogPath();

// Opens the file when it is closed (created when missing, kept when append is
// set, emptied otherwise), then moves to its end; a second call while open
// only moves to the end. A failure leaves the file closed, unreported.
void OpenLogFile(const std::string& path, bool append);

// Closes the file (the engine's teardown; tests).
void CloseLogFile();
bool IsLogFileOpen();

// With withTimestamp non-zero, the text begins with
// "\n%02d/%02d/%04d @ %02d:%02d:%02d:%03d " of the local time, so it starts a
// line of its own; without, it continues the current line.
void LogMessage(int withTimestamp, const char* format, ...) __attribute__((format(printf, 2, 3)));

// LogMessage with a time stamp; the text also goes to the debugger output,
// whether the file is open or not.
void LogDebugMessage(int ignored, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "GetLastError reports <the system's text for code>"; nothing for code 0.
void LogErrorText(uint32_t code);
// The same for the calling thread's last error (errno), also when it is 0.
void LogLastError();

// "<name><<label>>: " stamped, then "%02X " for each byte on the same line.
void LogHexDump(const char* label, const char* name, const void* data, int length);
