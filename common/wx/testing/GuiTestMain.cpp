// The main of every GUI test binary: the framework on the virtual display
// (ctest runs the binary through xvfb-run), image handlers for the pictures,
// and wx assertions as failures of the running test.
#include "WxProgram.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/image.h>

#include <cstdio>

namespace {

void FailOnAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << "(): " << cond.utf8_str().data() << " ("
        << msg.utf8_str().data() << ")";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!tarselwx::StartWindowSystem(argc, argv, "GUI tests", nullptr)) {
        std::fprintf(stderr, "no display: run this binary through xvfb-run\n");
        return 1;
    }
    wxInitAllImageHandlers();
    wxSetAssertHandler(FailOnAssertion);
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    tarselwx::EndWindowSystem();
    return result;
}
