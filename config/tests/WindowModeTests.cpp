// The window mode end to end on a virtual display: the application's run
// without arguments over vcomd's port pairs and a service in Trevalo's place
// under the service manager, each page shown (a picture of each in
// test-artefacts/qels/), changed as an administrator changes it and applied;
// and the program Qels itself, its sheet (or its warning when there is no
// virtual port) found among the display's windows and closed by SIGTERM.
#include "BgrPageModel.h"
#include "CPropertyPage.h"
#include "FlatbedPageModel.h"
#include "FormatPageModel.h"
#include "GuiTesting.h"
#include "OtherSettingsModel.h"
#include "PageTestContext.h"
#include "PortPageModel.h"
#include "QelsOnDisplay.h"
#include "QelsPicture.h"
#include "QelsSheet.h"
#include "SetupPages.h"
#include "TestServiceRoot.h"
#include "VirtualPortSystem.h"

#include "E2eSupport.h"
#include "RunProgram.h"
#include "VcomdProcess.h"
#include "serial/VcomLines.h"

#include <wx/bookctrl.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace qels::testing;
using guitest::PostChoice;
using guitest::PostClick;

namespace {

constexpr uint32_t kWaitMs = 20000; // a bound, never an expectation of speed
const std::string kHost = kParams + "\\Host";
const std::string kBgr = kParams + "\\BGR";
const std::string kFlatbed = kSettings + "\\Flatbed";

// The sheet of the program's own window mode, on the display the test binary
// has already started.
class SheetOnRunningDisplay : public QelsSheet {
public:
    using QelsSheet::QelsSheet;
    bool Start() override { return true; }
    void End() override {}
};

// What an administrator does in the modal sheet, step by step from a timer:
// a step returns false to be asked again at the next tick.
class SheetDriver {
public:
    using Step = std::function<bool(SetupPages&)>;

    SheetDriver()
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(50);
    }
    ~SheetDriver() { m_timer.Stop(); }
    void Add(Step step) { m_steps.push_back(std::move(step)); }
    bool Done() const { return m_steps.empty(); }

private:
    void Tick()
    {
        // A picture pumps events, and with them this timer.
        if (m_busy || m_steps.empty())
            return;
        SetupPages* sheet = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* pages = dynamic_cast<SetupPages*>(window); pages != nullptr && pages->IsModal())
                sheet = pages;
        if (sheet == nullptr || !sheet->IsShownOnScreen())
            return;
        m_busy = true;
        if (m_steps.front()(*sheet))
            m_steps.pop_front();
        m_busy = false;
    }

    wxTimer m_timer;
    std::deque<Step> m_steps;
    bool m_busy = false;
};

// The name and peer vcomd serves for a port device, as "COM9 COM7".
std::string Served(const std::string& device)
{
    std::string port, peer;
    if (platform::serial::VcomDeviceStatus(device, port, peer) != 0)
        return "not served";
    return port + " " + peer;
}

// A machine as the setup leaves it with every option: a service in
// Trevalo's place running, the host port on vcomd's COM6/COM7, two
// boarding-gate readers on COM10/COM11 and COM12/COM13, a section for each
// data kind.
class FullMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Installed());
        ASSERT_TRUE(service.Start());
        ASSERT_TRUE(service.WaitForState(scm::kServiceRunning));
        ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(vcomd.AddPair("COM10", "COM11"));
        ASSERT_TRUE(vcomd.AddPair("COM12", "COM13"));
        ASSERT_TRUE(vcomd.Start());
        SetDword(kSettings, "FullOptions", 1);
        SetDword(kSettings, "ATBOCR", 1);
        SetString(kSettings, "InstallVersion", "4.2.1");
        StorePortPage({});
        SetDword(kBgr, "BGRCount", 2);
        SetString(kBgr, "BGR1Port", "COM10");
        SetString(kBgr, "BGR2Port", "COM12");
        // A kind's section names its page.
        for (int kind = 0; kind <= 6; ++kind) {
            SetString(kSettings + "\\" + std::to_string(kind), "", "Data kind " + std::to_string(kind));
            SetDword(kSettings + "\\" + std::to_string(kind), "OutputType", 0);
        }
        SetDword(kSettings, "Flatbed Enabled", 0);
    }

    TestServiceRoot service {"run"};
    vcom::VcomdProcess vcomd;
};

} // namespace

