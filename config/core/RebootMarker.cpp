/*
 * Keeps the reboot marker's entry in the shared PendingFileRenameOperations list and creates the
 * marker file. ReadList and ParsePairs turn the REG_MULTI_SZ value into source and target pairs,
 * and WriteList and JoinPairs turn them back. Set adds our pair, creates the file, and on failure
 * writes the list again without our pair.
 */
#include "RebootMarker.h"

#include "SetupSettings.h"
#include "registry/Registry.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace reg = platform::reg;

namespace RebootMarker {

namespace {

// The string at `pos` up to its zero (or the end), and `pos` moved past it.
std::string Next(const std::vector<uint8_t>& data, size_t& pos)
{
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(pos);
    const auto end = std::find(begin, data.end(), uint8_t {0});
    std::string s(begin, end);
    // pos moves past the zero, or stays at the end when there is none. Called at the end, Next
    // gives an empty string, so "a\0" parses as the pair ("a", "").
    pos = static_cast<size_t>(end - data.begin()) + (end == data.end() ? 0 : 1);
    return s;
}

bool WriteList(const reg::Key& key, const std::vector<RenamePair>& pairs)
{
    // An empty list deletes the value rather than storing a lone terminator.
    if (pairs.empty())
        return key.DeleteValue(SetupSettings::kPendingFileRenameOperations) == reg::kSuccess;
    const std::vector<uint8_t> data = JoinPairs(pairs);
    return key.SetValue(SetupSettings::kPendingFileRenameOperations, reg::kRegMultiSz, data.data(),
                        static_cast<uint32_t>(data.size())) == reg::kSuccess;
}

std::vector<RenamePair> ReadList(const reg::Key& key)
{
    std::vector<uint8_t> data;
    uint32_t type = reg::kRegNone;
    if (key.GetBinary(SetupSettings::kPendingFileRenameOperations, data, &type) != reg::kSuccess ||
        type != reg::kRegMultiSz)
        return {};
    return ParsePairs(data);
}

} // namespace

std::vector<RenamePair> ParsePairs(const std::vector<uint8_t>& data)
{
    std::vector<RenamePair> pairs;
    size_t pos = 0;
    while (pos < data.size()) {
        std::string source = Next(data, pos);
        if (source.empty())
            break;
        std::string target = Next(data, pos);
        pairs.emplace_back(std::move(source), std::move(target));
    }
    return pairs;
}

std::vector<uint8_t> JoinPairs(const std::vector<RenamePair>& pairs)
{
    std::vector<uint8_t> data;
    for (const RenamePair& p : pairs) {
        data.insert(data.end(), p.first.begin(), p.first.end());
        data.push_back(0);
        data.insert(data.end(), p.second.begin(), p.second.end());
        data.push_back(0);
    }
    // This final zero is the empty source that ends the list: a single pair with an empty target
    // gives its source followed by three zeros.
    data.push_back(0);
    return data;
}

bool Set(const std::string& folder)
{
    reg::Key key;
    if (reg::Key::Open(reg::Hive::LocalMachine, SetupSettings::kSessionManagerKey, reg::kKeyAllAccess, key) !=
        reg::kSuccess)
        return false;
    const std::string file = folder + "/" + SetupSettings::kRebootMarkerName;
    const RenamePair ours {"\\??\\" + file, ""};
    std::vector<RenamePair> pairs = ReadList(key);
    if (std::find(pairs.begin(), pairs.end(), ours) == pairs.end()) {
        pairs.push_back(ours);
        if (!WriteList(key, pairs))
            return false;
    }
    // There is no O_TRUNC, so an existing marker keeps its contents, and O_NOFOLLOW refuses a
    // symbolic link at the path.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // The list is read again and every copy of our pair removed, leaving others' pairs in place.
    // The result of this write does not change the false return.
    pairs = ReadList(key);
    pairs.erase(std::remove(pairs.begin(), pairs.end(), ours), pairs.end());
    WriteList(key, pairs);
    return false;
}

} // namespace RebootMarker
