// The bridge program: with the argument "pipe" (after an optional '-' or '/',
// in any case, only its first four characters compared) it serves the flatbed
// pipe until the close flag is set; otherwise it shows its test dialog, from
// the dialog's module in the program directory.
#pragma once

#include <string>
#include <vector>

// True when an argument after the program name selects pipe mode.
bool ParseBridgeCommandLine(const std::vector<std::string>& args);

class CDocuvaneInterfaceApp {
public:
    static constexpr int kMainLoopSleepMs = 200;
    static constexpr int kCloseDelayMs = 100;
    // The test dialog cannot be shown: no display, or its module is missing.
    static constexpr int kNoDialogExitCode = 1;
    static constexpr const char* kNoDisplayText =
        "DocuvaneInterface: no display for the test dialog (use /pipe)";

    // Runs the program; false when it is to end (always, as the framework's
    // application does).
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance() const { return m_exitCode; }

private:
    int RunTestDialog(const std::vector<std::string>& args);

    int m_exitCode = 0;
};
