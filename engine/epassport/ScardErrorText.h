// The texts of the smart-card resource manager's result codes, as the chip
// reader logs them.
#pragma once

#include <string>

namespace epassport {

// "OK" for 0, the manager's text for a known code, otherwise
// "Function returned 0x%X error code.".
std::string ScardErrorText(long code);

} // namespace epassport
