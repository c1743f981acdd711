// The program Qels itself on the test binary's virtual display: started with
// its arguments (its output kept in the machine root), its windows found
// among the display's by their captions (xwininfo), pictured in
// test-artefacts/qels/ once drawn, keys pressed in them as a user presses
// them, and the program stopped by its pid.
#pragma once

#include "GuiTesting.h"

#include "E2eSupport.h"
#include "Root.h"
#include "RunProgram.h"
#include "TempRoot.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qels::testing {

constexpr uint32_t kDisplayWaitMs = 20000; // a bound, never an expectation of speed

// The display's windows as xwininfo lists them.
inline std::string DisplayWindows()
{
    std::string out;
    platform::testing::RunProgram({TARSEL_XWININFO, "-root", "-tree"}, out);
    return out;
}

class QelsOnDisplay {
public:
    explicit QelsOnDisplay(const std::vector<std::string>& args = {})
        : m_output(platform::RootDirectory() + "/qels.out")
    {
        // The toolkit's file chooser keeps settings of its own, and the
        // virtual display has no settings service to keep them.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        std::vector<std::string> command {Qels()};
        command.insert(command.end(), args.begin(), args.end());
        m_qels.Start(command, m_output);
    }
    static std::string Qels() { return platform::testing::BinDirectory() + "/Qels"; }
    std::string Output() const { return e2e::ReadFile(m_output); }

    // Waits for the program's window with this caption (the test binary's
    // own windows have another class) to be drawn over the display's black
    // background, and pictures the whole display in test-artefacts/qels/.
    // Its X window id, 0 when it did not come.
    unsigned long Picture(const std::string& caption, const std::string& name)
    {
        EXPECT_TRUE(m_qels.Running());
        int width = 0, height = 0, x = 0, y = 0;
        unsigned long id = 0;
        if (!e2e::WaitUntil([&] { return Place(caption, id, width, height, x, y); }, kDisplayWaitMs)) {
            ADD_FAILURE() << "no window \"" << caption << "\"\n" << DisplayWindows() << Output();
            return 0;
        }
        wxImage screen;
        // The window's place is read again with each look: it may be mapped
        // small or elsewhere first and take its size and place later.
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                if (!Place(caption, id, width, height, x, y))
                    return false;
                screen = guitest::ScreenImage();
                const int cx = x + width / 2, cy = y + height / 2;
                return screen.IsOk() && cx < screen.GetWidth() && cy < screen.GetHeight() &&
                       (screen.GetRed(cx, cy) | screen.GetGreen(cx, cy) | screen.GetBlue(cx, cy)) != 0;
            },
            kDisplayWaitMs))
            << DisplayWindows();
        EXPECT_TRUE(screen.IsOk());
        if (screen.IsOk()) {
            EXPECT_EQ(screen.GetSize(), wxGetDisplaySize());
            const std::string path = guitest::ArtefactPath("qels", name);
            EXPECT_TRUE(screen.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
        }
        return id;
    }

    // Presses Return in the window until it has gone (a completion list
    // the toolkit opened over an entry takes the first one), at most a few
    // times; true when it went.
    static bool Confirm(unsigned long window)
    {
        for (int press = 0; press < 5; ++press) {
            guitest::PressKeyIn(window, "Return");
            if (e2e::WaitUntil([&] { return !guitest::WindowShown(window); }, 2000))
                return true;
        }
        return !guitest::WindowShown(window);
    }

    // The program's exit code once it has ended by itself (a generous bound,
    // then SIGTERM).
    int Exit()
    {
        e2e::WaitUntil([&] { return Ended(); }, kDisplayWaitMs);
        return m_qels.Stop();
    }

    // SIGTERM, and the exit status.
    int Stop() { return m_qels.Stop(); }

private:
    // The program has ended (it is left to be reaped by Stop).
    bool Ended() const
    {
        siginfo_t info {};
        return waitid(P_PID, static_cast<id_t>(m_qels.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_qels.Pid();
    }

    // The program's window with this caption: its id, size and place. The
    // toolkit's own small windows (its group leader, 10 x 10, say) that
    // carry the program's name are passed over.
    static bool Place(const std::string& caption, unsigned long& id, int& width, int& height, int& x, int& y)
    {
        constexpr int kSmallest = 50;
        const std::string line = '"' + caption + "\": (\"Qels\" \"Qels\")";
        const std::string tree = DisplayWindows();
        for (size_t at = tree.find(line); at != std::string::npos; at = tree.find(line, at + 1)) {
            const size_t start = tree.rfind('\n', at) + 1;
            int relativeX = 0, relativeY = 0;
            if (std::sscanf(tree.c_str() + start, "%lx", &id) == 1 &&
                std::sscanf(tree.c_str() + at + line.size(), "%dx%d%d%d %d%d", &width, &height, &relativeX,
                            &relativeY, &x, &y) == 6 &&
                width >= kSmallest && height >= kSmallest)
                return true;
        }
        return false;
    }

    std::string m_output;
    e2e::Child m_qels;
};

} // namespace qels::testing
