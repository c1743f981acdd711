// Process scans of the service: processes whose image path, in the form the
// system compares (upper-cased, '\' separators), holds the text at a position
// after its first character. The text is trimmed of white space, loses a
// drive prefix ("C:") and is upper-cased; a text of 3 characters or less
// matches nothing. At most 1024 processes are looked at.
#pragma once

#include "process/Process.h"

#include <string>

// The number of matching processes, the caller's own included.
int CountProcessesByImageName(const std::string& text);

// A handle to the first matching process; an invalid handle when none.
platform::process::Process OpenProcessByImageName(const std::string& text);
