// An event-log source, deregistered when the object goes. Entries carry the
// name of the user who runs the process, the stand-in for that user's SID.
#pragma once

#include "eventlog/EventLog.h"

#include <cstdint>
#include <string>

class CEventLogSource {
public:
    CEventLogSource() = default;
    ~CEventLogSource() { Deregister(); }
    CEventLogSource(const CEventLogSource&) = delete;
    CEventLogSource& operator=(const CEventLogSource&) = delete;

    // Deregisters a held source, then registers `sourceName` on `server`
    // (null: this machine).
    bool Register(const char* server, const char* sourceName);
    // Reports an entry. The user is the account that runs the process; when
    // its name cannot be found the given one (`userSid`, may be null) is used.
    bool Report(uint16_t type, uint16_t category, uint32_t eventId, const char* userSid, uint16_t stringCount,
                uint32_t dataSize, const char* const* strings, const void* data);
    // Report with category 0, one string and no data.
    bool ReportText(uint16_t type, uint32_t eventId, const char* text);
    // ReportText with the number in decimal.
    bool ReportNumber(uint16_t type, uint32_t eventId, int number);
    bool Deregister();

    bool IsRegistered() const { return m_handle != 0; }
    uint32_t LastError() const { return m_lastError; }

    // The name of the user who runs the process (up to 256 characters), empty
    // when it cannot be found.
    static std::string CurrentUserName();

private:
    platform::evlog::EventSourceHandle m_handle = 0;
    uint32_t m_lastError = 0;
};
