// The machine's event log. A program registers a source by name, reports
// entries under it and deregisters it. Each entry goes to syslog and is
// appended as one line to the machine root's eventlog.log:
//
//   2026-12-13 14:30:05<TAB>Information<TAB>0x40000002<TAB>SOURCE<TAB>USER<TAB>TEXT
//
// The text comes from the process's message table (the program registers it
// at start): the entry's message with %1, %2, ... replaced by the insertion
// strings and its closing CR LF dropped. An id missing from the table gives a
// text that says so and lists the insertion strings. Control characters of the
// text are written as blanks, so one entry is always one line.
//
// The user is the account name the reporter gives (the stand-in for a SID), or
// "N/A" when it gives none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::evlog {

// Entry types, with their Windows values.
constexpr uint16_t kSuccess = 0x0000;
constexpr uint16_t kError = 0x0001;
constexpr uint16_t kWarning = 0x0002;
constexpr uint16_t kInformation = 0x0004;
constexpr uint16_t kAuditSuccess = 0x0008;
constexpr uint16_t kAuditFailure = 0x0010;

// A source handle: an id in a process-wide table, 0 for none.
using EventSourceHandle = uint32_t;

struct MessageEntry {
    uint32_t id;
    const char* text; // with %1..%9 insertion marks, ending with CR LF
};

// Makes `entries` the process's message table; the caller keeps it alive.
// A null table (or count 0) removes it.
void SetMessageTable(const MessageEntry* entries, size_t count);

// The message of `id` with its insertion strings filled in, CR LF kept; empty
// when the table has no such id.
std::string FormatMessageText(uint32_t id, const std::vector<std::string>& strings);

// The source on the local machine (server null, empty, "." or "localhost");
// 0 with *error set (1722, the remote server is unavailable) for any other
// server, or 87 for an empty source name.
EventSourceHandle RegisterEventSource(const char* server, const char* sourceName, uint32_t* error = nullptr);

// Writes one entry. `user` is the reporter's account name (null: none).
// `data` is accepted for the caller's sake and not written. False (with *error)
// for a handle that is not registered (6) or an entry that cannot be appended.
bool ReportEvent(EventSourceHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                 const char* user, const std::vector<std::string>& strings, const void* data,
                 size_t dataSize, uint32_t* error = nullptr);

bool DeregisterEventSource(EventSourceHandle source);

// "Information", "Error", ... for a type.
const char* TypeName(uint16_t type);

} // namespace platform::evlog
