/*
 * Chooses between serving the flatbed pipe and showing the test dialog, then runs the chosen mode
 * to its end. In pipe mode InitInstance owns the CDataPipe on its stack, polls its close flag
 * every 200 ms, and closes the pipe itself once the flag is set. The test dialog is reached only
 * through a module loaded at run time, and only when a display variable is set. Each failure on
 * that path prints one line to stderr and yields exit code 1.
 */
#include "CDocuvaneInterfaceApp.h"

#include "CDataPipe.h"
#include "Clock.h"
#include "DocuvaneInterfaceDlgModule.h"
#include "module/Module.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

bool ParseBridgeCommandLine(const std::vector<std::string>& args)
{
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '/'))
            arg.erase(0, 1);
        for (char& c : arg)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the first four characters after lowercasing are compared, so "/PipeServer" matches
        // while "pip" does not; args[0] (the program name) is never checked.
        if (arg.compare(0, 4, "pipe") == 0)
            return true;
    }
    return false;
}

bool CDocuvaneInterfaceApp::InitInstance(const std::vector<std::string>& args)
{
    if (!ParseBridgeCommandLine(args)) {
        m_exitCode = RunTestDialog(args);
        return false;
    }

    CDataPipe pipe;
    std::string pipeName;
    // CreatePipe fills pipeName; a failure gives exit code -1, while a normal close leaves
    // m_exitCode at 0.
    if (!pipe.CreatePipe(pipeName)) {
        m_exitCode = -1;
        return false;
    }
    // After a watchdog expiry the threads are gone but the close flag stays
    // clear: the process then idles here until the service ends it.
    while (!pipe.IsClosing())
        platform::SleepMs(kMainLoopSleepMs);
    platform::SleepMs(kCloseDelayMs);
    pipe.ClosePipe();
    return false;
}

namespace {

bool HasDisplay()
{
    // Either variable counts, but only when it is set and non-empty.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return true;
    }
    return false;
}

} // namespace

int CDocuvaneInterfaceApp::RunTestDialog(const std::vector<std::string>& args)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        return kNoDialogExitCode;
    }
    // The module stays loaded until the process ends: the GUI libraries it
    // brings keep state of their own until then.
    static auto* module = new platform::Module;
    if (!module->Load(kDocuvaneInterfaceDlgModule)) {
        std::fprintf(stderr, "DocuvaneInterface: the test dialog cannot be loaded: %s\n",
                     module->LastErrorText().c_str());
        return kNoDialogExitCode;
    }
    const auto run = module->Function<DocuvaneInterfaceDlgRunFn>(kDocuvaneInterfaceDlgRunExport);
    if (run == nullptr) {
        std::fprintf(stderr, "DocuvaneInterface: the test dialog cannot be loaded: %s is missing\n",
                     kDocuvaneInterfaceDlgRunExport);
        return kNoDialogExitCode;
    }
    // The strings are copied so that data() gives writable char pointers that live through the
    // call; an empty list gets a program name so argc is at least 1, and argv ends with a null
    // pointer as a C main expects.
    std::vector<std::string> argStore(args);
    if (argStore.empty())
        argStore.emplace_back("DocuvaneInterface");
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The dialog's own no-display result maps to the same exit code as a missing display; any
    // other result counts as success.
    if (run(static_cast<int>(argStore.size()), argv.data()) == kDocuvaneInterfaceDlgNoDisplay) {
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        return kNoDialogExitCode;
    }
    return 0;
}
