// The test dialog's view on a virtual X server (ctest starts this binary
// through xvfb-run), on the fake engine's scripted session; and the bridge
// program started without "/pipe" showing it.
#include "BridgeTestSupport.h"
#include "GuiTesting.h"
#include "CAboutDlg.h"
#include "CDocuvaneInterfaceDlg.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using bridgetest::Bridge;
using bridgetest::BridgeRoot;
using bridgetest::kWaitMs;
using Model = CDocuvaneInterfaceDlgModel;
using guitest::ArtefactPath;
using guitest::PostClick;
using guitest::PumpFor;
using guitest::PumpUntil;
using guitest::SaveScreenshot;

namespace {

std::string FirstLine(const wxTextCtrl* box)
{
    const std::string text = box->GetValue().ToStdString();
    return text.substr(0, text.find('\n'));
}

// The fake engine's session: an MRZ, a barcode, data group 1, a bad decode,
// then the camera goes. Box 1000 shows them in turn; once the camera has gone
// they stand newest first below the removal.
const std::vector<std::string> kSessionHeadings {
    "DEVICEATTACHED", "MRZDATARECEIVED", "BARCODEDATARECEIVED", "RFIDDG1RECEIVED",
    "BADDECODERECEIVED", "DEVICEREMOVED",
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root.EnableLog();
        m_root.SetFlatbed("DG1", 1);
        m_root.SetFlatbed("DG1OCR", 0);
        m_root.SetEngineKey("BarcodeEnabled", 1);
        setenv("DOCUVANE_FAKE_SESSION", "1", 1);
        m_root.Fake();
    }
    void TearDown() override
    {
        if (m_dialog != nullptr)
            m_dialog->Destroy();
        EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
        unsetenv("DOCUVANE_FAKE_SESSION");
    }

    void Open()
    {
        m_dialog = new CDocuvaneInterfaceDlg(nullptr);
        m_dialog->Show();
        ASSERT_TRUE(PumpUntil([&] { return m_dialog->IsShownOnScreen(); }, kWaitMs));
    }

    BridgeRoot m_root;
    CDocuvaneInterfaceDlg* m_dialog = nullptr;
};

TEST_F(DialogTest, the_dialog_has_five_read_only_boxes_start_about_and_ok)
{
    Open();
    EXPECT_EQ(m_dialog->GetTitle(), "DocuvaneInterface");
    EXPECT_TRUE(m_dialog->GetIcon().IsOk());
    int lastBottom = -1;
    for (int i = 0; i < Model::kBoxCount; ++i) {
        wxTextCtrl* box = m_dialog->Box(i);
        EXPECT_EQ(box->GetId(), Model::kBoxIds[static_cast<size_t>(i)]);
        EXPECT_TRUE(box->IsMultiLine());
        EXPECT_FALSE(box->IsEditable());
        EXPECT_GT(box->GetPosition().y, lastBottom) << "stacked from the top";
        lastBottom = box->GetRect().GetBottom();
    }
    EXPECT_EQ(m_dialog->StartStopButton()->GetLabel(), "&Start");
    EXPECT_EQ(m_dialog->StartStopButton()->GetId(), Model::kStartStopId);
    EXPECT_GT(m_dialog->StartStopButton()->GetPosition().y, lastBottom);
    EXPECT_NE(m_dialog->FindWindow(wxID_OK), nullptr);
    EXPECT_EQ(m_dialog->AboutButton()->GetLabel(), "&About DocuvaneInterface...");
}

TEST_F(DialogTest, start_fills_the_boxes_from_the_session_and_ok_stops_the_engine)
{
    Open();
    PostClick(m_dialog->StartStopButton());
    ASSERT_TRUE(PumpUntil([&] { return m_dialog->StartStopButton()->GetLabel() == "&Stop"; }, kWaitMs));

    // Box 1000 as it changes; a busy machine may show two texts between
    // looks, but never out of order.
    std::vector<std::string> seen;
    auto ended = [&] {
        const std::string top = FirstLine(m_dialog->Box(0));
        if (!top.empty() && (seen.empty() || seen.back() != top))
            seen.push_back(top);
        return top == "DEVICEREMOVED";
    };
    ASSERT_TRUE(PumpUntil(ended, kWaitMs)) << ::testing::PrintToString(seen);
    size_t at = 0;
    for (const std::string& heading : seen) {
        while (at < kSessionHeadings.size() && kSessionHeadings[at] != heading)
            ++at;
        EXPECT_LT(at, kSessionHeadings.size()) << heading << " out of turn in " << ::testing::PrintToString(seen);
    }
    for (int i = 0; i < Model::kBoxCount; ++i)
        EXPECT_EQ(FirstLine(m_dialog->Box(i)), kSessionHeadings[kSessionHeadings.size() - 1 - i]) << i;
    const std::string mrzBox = m_dialog->Box(4)->GetValue().ToStdString();
    EXPECT_NE(mrzBox.find("P<UTOERIKSSON<<ANNA<MARIA"), std::string::npos) << mrzBox;
    EXPECT_NE(m_dialog->Box(3)->GetValue().ToStdString().find("\naM1ERIKSSON/ANNA"), std::string::npos);
    EXPECT_NE(m_dialog->Box(2)->GetValue().ToStdString().find("a[_<1F>XP<UTOERIKSSON"), std::string::npos)
        << "data group 1 with its tag bytes";

    PumpFor(200);
    EXPECT_TRUE(SaveScreenshot(m_dialog, ArtefactPath("bridge", "DocuvaneInterfaceDlg.png")));
    wxImage picture(ArtefactPath("bridge", "DocuvaneInterfaceDlg.png"), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetSize(), m_dialog->GetScreenRect().GetSize());

    EXPECT_EQ(m_root.Fake().Value("rdTerminate"), -1);
    PostClick(m_dialog->FindWindow(wxID_OK));
    ASSERT_TRUE(PumpUntil([&] { return !m_dialog->IsShown(); }, kWaitMs));
    EXPECT_TRUE(m_dialog->Model().IsClosing());
    EXPECT_EQ(m_root.Fake().Value("rdTerminate"), 1);
}

