// The setup's reboot marker: a file that the boot-time rename list deletes at
// the next start, so the setup can tell whether the machine has restarted.
//
// The list (PendingFileRenameOperations under the Session Manager key,
// REG_MULTI_SZ) is shared by every program: pairs of a source and a target, an
// empty target meaning delete, ended by an empty source. Our pair is added
// once, others' pairs are kept, and on failure only ours is taken away.
// Nothing on this platform runs the list at boot.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace RebootMarker {

using RenamePair = std::pair<std::string, std::string>;

// The pairs of a list value; a last source without its target gets an empty
// one.
std::vector<RenamePair> ParsePairs(const std::vector<uint8_t>& data);
std::vector<uint8_t> JoinPairs(const std::vector<RenamePair>& pairs);

// The marker in `folder`: the list's entry "\??\<folder>/qelsetuptestreboot.delme"
// is added (the Session Manager key must exist), then the file is created or
// opened (never through a symbolic link); when it cannot be, the entry is
// taken away again. True when both are in place.
bool Set(const std::string& folder);

} // namespace RebootMarker
