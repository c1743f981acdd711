// Process scans of the service: processes whose image path, in the form the
// system compares (upper-cased, '\' separators), is the whole text, as a
// path compare on the original platform is: case-insensitive, and a program
// whose file was replaced while it ran (" (deleted)" after its path) still
// counts. A longer or shorter path that merely holds the text
// (".../DocuvaneInterface.old", ".../old/DocuvaneInterface") is another program.
// The text is trimmed of white space, loses a drive prefix ("C:"), has '/'
// taken as '\', is upper-cased and gains a leading '\' when it has none; a
// text of 3 characters or less matches nothing. At most 1024 processes are
// looked at.
#pragma once

#include "process/Process.h"

#include <string>

// The number of matching processes, the caller's own included.
int CountProcessesByImageName(const std::string& text);

// A handle to the first matching process; an invalid handle when none.
platform::process::Process OpenProcessByImageName(const std::string& text);
