// The debugger output: diagnostic texts that a developer may watch. They go to
// standard error when TARSEL_DEBUG_OUTPUT is set to a non-empty value other
// than "0", and nowhere otherwise.
#pragma once

#include <string_view>

namespace platform {

void OutputDebugText(std::string_view text);
bool DebugOutputEnabled();

} // namespace platform
