/*
 * Routes every failed wxWidgets assertion to one line on standard error, prefixed with the program
 * name that LogAssertions stores before it installs the handler. Each line is flushed at once.
 */
#include "WxAssert.h"

#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>
#include <string>

namespace tarselwx {

namespace {

std::string g_program; // set once, before the first window

void LogAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "%s: wx assertion failed at %s:%d in %s(): %s (%s)\n", g_program.c_str(),
                 file.utf8_str().data(), line, func.utf8_str().data(), cond.utf8_str().data(),
                 msg.utf8_str().data());
    std::fflush(stderr);
}

} // namespace

void LogAssertions(const char* program)
{
    g_program = program;
    wxSetAssertHandler(LogAssertion);
}

} // namespace tarselwx
