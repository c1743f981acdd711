// The bridge program: with the argument "pipe" (after an optional '-' or '/',
// in any case, only its first four characters compared) it serves the flatbed
// pipe until the close flag is set; otherwise it would show its test dialog.
#pragma once

#include <string>
#include <vector>

// True when an argument after the program name selects pipe mode.
bool ParseBridgeCommandLine(const std::vector<std::string>& args);

class CDocuvaneInterfaceApp {
public:
    static constexpr int kMainLoopSleepMs = 200;
    static constexpr int kCloseDelayMs = 100;
    // Started without "pipe": the test dialog is not part of this program yet.
    static constexpr int kNoDialogExitCode = 1;

    // Runs the program; false when it is to end (always, as the framework's
    // application does).
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance() const { return m_exitCode; }

private:
    int m_exitCode = 0;
};
