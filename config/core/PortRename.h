// The rules every page follows for the COM names of the virtual ports it
// configures: names compare in their canonical form ("com6" is COM6), and a
// picked name replaces the stored one only when the virtual port carrying the
// stored name could be renamed.
#pragma once

#include "PageContext.h"

#include <string>

namespace PortRename {

// A COM name in its canonical form ("com6" gives "COM6"); any other name as
// it stands.
std::string PortKey(const std::string& name);
bool SamePort(const std::string& a, const std::string& b);

// Renames the virtual port carrying `stored` to `picked` and gives the name
// the page keeps: `picked` when the port was renamed (or no name was picked,
// or it is the same port), else `stored`. An empty stored name ("Unable to
// apply PortName change - please re-initialise.") and a stored port in use
// ("Port in use cannot reassign...") are shown and keep the stored name; the
// rename itself releases the stored name in the COM-name database and claims
// the new one.
std::string Apply(PageContext& context, const std::string& stored, const std::string& picked);

inline constexpr const char* kEmptyNameText = "Unable to apply PortName change - please re-initialise.";
inline constexpr const char* kPortInUseText = "Port in use cannot reassign...";
inline constexpr const char* kPortInUseCaption = "Tarsel Serial Ports";

} // namespace PortRename
