/*
 * Starts and ends the wxWidgets framework for programs that have their own main. TarselApp is the
 * application object the framework creates, and its OnInit does nothing. StartWindowSystem
 * initialises the framework and then installs the assertion logging and any signal handler;
 * EndWindowSystem tears the framework down.
 */
#include "WxProgram.h"

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/string.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

class TarselApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

std::string g_program; // set once, before the first window

void LogAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "%s: wx assertion failed at %s:%d in %s(): %s (%s)\n", g_program.c_str(),
                 file.utf8_str().data(), line, func.utf8_str().data(), cond.utf8_str().data(),
                 msg.utf8_str().data());
    std::fflush(stderr);
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(TarselApp);

namespace tarselwx {

bool StartWindowSystem(int& argc, char** argv, const char* program, void (*onSignal)(int))
{
    // The handlers are installed only after wxEntryStart succeeds, because the signal handlers go
    // through wxTheApp.
    if (!wxEntryStart(argc, argv))
        return false;
    LogAssertions(program);
    if (onSignal != nullptr) {
        wxTheApp->SetSignalHandler(SIGTERM, onSignal);
        wxTheApp->SetSignalHandler(SIGINT, onSignal);
    }
    return true;
}

void EndWindowSystem() { wxEntryCleanup(); }

void LogAssertions(const char* program)
{
    g_program = program;
    wxSetAssertHandler(LogAssertion);
}

} // namespace tarselwx
