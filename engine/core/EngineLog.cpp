/*
 * Writes the engine log to one process-wide file descriptor guarded by one mutex. OpenLogFile and
 * CloseLogFile set or clear the descriptor. Each logging call formats into a fixed stack buffer,
 * then hands the text to Put, which drops it when no file is open. Writes go straight to the
 * descriptor through write(), with no user-space buffer.
 */
#include "EngineLog.h"

#include "EngineUtilities.h"

#include "LogFile.h"
#include "Root.h"
#include "debug/DebugOutput.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The formatting buffer holds 511 characters plus the terminator; vsnprintf cuts longer text to
// fit.
constexpr size_t kLineBuffer = 512;

// The one log file. The lock keeps a time stamp and its text together when
// several threads write at once.
struct EngineLogFile {
    std::mutex lock;
    int fd = -1;
};

EngineLogFile& File()
{
    // Never deleted, so no static destructor ever destroys the mutex under a thread that is still
    // logging.
    static EngineLogFile* file = new EngineLogFile; // usable by threads still running at unload
    return *file;
}

void WriteAll(int fd, const char* data, size_t length)
{
    // Loops because write() may take only part of the data; an interrupted call is retried, and
    // any other error silently drops the rest.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void Stamp(char* out, size_t size)
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    tm local {};
    localtime_r(&tv.tv_sec, &local);
    // tm_mon counts from 0 and tm_year from 1900, hence the adjustments. Microseconds divided by
    // 1000 give the 0 to 999 millisecond field. The stamp is 27 characters, well inside the
    // 64-byte prefix.
    std::snprintf(out, size, "\n%02d/%02d/%04d @ %02d:%02d:%02d:%03d ", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
}

void Put(int withTimestamp, const char* text)
{
    EngineLogFile& f = File();
    // The stamp and the text are written under one hold of the lock, so another thread's output
    // cannot fall between them. The descriptor is also tested under it, so a concurrent close
    // cannot pull it away mid-write.
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.fd < 0)
        return;
    if (withTimestamp) {
        char prefix[64];
        Stamp(prefix, sizeof prefix);
        WriteAll(f.fd, prefix, std::char_traits<char>::length(prefix));
    }
    WriteAll(f.fd, text, std::char_traits<char>::length(text));
}

} // namespace

std::string EngineLogPath() { return platform::LogDirectory() + "DOCUVANE.LOG"; }

void OpenLogFile(const std::string& path, bool append)
{
    EngineLogFile& f = File();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.fd < 0) {
        // Never through a link, never anything but a regular file.
        const int fd = platform::OpenLogFileForWriting(path, false, !append, 0640);
        if (fd < 0)
            return;
        struct stat st {};
        // A file kept from before may carry other permission bits. Only its owner may change them,
        // so the mode is forced to 0640 only when the effective user owns the file.
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != 0640)
            fchmod(fd, 0640);
        f.fd = fd;
    }
    // Runs on every call, including the repeated call that opens nothing, so new writes always
    // follow whatever the file already holds.
    lseek(f.fd, 0, SEEK_END);
}

void CloseLogFile()
{
    EngineLogFile& f = File();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.fd >= 0)
        ::close(f.fd);
    f.fd = -1;
}

bool IsLogFileOpen()
{
    EngineLogFile& f = File();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.fd >= 0;
}

void LogMessage(int withTimestamp, const char* format, ...)
{
    char text[kLineBuffer];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns a negative value only on a formatting error; truncation still yields text,
    // which is written cut.
    if (n < 0)
        return;
    Put(withTimestamp, text);
}

void LogDebugMessage(int, const char* format, ...)
{
    char text[kLineBuffer];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    // Always stamped whatever the first argument says; the debugger copy is sent even when Put
    // dropped the line.
    Put(1, text);
    platform::OutputDebugText(text);
}

void LogErrorText(uint32_t code)
{
    if (code == 0)
        return;
    LogMessage(1, "GetLastError reports %s", windowsErrorText(code).c_str());
}

void LogLastError()
{
    // errno is read first, before any later call can overwrite it.
    const int code = errno;
    LogMessage(1, "GetLastError reports %s", windowsErrorText(static_cast<uint32_t>(code)).c_str());
}

void LogHexDump(const char* label, const char* name, const void* data, int length)
{
    LogMessage(1, "%s<%s>: ", name ? name : "", label ? label : "");
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A null data pointer logs only the header; each byte continues the header's line without a
    // stamp.
    for (int i = 0; bytes != nullptr && i < length; ++i)
        LogMessage(0, "%02X ", bytes[i]);
}
