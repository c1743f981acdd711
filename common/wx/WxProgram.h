// The window system as the programs with dialogs start it: one framework
// application for every such program (and the GUI test binaries), wx
// assertions as lines on standard error, never the framework's modal assert
// box (which would stop a program nobody watches, or a test on a virtual
// display), and SIGTERM and SIGINT handed to the UI thread.
#pragma once

namespace tarselwx {

// Starts the framework on the display; false when there is none. `onSignal`
// (when given) runs on the UI thread, not in the signal's context, for
// SIGTERM and SIGINT.
bool StartWindowSystem(int& argc, char** argv, const char* program, void (*onSignal)(int));
void EndWindowSystem();

// Sends every wx assertion of the process to standard error as
// "<program>: wx assertion failed at FILE:LINE in FUNC(): COND (MESSAGE)".
void LogAssertions(const char* program);

} // namespace tarselwx
