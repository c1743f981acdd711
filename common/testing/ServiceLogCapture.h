// Tests that read what the service logs: switch the service's log on in the
// current (temporary) root, set it up as the service does, and read it back.
#pragma once

#include "Log.h"
#include "Root.h"
#include "registry/Registry.h"

#include <fstream>
#include <sstream>
#include <string>

namespace common::testing {

// Writes "Log Enabled" (and "Log Level") and runs the log's set-up with the
// service's key, title and base name. Returns false when the key cannot be made.
inline bool SetUpServiceLog(uint32_t enabled, uint32_t level = 1, uint32_t append = 1)
{
    namespace reg = platform::reg;
    reg::Key key;
    if (reg::Key::Create(reg::Hive::LocalMachine, CLogFile::kServiceSettingsKey, reg::kKeyAllAccess, key) !=
            reg::kSuccess ||
        key.SetDword("Log Enabled", enabled) != reg::kSuccess || key.SetDword("Log Level", level) != reg::kSuccess)
        return false;
    key.Close();
    TheLogFile().Setup(CLogFile::kServiceSettingsKey, "TREVALO (ATB)", "TREVALO", append);
    return true;
}

// The whole of the service's current log file.
inline std::string ServiceLogText()
{
    std::ifstream in(platform::LogDirectory() + "TREVALO.LOG", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// How often `what` stands in `text`.
inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace common::testing
