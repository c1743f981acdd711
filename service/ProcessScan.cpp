/*
 * Reduces the caller's text to its compared form once, then walks the process list. Each process's
 * image path, converted through the same WindowsImagePath call, counts only when it equals that
 * form exactly.
 */
#include "ProcessScan.h"

#include <cctype>
#include <string_view>

namespace {

// Upper bound handed to EnumProcesses; processes beyond it are never compared.
constexpr size_t kMaxProcesses = 1024;

constexpr std::string_view kDeleted = " (deleted)";

// The text as the scans compare it; empty when it matches nothing.
std::string ScanText(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    std::string t = text.substr(begin, end - begin);
    if (t.size() <= 3)
        return {};
    // Only a letter followed by ':' counts as a drive; "C:/Tools/App" becomes "/Tools/App" before
    // conversion.
    if (std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':')
        t.erase(0, 2);
    t = platform::process::WindowsImagePath(t);
    // The leading backslash makes a relative text compare against the tail form of a full path
    // only when it equals it.
    if (t.empty() || t[0] != '\\')
        t.insert(t.begin(), '\\');
    return t;
}

bool Matches(pid_t pid, const std::string& scanText)
{
    std::string path = platform::process::ProcessImagePath(pid);
    if (path.empty())
        return false;
    // The suffix is stripped only when the path is longer than it, so a path that is just "
    // (deleted)" is compared as it stands.
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    return platform::process::WindowsImagePath(path) == scanText;
}

} // namespace

int CountProcessesByImageName(const std::string& text)
{
    // An empty form returns 0 without enumerating processes.
    const std::string t = ScanText(text);
    if (t.empty())
        return 0;
    int count = 0;
    for (pid_t pid : platform::process::EnumProcesses(kMaxProcesses))
        if (Matches(pid, t))
            ++count;
    return count;
}

platform::process::Process OpenProcessByImageName(const std::string& text)
{
    platform::process::Process process;
    const std::string t = ScanText(text);
    if (t.empty())
        return process;
    for (pid_t pid : platform::process::EnumProcesses(kMaxProcesses)) {
        uint32_t error = 0;
        // A match that cannot be opened is skipped and the scan goes on to the next one.
        if (Matches(pid, t) && platform::process::Process::Open(pid, process, error))
            break;
    }
    return process;
}