TEST_F(DialogTest, about_opens_and_closes)
{
    Open();
    // The About box runs its own loop; a timer looks for it there, lets it
    // show for a while, pictures it and closes it.
    bool seen = false;
    bool closed = false;
    std::chrono::steady_clock::time_point firstSeen;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* about = dynamic_cast<CAboutDlg*>(window);
            if (about == nullptr || !about->IsModal())
                continue;
            if (!seen) {
                seen = true;
                firstSeen = std::chrono::steady_clock::now();
                EXPECT_EQ(about->GetTitle(), CAboutDlg::kTitle);
                EXPECT_NE(about->FindWindow(wxID_OK), nullptr);
            } else if (std::chrono::steady_clock::now() - firstSeen >= std::chrono::milliseconds(300)) {
                closer.Stop();
                EXPECT_TRUE(SaveScreenshot(about, ArtefactPath("bridge", "AboutDlg.png")));
                about->EndModal(wxID_OK);
                closed = true;
            }
            return;
        }
    });
    closer.Start(50);
    PostClick(m_dialog->AboutButton());
    ASSERT_TRUE(PumpUntil([&] { return closed; }, kWaitMs));
    EXPECT_TRUE(PumpUntil(
        [] {
            for (wxWindow* window : wxTopLevelWindows)
                if (dynamic_cast<CAboutDlg*>(window) != nullptr)
                    return false;
            return true;
        },
        kWaitMs))
        << "the About box is gone";
}

TEST_F(DialogTest, closing_the_window_terminates_the_engine)
{
    Open();
    PostClick(m_dialog->StartStopButton());
    ASSERT_TRUE(PumpUntil([&] { return m_root.Fake().Value("rdStartRead") == 1; }, kWaitMs));
    m_dialog->Close();
    EXPECT_EQ(m_root.Fake().Value("rdTerminate"), 1);
    EXPECT_EQ(m_root.Fake().Value("rdStopRead"), 1);
}

// True when the X server shows a window named "DocuvaneInterface" of at
// least the given size (GTK also names a small leader window so).
bool DialogWindowShown(int minWidth, int minHeight)
{
    std::string tree;
    if (platform::testing::RunProgram({"/usr/bin/xwininfo", "-root", "-tree"}, tree) != 0)
        return false;
    std::istringstream lines(tree);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t name = line.find("\"DocuvaneInterface\": (");
        const size_t classEnd = line.find(") ", name);
        if (name == std::string::npos || classEnd == std::string::npos)
            continue;
        int width = 0;
        int height = 0;
        if (std::sscanf(line.c_str() + classEnd + 1, " %dx%d+", &width, &height) == 2 &&
            width >= minWidth && height >= minHeight)
            return true;
    }
    return false;
}

TEST(DocuvaneInterfaceDialogProgram, without_pipe_it_shows_the_dialog_and_ends_on_sigterm)
{
    BridgeRoot root;
    root.PrepareProgram();
    Bridge bridge(root, {}, nullptr);
    ASSERT_TRUE(bridge.Started());
    // The engine is started before the dialog shows. A program that loads
    // the GUI libraries under the sanitizers on a busy machine takes its
    // time: the bound is generous.
    constexpr uint32_t kStartMs = 4 * kWaitMs;
    const bool started = bridgetest::WaitUntil(
        [&] {
            return root.ReadLog(Model::kLogBaseName).find("CFlatbed::StartFlatbed - Flatbed Started") !=
                   std::string::npos;
        },
        kStartMs);
    ASSERT_TRUE(started) << "exit " << bridge.WaitExit(0) << "; log:\n" << root.ReadLog(Model::kLogBaseName);
    ASSERT_TRUE(bridgetest::WaitUntil([] { return DialogWindowShown(300, 300); }, kStartMs));
    ASSERT_TRUE(bridge.Signal(SIGTERM));
    EXPECT_EQ(bridge.WaitExit(kWaitMs), 0);
}

} // namespace
