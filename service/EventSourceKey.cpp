/*
 * Registers and removes an event-log source under the Application event-log key of the
 * local-machine hive. Registering creates the source's subkey with its message file and supported
 * types. Removing deletes that subkey's tree. Both keep the Application key's Sources multi-string
 * list in step through the read and write helpers.
 */
#include "EventSourceKey.h"

#include <algorithm>

using namespace platform::reg;

namespace {
constexpr const char* kApplicationKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
}

bool ReadMultiString(const Key& key, const char* valueName, std::vector<std::string>& strings)
{
    KeyInfo info;
    if (key.QueryInfo(info) != kSuccess)
        return false;
    // The buffer is sized to the longest value the key reports, so any of its values fits.
    std::vector<uint8_t> buf(info.maxValueLen);
    uint32_t type = 0;
    uint32_t size = static_cast<uint32_t>(buf.size());
    // A value of any type other than a multi-string counts as a failure, just like a failed read.
    if (key.QueryValue(valueName, &type, buf.data(), &size) != kSuccess || type != kRegMultiSz)
        return false;
    // Only what was read counts, whether or not it ends with its zeros.
    strings = SplitMultiString(buf.data(), std::min<size_t>(size, buf.size()));
    return true;
}

bool WriteMultiString(const Key& key, const char* valueName, const std::vector<std::string>& strings)
{
    const std::vector<uint8_t> data = JoinMultiString(strings);
    return key.SetValue(valueName, kRegMultiSz, data.data(), static_cast<uint32_t>(data.size())) == kSuccess;
}

bool RegisterEventSourceKey(const char* sourceName, const char* messageFile, uint32_t typesSupported)
{
    Key application;
    if (Key::Open(Hive::LocalMachine, kApplicationKey, kKeyRead | kKeyCreateSubKey | kKeySetValue, application) !=
        kSuccess)
        return false;
    Key source;
    if (application.CreateSubKey(sourceName, kKeyAllAccess, source) != kSuccess)
        return false;
    // The result reflects only these two values; a failed update of the Sources list does not
    // change it.
    const bool ok = source.SetString("EventMessageFile", messageFile) == kSuccess &&
                    source.SetDword("TypesSupported", typesSupported) == kSuccess;
    std::vector<std::string> sources;
    // The name is added only when Sources could be read and lacks it, so a missing Sources value
    // is not created and no name is listed twice.
    if (ReadMultiString(application, "Sources", sources) &&
        std::find(sources.begin(), sources.end(), std::string(sourceName)) == sources.end()) {
        sources.emplace_back(sourceName);
        WriteMultiString(application, "Sources", sources);
    }
    return ok;
}

bool RemoveEventSourceKey(const char* sourceName)
{
    Key application;
    if (Key::Open(Hive::LocalMachine, kApplicationKey, kKeyAllAccess, application) != kSuccess)
        return false;
    const bool deleted = application.DeleteTree(sourceName) == kSuccess;
    std::vector<std::string> sources;
    // The list is pruned even when deleting the subkey failed, but the result still reports that
    // deletion.
    if (ReadMultiString(application, "Sources", sources)) {
        const auto it = std::find(sources.begin(), sources.end(), std::string(sourceName));
        if (it != sources.end()) {
            sources.erase(it);
            WriteMultiString(application, "Sources", sources);
        }
    }
    return deleted;
}