TEST_F(FullMachine, the_window_mode_applies_a_change_on_every_page_with_one_stop_and_the_service_runs_after_the_close)
{
    TimedServiceControl control;
    ScriptedUserInterface ui;
    VirtualPortSystem ports(ui);
    FakeBgrLink bgr;
    CSetupApp app(control, ports, bgr, ui);
    SheetOnRunningDisplay sheet(0, nullptr, control, ports, ui);
    app.SetSheet(&sheet);

    // Each page in turn: brought to the front, pictured, changed.
    SheetDriver driver;
    std::vector<std::string> titles;
    auto page = [](SetupPages& s, SheetModel::Slot slot) { return s.View(slot); };
    auto change = [](SheetModel::Slot slot, wxWindow* view) {
        switch (slot) {
        case SheetModel::kPortPage: {
            auto* list = dynamic_cast<wxChoice*>(view->FindWindow(PortPageModel::kPortListId));
            PostChoice(list, list->FindString("COM9"));
            break;
        }
        case SheetModel::kSettingsPage:
            dynamic_cast<wxTextCtrl*>(view->FindWindow(OtherSettingsModel::kDescriptionId))->SetValue("Lane 3");
            break;
        case SheetModel::kFlatbedPage:
            PostClick(view->FindWindow(FlatbedPageModel::kEnableId));
            break;
        case SheetModel::kBgrPage: {
            auto* list = dynamic_cast<wxChoice*>(view->FindWindow(BgrPageModel::kBgr2PortId));
            PostChoice(list, list->FindString("COM15"));
            break;
        }
        default: // a format page: to the keyboard handler
            PostClick(view->FindWindow(FormatPageModel::kKeyboardId));
            break;
        }
    };
    uint64_t closed = 0;
    driver.Add([&](SetupPages& opened) {
        const std::vector<SheetModel::Slot> shown = opened.Model().Pages();
        for (size_t i = 0; i < shown.size(); ++i) {
            const SheetModel::Slot slot = shown[i];
            driver.Add([i](SetupPages& s) {
                s.GetBookCtrl()->SetSelection(i);
                return true;
            });
            driver.Add([&, slot, i](SetupPages& s) {
                if (!page(s, slot)->IsShownOnScreen())
                    return false;
                titles.push_back(s.GetBookCtrl()->GetPageText(i).utf8_string());
                Picture(&s, "WindowMode-page" + std::to_string(i) + ".png");
                change(slot, page(s, slot));
                return true;
            });
            driver.Add([slot](SetupPages& s) { return s.Model().Page(slot)->IsModified(); });
        }
        // Apply writes every page; the service stays stopped while the sheet
        // is open, and Cancel closes it with nothing left to write.
        driver.Add([](SetupPages& s) {
            PostClick(s.FindWindow(wxID_APPLY));
            return true;
        });
        driver.Add([&](SetupPages& s) {
            if (s.FindWindow(wxID_APPLY)->IsEnabled())
                return false;
            EXPECT_TRUE(service.WaitForState(scm::kServiceStopped));
            Picture(&s, "WindowMode-applied.png");
            PostClick(s.FindWindow(wxID_CANCEL));
            closed = platform::NowMs();
            return true;
        });
        return true;
    });

    EXPECT_FALSE(app.InitInstance({}));
    const uint64_t returned = platform::NowMs();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(CSetupApp::ExitStatus(app.ExitInstance()), 0);
    std::vector<std::string> expected {"ATB/OCR Port Settings", "Settings"};
    for (int kind = 0; kind <= 6; ++kind)
        expected.push_back("Data kind " + std::to_string(kind));
    expected.insert(expected.end(), {"OCR8xx Configuration", "BGR Configuration"});
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(ui.shown, std::vector<std::string> {});

    // One stop for the whole apply; the start 2000 ms after the close and
    // 500 ms before the run ends.
    ASSERT_EQ(control.requests.size(), 2u);
    EXPECT_EQ(control.requests[0].first, "stop");
    EXPECT_EQ(control.requests[1].first, "start");
    EXPECT_GE(control.requests[1].second - closed, CSetupApp::kSheetClosedPauseMs);
    EXPECT_GE(returned - control.requests[1].second, CSetupApp::kSheetStartedPauseMs);
    EXPECT_TRUE(service.WaitForState(scm::kServiceRunning));
    EXPECT_EQ(service.Calls(), (std::vector<std::string> {"start", "stop", "start"}));

    // What each page wrote, the ports renamed on vcomd.
    EXPECT_EQ(Value(kHost, "PortName"), "sz:COM9");
    EXPECT_EQ(Served("ROOT\\PORTS\\0000"), "COM9 COM7");
    EXPECT_EQ(Value(kSettings, "Description"), "sz:Lane 3");
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(Value(kSettings + "\\" + std::to_string(kind), "OutputType"), "dword:1") << kind;
    EXPECT_EQ(Value(kSettings, "Flatbed Enabled"), "dword:1");
    EXPECT_EQ(Value(kBgr, "BGR1Port"), "sz:COM10");
    EXPECT_EQ(Served("ROOT\\PORTS\\0001"), "COM10 COM11");
    EXPECT_EQ(Value(kBgr, "BGR2Port"), "sz:COM15");
    EXPECT_EQ(Served("ROOT\\PORTS\\0002"), "COM15 COM13");
}

TEST_F(FullMachine, the_program_shows_its_sheet_on_the_display_and_sigterm_closes_it_with_the_service_running)
{
    QelsOnDisplay qels;
    qels.Picture("Tarsel Serial Ports Configuration  v4.2.1", "Qels-program.png");
    // SIGTERM closes the sheet as Cancel does: 2000 ms, the start the running
    // service refuses, 500 ms, exit 0.
    EXPECT_EQ(qels.Stop(), 0) << qels.Output();
    EXPECT_EQ(qels.Output().find("assertion"), std::string::npos) << qels.Output();
    EXPECT_EQ(service.State(), scm::kServiceRunning);
    EXPECT_EQ(service.Calls(), std::vector<std::string> {"start"});
}

TEST(QelsOnDisplay, without_a_virtual_port_the_program_warns_and_sigterm_closes_the_warning_with_exit_255)
{
    TestServiceRoot service("run");
    QelsOnDisplay qels;
    qels.Picture("Tarsel Serial Setup", "Qels-no-port.png");
    EXPECT_EQ(qels.Stop(), 255) << qels.Output();
    EXPECT_EQ(service.Calls(), std::vector<std::string> {}) << "neither stopped nor started";
}
