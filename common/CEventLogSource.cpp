/*
 * Wraps an event-log source handle. Register replaces any held source, Report sends entries under
 * the name of the process's effective user, and Deregister releases the handle; the other report
 * calls funnel into Report.
 */
#include "CEventLogSource.h"

#include <cstdio>
#include <pwd.h>
#include <unistd.h>
#include <vector>

bool CEventLogSource::Register(const char* server, const char* sourceName)
{
    Deregister();
    m_handle = platform::evlog::RegisterEventSource(server, sourceName, &m_lastError);
    return m_handle != 0;
}

std::string CEventLogSource::CurrentUserName()
{
    // getpwuid_r writes the name strings into this 16384-byte buffer. A lookup failure or a
    // missing entry gives an empty name.
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return {};
    std::string name = found->pw_name;
    if (name.size() > 256)
        name.resize(256);
    return name;
}

bool CEventLogSource::Report(uint16_t type, uint16_t category, uint32_t eventId, const char* userSid,
                             uint16_t stringCount, uint32_t dataSize, const char* const* strings, const void* data)
{
    const std::string user = CurrentUserName();
    std::vector<std::string> texts;
    // A null `strings` array gives no texts whatever stringCount says. Null entries become empty
    // strings.
    for (uint16_t i = 0; i < stringCount && strings != nullptr; ++i)
        texts.emplace_back(strings[i] != nullptr ? strings[i] : "");
    // The looked-up user name wins; `userSid` is used only when the name is empty.
    return platform::evlog::ReportEvent(m_handle, type, category, eventId, user.empty() ? userSid : user.c_str(),
                                        texts, data, dataSize, &m_lastError);
}

bool CEventLogSource::ReportText(uint16_t type, uint32_t eventId, const char* text)
{
    const char* strings[] = {text != nullptr ? text : ""};
    return Report(type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

bool CEventLogSource::ReportNumber(uint16_t type, uint32_t eventId, int number)
{
    // 16 bytes hold any 32-bit int in decimal, such as "-2147483648" (11 characters plus NUL).
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", number);
    return ReportText(type, eventId, buf);
}

bool CEventLogSource::Deregister()
{
    // Returns true with nothing held, so calling it twice, or from the destructor after a
    // Deregister, is harmless.
    if (m_handle == 0)
        return true;
    const bool ok = platform::evlog::DeregisterEventSource(m_handle);
    // The handle is cleared even when deregistering fails.
    m_handle = 0;
    return ok;
}
