/*
 * Keeps the process's message table and its registered source names behind one mutex, and turns
 * each reported event into one log line. ReportEvent looks up the source name and builds the text
 * from the message table through Fill, or falls back to a text naming the id. It then flattens the
 * text with OneLine and puts time, type, id, source and user in front. The line goes to syslog and
 * is appended to the event log file through AppendLine. SetMessageTable has to come before the
 * reports whose texts it holds.
 */
#include "EventLog.h"

#include "LogFile.h"
#include "Root.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

namespace platform::evlog {

namespace {

constexpr size_t kMaxTextLength = 31839; // the longest text one entry carries

std::mutex g_lock; // guards the table pointer and the source table
const MessageEntry* g_table = nullptr;
size_t g_tableCount = 0;
// Maps a handle to its source name; a handle stays valid until DeregisterEventSource erases it.
std::map<EventSourceHandle, std::string> g_sources;
EventSourceHandle g_nextHandle = 1;

bool IsLocal(const char* server)
{
    if (server == nullptr)
        return true;
    const std::string s(server);
    // The comparison is exact: "LOCALHOST" or the host's own name counts as remote.
    return s.empty() || s == "." || s == "localhost";
}

std::string Fill(const char* text, const std::vector<std::string>& strings)
{
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // %% becomes a single '%'.
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // One or two digits name a string. With two strings, "%2 before %1" gives "b before a",
        // while %3 is past the end and is copied as written: first the '%', then its digits on the
        // next passes.
        if (p[1] >= '1' && p[1] <= '9') {
            size_t n = static_cast<size_t>(p[1] - '0');
            const char* q = p + 2;
            if (*q >= '0' && *q <= '9') {
                n = n * 10 + static_cast<size_t>(*q - '0');
                ++q;
            }
            if (n <= strings.size()) {
                out += strings[n - 1];
                p = q - 1;
                continue;
            }
        }
        out += '%';
    }
    return out;
}

int SyslogPriority(uint16_t type)
{
    switch (type) {
    case kError: return LOG_ERR;
    case kWarning: return LOG_WARNING;
    case kAuditFailure: return LOG_NOTICE;
    default: return LOG_INFO;
    }
}

// The text as it goes into the line: CR LF at its end dropped, every other
// control character a blank, cut at the longest text an entry carries.
std::string OneLine(std::string text)
{
    // Trailing CR and LF go first, so the message table's CR LF adds no blanks; the cut then
    // applies to the text itself.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    // Bytes of 0x80 and above pass unchanged, since the test is made on the unsigned value.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return text;
}

bool AppendLine(const std::string& line)
{
    // Never through a link, never anything but a regular file.
    const int fd = OpenLogFileForWriting(EventLogPath(), true, false, 0640);
    if (fd < 0)
        return false;
    // Other processes append to the same file: the lock keeps lines whole.
    flock(fd, LOCK_EX);
    size_t done = 0;
    bool ok = true;
    // write may take only part of the line. The loop resumes at done, retries after EINTR, and
    // treats 0 or any other error as failure.
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    flock(fd, LOCK_UN);
    close(fd);
    return ok;
}

} // namespace

void SetMessageTable(const MessageEntry* entries, size_t count)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // A null pointer and a zero count both leave no table, so FormatMessageText then finds
    // nothing.
    g_table = count != 0 ? entries : nullptr;
    g_tableCount = entries != nullptr ? count : 0;
}

std::string FormatMessageText(uint32_t id, const std::vector<std::string>& strings)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // The first entry with the id wins; an entry with a null text is passed over.
    for (size_t i = 0; i < g_tableCount; ++i)
        if (g_table[i].id == id && g_table[i].text != nullptr)
            return Fill(g_table[i].text, strings);
    return {};
}

const char* TypeName(uint16_t type)
{
    switch (type) {
    case kSuccess: return "Success";
    case kError: return "Error";
    case kWarning: return "Warning";
    case kInformation: return "Information";
    case kAuditSuccess: return "Audit Success";
    case kAuditFailure: return "Audit Failure";
    default: return "Unknown";
    }
}

EventSourceHandle RegisterEventSource(const char* server, const char* sourceName, uint32_t* error)
{
    if (!IsLocal(server)) {
        if (error != nullptr)
            *error = 1722;
        return 0;
    }
    if (sourceName == nullptr || *sourceName == '\0') {
        if (error != nullptr)
            *error = 87;
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    // Handles count up from 1. After a wrap past the top, 0 is skipped so that it keeps meaning no
    // handle.
    EventSourceHandle h = g_nextHandle++;
    if (h == 0)
        h = g_nextHandle++;
    // Several handles may carry the same name; each one is a separate registration.
    g_sources[h] = sourceName;
    if (error != nullptr)
        *error = 0;
    return h;
}

bool DeregisterEventSource(EventSourceHandle source)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_sources.erase(source) != 0;
}

bool ReportEvent(EventSourceHandle source, uint16_t type, uint16_t /*category*/, uint32_t eventId,
                 const char* user, const std::vector<std::string>& strings, const void* /*data*/,
                 size_t /*dataSize*/, uint32_t* error)
{
    std::string sourceName;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        const auto it = g_sources.find(source);
        if (it == g_sources.end()) {
            if (error != nullptr)
                *error = 6;
            return false;
        }
        sourceName = it->second;
    }
    // Called after the lock scope has closed, because FormatMessageText takes the same
    // non-recursive mutex itself.
    std::string text = FormatMessageText(eventId, strings);
    if (text.empty()) {
        char head[128];
        std::snprintf(head, sizeof head, "The description for Event ID 0x%08X from source ", eventId);
        // Example from the tests: id 0x77 with the strings "5" and "x" ends with "... from source
        // Tarsel Serial Ports cannot be found. The following information was included with the
        // event: 5 x".
        text = head + sourceName + " cannot be found. The following information was included with the event:";
        for (const std::string& s : strings)
            text += " " + s;
    }
    text = OneLine(text);

    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", eventId);
    // The user and the source go through OneLine too, so a tab or a line break in them cannot add
    // a field or a line.
    const std::string userName = user != nullptr && *user != '\0' ? OneLine(user) : "N/A";
    const std::string line = std::string(stamp) + "\t" + TypeName(type) + "\t" + id + "\t" +
                             OneLine(sourceName) + "\t" + userName + "\t" + text + "\n";

    // syslog is told before the file append, so it has the entry even when appending fails.
    syslog(SyslogPriority(type), "%s: %s (%s, %s)", OneLine(sourceName).c_str(), text.c_str(), id,
           userName.c_str());
    if (!AppendLine(line)) {
        if (error != nullptr)
            *error = 29; // ERROR_WRITE_FAULT
        return false;
    }
    if (error != nullptr)
        *error = 0;
    return true;
}

} // namespace platform::evlog
