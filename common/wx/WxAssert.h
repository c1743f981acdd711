// What the dialog views do with a failed wxWidgets assertion: a line on
// standard error, never the framework's modal assert box (which would stop a
// program nobody watches, or a test on a virtual display).
#pragma once

namespace tarselwx {

// Sends every wx assertion of the process to standard error as
// "<program>: wx assertion failed at FILE:LINE in FUNC(): COND (MESSAGE)".
void LogAssertions(const char* program);

} // namespace tarselwx
