// The sheet and the port page on a virtual display (ctest runs this binary
// through xvfb-run): the pages and caption over a fixture registry, every
// control by its id, the reduced page, Apply enabled by a click and writing,
// pages taken out and put back; and the whole road over vcomd and a service
// in Trevalo's place. Pictures of each state go to test-artefacts/qels/.
#include "COtherSettings.h"
#include "CPortPage.h"
#include "GuiTesting.h"
#include "PageTestContext.h"
#include "QelsPicture.h"
#include "SetupPages.h"
#include "TestServiceRoot.h"
#include "TrevaloServiceControl.h"
#include "VirtualPortSystem.h"
#include "WxUserInterface.h"

#include "VcomdProcess.h"
#include "registry/RegFile.h"
#include "serial/VcomLines.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace qels::testing;
using guitest::ArtefactPath;
using guitest::PostChoice;
using guitest::PostClick;
using guitest::PumpFor;
using guitest::PumpUntil;
using Page = PortPageModel;

namespace {

// Each PumpUntil below fails only if its condition stays false for 15 seconds, so a slow virtual
// display makes a test wait longer but does not fail it below that bound.
constexpr uint32_t kWaitMs = 15000; // a bound, never an expectation of speed
// The key whose PortName the port page writes for the host port; the apply tests read it back to
// see which COM name was stored.
const std::string kHost = kParams + "\\Host";
const std::string kBgr = kParams + "\\BGR";

// A registry as the setup leaves it, with the host port on COM6.
void Fixture(uint32_t fullOptions)
{
    // 1 gives the full port page and every format page, 0 gives the reduced port page.
    SetDword(kSettings, "FullOptions", fullOptions);
    // ATBOCR 1 keeps the port page in the book; the rebuild test sets it to 0 to take the page
    // out.
    SetDword(kSettings, "ATBOCR", 1);
    SetString(kSettings, "InstallVersion", "4.2.1");
    // Stored with spaces around it; the caption tests expect it trimmed to "Beta", which gives "…
    // Beta v4.2.1".
    SetString(kSettings, "BetaText", " Beta ");
    // Stores the port page's values from an empty argument; the tests read them back as COM6, the
    // second protocol radio, the DEFAULT keyboard mode, Barcode Data and GLR support checked.
    StorePortPage({});
}

// Opens a SetupPages over a SheetModel built on the PageTest context, which supplies the ports,
// service, ui and registry root the assertions read.
class SheetTest : public PageTest {
protected:
    void SetUp() override
    {
        // COM6 is the host port. COM7 is reserved and existing but not offered, which is why the
        // port list must not contain it.
        ports.virtualPorts = {"COM6"};
        ports.reserved = {"COM6", "COM7"};
        ports.existing = {"COM6", "COM7"};
    }
    void TearDown() override
    {
        // A test that failed before Open, or opened its own sheet, may leave this null.
        if (sheet != nullptr)
            sheet->Destroy();
        // Destroy on a top-level window is deferred to idle time, so the loop is pumped until no
        // top-level window is left and the next test starts from an empty list.
        EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
    }
    // The model must outlive the sheet, which holds it by reference; both are members here, and
    // TearDown destroys the sheet before the fixture frees the model.
    void Open(const SetupPages::ViewFactory& views = CreatePageView)
    {
        model = std::make_unique<SheetModel>(context);
        sheet = new SetupPages(nullptr, *model, views);
        sheet->Show();
        ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }, kWaitMs));
    }
    template <class T>
    T* Control(int id)
    {
        // Searches the sheet and all of its descendants by id; a control of the wrong type comes
        // back as null and is reported with its id.
        auto* control = dynamic_cast<T*>(sheet->FindWindow(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    // Whether this button is enabled is how the tests see whether any page is modified.
    wxWindow* ApplyButton() { return sheet->FindWindow(wxID_APPLY); }
    // Counts the checked radios of the protocol group: 1 shows the group stays exclusive, 0 shows
    // a stored value that matches no radio.
    size_t CheckedProtocols()
    {
        size_t n = 0;
        for (const int id : Page::kProtocolIds)
            n += Control<wxRadioButton>(id)->GetValue() ? 1 : 0;
        return n;
    }

    std::unique_ptr<SheetModel> model;
    // Owned by wx once shown and freed by Destroy, so it is a plain pointer rather than a smart
    // one.
    SetupPages* sheet = nullptr;
};

TEST_F(SheetTest, the_sheet_opens_with_its_pages_caption_buttons_and_every_control)
{
    Fixture(1);
    Open();
    EXPECT_EQ(sheet->GetTitle(), "Tarsel Serial Ports Configuration Beta v4.2.1");
    EXPECT_TRUE(sheet->HasFlag(wxMAXIMIZE_BOX));
    // One book page for each slot the model chose, so the page texts can be checked by index.
    ASSERT_EQ(sheet->GetBookCtrl()->GetPageCount(), model->Pages().size());
    EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(0), "ATB/OCR Port Settings");
    EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(1), "Settings");
    // The flatbed page comes after the format pages.
    const size_t flatbed = std::find(model->Pages().begin(), model->Pages().end(), SheetModel::kFlatbedPage) -
                           model->Pages().begin();
    // If the flatbed slot is absent, find returns end and the index equals the size; asserting
    // first keeps GetPageText from being asked for a page that does not exist.
    ASSERT_LT(flatbed, model->Pages().size());
    EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(flatbed), "OCR8xx Configuration");
    // The first book page is the port page's own window, identified by its dialog id.
    EXPECT_EQ(sheet->GetBookCtrl()->GetPage(0)->GetId(), Page::kDialogId);
    EXPECT_NE(sheet->FindWindow(wxID_OK), nullptr);
    EXPECT_NE(sheet->FindWindow(wxID_CANCEL), nullptr);
    // The sheet offers OK, Cancel and Apply but no Help button.
    EXPECT_EQ(sheet->FindWindow(wxID_HELP), nullptr);
    ASSERT_NE(ApplyButton(), nullptr);
    EXPECT_FALSE(ApplyButton()->IsEnabled()) << "nothing modified";

    EXPECT_EQ(Control<wxStaticText>(Page::kPortLabelId)->GetLabel(), "&Com Port");
    EXPECT_EQ(Control<wxStaticText>(Page::kConfiguredForId)->GetLabel(), "Configured for: ");
    EXPECT_EQ(Control<wxStaticText>(Page::kKeyboardLabelId)->GetLabel(), "Keyboard Mode:");
    wxChoice* list = Control<wxChoice>(Page::kPortListId);
    EXPECT_EQ(list->GetStringSelection(), "COM6");
    // COM7 is the other half of the pair, so only the host's own name is offered.
    EXPECT_EQ(list->FindString("COM7"), wxNOT_FOUND) << "reserved by the peer";
    for (size_t i = 0; i < Page::kProtocolIds.size(); ++i) {
        wxRadioButton* radio = Control<wxRadioButton>(Page::kProtocolIds[i]);
        EXPECT_EQ(radio->GetLabel(), Page::kProtocolTexts[i]);
        EXPECT_TRUE(radio->IsShown());
        // Of the protocol radios, only index 1 is checked, as stored by Fixture.
        EXPECT_EQ(radio->GetValue(), i == 1) << Page::kProtocolTexts[i];
    }
    wxChoice* keyboard = Control<wxChoice>(Page::kKeyboardListId);
    ASSERT_EQ(keyboard->GetCount(), 2u);
    EXPECT_EQ(keyboard->GetString(0), "DEFAULT");
    EXPECT_EQ(keyboard->GetString(1), "UNICODE");
    EXPECT_EQ(keyboard->GetSelection(), 0);
    EXPECT_EQ(Control<wxRadioButton>(Page::kBarcodeDataId)->GetLabel(), "Barcode Data");
    EXPECT_TRUE(Control<wxRadioButton>(Page::kBarcodeDataId)->GetValue());
    EXPECT_EQ(Control<wxRadioButton>(Page::kOcrDataId)->GetLabel(), "OCR Data");
    EXPECT_EQ(Control<wxCheckBox>(Page::kGlrSupportId)->GetLabel(), "USB GLR Support Enabled");
    EXPECT_TRUE(Control<wxCheckBox>(Page::kGlrSupportId)->GetValue());
    EXPECT_EQ(Control<wxCheckBox>(Page::kUseDleId)->GetLabel(), "Use Data Link Escape Char");
    EXPECT_EQ(Control<wxCheckBox>(Page::kLoggingId)->GetLabel(), "Logging Enabled");
    EXPECT_TRUE(Control<wxCheckBox>(Page::kLoggingId)->IsShown());
    Picture(sheet, "SetupPages-full.png");
}

TEST_F(SheetTest, without_full_options_the_port_page_shows_the_chosen_protocol_only)
{
    Fixture(0);
    Open();
    // With FullOptions 0, only the stored protocol's radio stays visible; every other protocol
    // radio is hidden.
    EXPECT_FALSE(Control<wxRadioButton>(Page::kArincId)->IsShown());
    EXPECT_TRUE(Control<wxRadioButton>(Page::kSitaId)->IsShown());
    EXPECT_TRUE(Control<wxRadioButton>(Page::kSitaId)->GetValue());
    for (const int id : {Page::kUnformattedId, Page::kRteId, Page::kCuppsId, Page::kCrSuffixId, Page::kKeyboardListId,
                         Page::kLoggingId})
        EXPECT_FALSE(sheet->FindWindow(id)->IsShown()) << id;
    // The keyboard label stays visible but is emptied, while the keyboard list beside it is
    // hidden.
    EXPECT_EQ(Control<wxStaticText>(Page::kKeyboardLabelId)->GetLabel(), "");
    // These controls appear in both the full and the reduced page.
    for (const int id : {Page::kPortListId, Page::kBarcodeDataId, Page::kOcrDataId, Page::kGlrSupportId,
                         Page::kUseDleId})
        EXPECT_TRUE(sheet->FindWindow(id)->IsShown()) << id;
    Picture(sheet, "PortPage-reduced.png");
}

TEST_F(SheetTest, a_click_enables_apply_and_apply_writes_the_page)
{
    Fixture(1);
    Open();
    // One click on the checkbox makes the page differ from the registry.
    PostClick(Control<wxCheckBox>(Page::kUseDleId));
    ASSERT_TRUE(PumpUntil([&] { return ApplyButton()->IsEnabled(); }, kWaitMs));
    // Clicking it back leaves nothing to apply.
    PostClick(Control<wxCheckBox>(Page::kUseDleId));
    // A second click turns Apply off again. The page compares its values with the registry, not
    // with a flag set on the first change.
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));

    // Clicking CUPPS must uncheck the stored protocol, and clicking OCR Data must uncheck Barcode
    // Data; both are checked below.
    PostClick(Control<wxRadioButton>(Page::kCuppsId));
    PostClick(Control<wxRadioButton>(Page::kOcrDataId));
    PostChoice(Control<wxChoice>(Page::kKeyboardListId), 1);
    // COM9 is offered as a free name; choosing it asks for the pair's host side to be renamed on
    // apply.
    PostChoice(Control<wxChoice>(Page::kPortListId), Control<wxChoice>(Page::kPortListId)->FindString("COM9"));
    ASSERT_TRUE(PumpUntil([&] { return ApplyButton()->IsEnabled(); }, kWaitMs));
    EXPECT_EQ(CheckedProtocols(), 1u) << "one radio of the group";
    EXPECT_FALSE(Control<wxRadioButton>(Page::kBarcodeDataId)->GetValue());
    Picture(sheet, "PortPage-modified.png");

    PostClick(ApplyButton());
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    // CUPPS is stored as Format 4, OCR Data as AuxPort 1, and the second keyboard entry (UNICODE)
    // as 1.
    EXPECT_EQ(Value(kSettings, "Format"), "dword:4");
    EXPECT_EQ(Value(kSettings, "AuxPort"), "dword:1");
    EXPECT_EQ(Value(kSettings, "KeyboardOutputMethod"), "dword:1");
    EXPECT_EQ(Value(kHost, "PortName"), "sz:COM9");
    // Exactly one rename request, from COM6 to COM9; its first field is -1.
    EXPECT_EQ(ports.calls, (std::vector<std::string> {"rename -1 COM6>COM9"}));
    // Applying the port page stops the service once and does not start it yet.
    EXPECT_EQ(service.Calls(), "stop@0");
}

TEST_F(SheetTest, stored_choices_outside_the_controls_select_nothing_and_stay)
{
    Fixture(1);
    // Values that no radio or list entry stands for: Format 9, AuxPort 7, KeyboardOutputMethod 5.
    SetDword(kSettings, "Format", 9);
    SetDword(kSettings, "AuxPort", 7);
    SetDword(kSettings, "KeyboardOutputMethod", 5);
    // Stored in lower case; the list still selects COM6, so names are matched without regard to
    // case.
    SetString(kHost, "PortName", "com6");
    Open();
    EXPECT_EQ(CheckedProtocols(), 0u);
    EXPECT_FALSE(Control<wxRadioButton>(Page::kBarcodeDataId)->GetValue());
    EXPECT_FALSE(Control<wxRadioButton>(Page::kOcrDataId)->GetValue());
    EXPECT_EQ(Control<wxChoice>(Page::kKeyboardListId)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(Control<wxChoice>(Page::kPortListId)->GetStringSelection(), "COM6") << "the stored name in another case";
    Picture(sheet, "PortPage-no-choice.png");

    // Logging is the only real change; applying it must write the out-of-range values back
    // untouched.
    PostClick(Control<wxCheckBox>(Page::kLoggingId));
    ASSERT_TRUE(PumpUntil([&] { return ApplyButton()->IsEnabled(); }, kWaitMs));
    PostClick(ApplyButton());
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    EXPECT_EQ(Value(kSettings, "Log Enabled"), "dword:1");
    EXPECT_EQ(Value(kSettings, "Format"), "dword:9");
    EXPECT_EQ(Value(kSettings, "AuxPort"), "dword:7");
    EXPECT_EQ(Value(kSettings, "KeyboardOutputMethod"), "dword:5");
    EXPECT_EQ(Value(kHost, "PortName"), "sz:com6");
    // com6 and COM6 count as the same name, so no rename is requested.
    EXPECT_TRUE(ports.calls.empty());
}

// A page of the test's own beside the port page, counting its activations.
class CountingPage : public IPropertyPage {
public:
    std::string Title() const override { return "Counting"; }
    void Load(const SheetSwitches&) override {}
    void OnSetActive() override { ++activations; }
    bool CompareWithRegistry() override { return IsModified(); }
    bool OnApply() override { return true; }
    int activations = 0;
};

// A view with no controls, placed in the flatbed slot so the test can count page changes without a
// real flatbed page. 999 is passed as its id.
class CountingView : public CPropertyPage {
public:
    CountingView(wxWindow* book, SetupPages& sheet, IPropertyPage& model) : CPropertyPage(book, sheet, model, 999) {}
    void TransferToControls() override {}

private:
    void TransferFromControls() override {}
};

TEST_F(SheetTest, a_page_change_activates_the_new_page_and_pages_leave_and_return_without_being_destroyed)
{
    // Without full options: the port page and the test's own.
    Fixture(0);
    // Swaps in the counting view for the flatbed slot and lets CreatePageView build every other
    // slot.
    auto views = [](SheetModel::Slot slot, IPropertyPage& page, SetupPages& sheet, wxWindow* book) -> CPropertyPage* {
        if (slot == SheetModel::kFlatbedPage)
            return new CountingView(book, sheet, page);
        return CreatePageView(slot, page, sheet, book);
    };
    model = std::make_unique<SheetModel>(context);
    auto counting = std::make_unique<CountingPage>();
    CountingPage* counted = counting.get();
    // Registered before the sheet is built, so the first page build already lists it in the
    // flatbed slot.
    model->Register(SheetModel::kFlatbedPage, std::move(counting));
    sheet = new SetupPages(nullptr, *model, views);
    sheet->Show();
    ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }, kWaitMs));
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    // FullOptions 0 with no BGR gives the port page and the flatbed slot only.
    ASSERT_EQ(book->GetPageCount(), 2u);
    EXPECT_EQ(book->GetPageText(1), "Counting");
    // The port page is the first page, so the counting page has not been activated yet.
    EXPECT_EQ(counted->activations, 0);

    // An apply on the port page stops the service; the next page's
    // activation does not start it (only 500 ms pages and the port page's
    // own 1500 ms do, each by its own model).
    PostClick(Control<wxCheckBox>(Page::kUseDleId));
    ASSERT_TRUE(PumpUntil([&] { return ApplyButton()->IsEnabled(); }, kWaitMs));
    PostClick(ApplyButton());
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    EXPECT_EQ(service.Calls(), "stop@0");
    // Changing the selection raises the book's page-change events, which activate the new page.
    book->SetSelection(1);
    ASSERT_TRUE(PumpUntil([&] { return counted->activations == 1; }, kWaitMs));
    const uint64_t shownAgain = platform::NowMs();
    book->SetSelection(0);
    ASSERT_TRUE(PumpUntil([&] { return service.calls.size() == 2; }, kWaitMs));
    // The recorded times count from kStart, so a port page shown again at kStart + 40 must give
    // "start@1540": 1500 ms after its return, requested by the port page's own model.
    EXPECT_EQ(service.calls[1], "start@" + std::to_string(shownAgain + 1500 - kStart));

    // ATBOCR off: the port page leaves the book, its view lives on, hidden.
    CPropertyPage* portView = sheet->View(SheetModel::kPortPage);
    ASSERT_NE(portView, nullptr);
    SetDword(kSettings, "ATBOCR", 0);
    // The rebuild is awaited by pumping, not assumed to be done when this call returns.
    sheet->RequestBuildPages();
    ASSERT_TRUE(PumpUntil([&] { return book->GetPageCount() == 1; }, kWaitMs));
    EXPECT_EQ(book->GetPage(0), sheet->View(SheetModel::kFlatbedPage));
    EXPECT_EQ(sheet->View(SheetModel::kPortPage), portView);
    EXPECT_FALSE(portView->IsShown());
    // Building the pages activates the first page, which is now the counting page; that is its
    // second activation.
    EXPECT_EQ(counted->activations, 2) << "the first page is activated when the pages are built";
    SetDword(kSettings, "ATBOCR", 1);
    sheet->RequestBuildPages();
    ASSERT_TRUE(PumpUntil([&] { return book->GetPageCount() == 2; }, kWaitMs));
    // The same view goes back at the front with its controls, so its port selection is still COM6.
    EXPECT_EQ(book->GetPage(0), portView);
    EXPECT_EQ(Control<wxChoice>(Page::kPortListId)->GetStringSelection(), "COM6");
    Picture(sheet, "SetupPages-rebuilt.png");
}

TEST_F(SheetTest, the_settings_page_edits_the_description_and_saves_after_applying_every_page)
{
    using Settings = OtherSettingsModel;
    Fixture(1);
    SetString(kSettings, "Description", "Gate 7");
    Open();
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    ASSERT_GE(book->GetPageCount(), 2u);
    EXPECT_EQ(book->GetPageText(1), "Settings");
    // The second book page is the settings page, identified by its dialog id.
    EXPECT_EQ(book->GetPage(1)->GetId(), Settings::kDialogId);
    book->SetSelection(1);
    ASSERT_TRUE(PumpUntil([&] { return book->GetPage(1)->IsShownOnScreen(); }, kWaitMs));

    EXPECT_EQ(Control<wxStaticText>(Settings::kDescriptionLabelId)->GetLabel(), "&Description");
    wxTextCtrl* description = Control<wxTextCtrl>(Settings::kDescriptionId);
    EXPECT_EQ(description->GetValue(), "Gate 7");
    const wxWindow* page = book->GetPage(1);
    // The centre of the page's client area; the buttons and the description box are each expected
    // within 1 px of it, which allows for halving odd widths.
    const int middle = page->GetClientSize().GetWidth() / 2;
    for (const auto& [id, text] : std::vector<std::pair<int, const char*>> {
             {Settings::kSaveId, "&Save To File"}, {Settings::kLoadId, "&Load From File"},
             {Settings::kImportId, "&Import KW6 File"}}) {
        wxButton* button = Control<wxButton>(id);
        EXPECT_EQ(button->GetLabel(), text);
        // Only Load From File starts disabled; Save and Import are enabled.
        EXPECT_EQ(button->IsEnabled(), id != Settings::kLoadId) << text;
        const wxRect r = button->GetRect();
        EXPECT_LE(std::abs(r.x + r.width / 2 - middle), 1) << text << " centred";
    }
    const wxRect d = description->GetRect();
    EXPECT_LE(std::abs(d.x + d.width / 2 - middle), 1) << "the description centred";
    Picture(sheet, "SettingsPage.png");

    // An edit here and one on the port page: Save applies both, then saves.
    description->SetValue("Lane 3");
    ASSERT_TRUE(PumpUntil([&] { return ApplyButton()->IsEnabled(); }, kWaitMs));
    book->SetSelection(0);
    PostClick(Control<wxCheckBox>(Page::kUseDleId));
    // Apply is already enabled by the description edit, so this waits on the port model's own flag
    // to know the click has landed.
    ASSERT_TRUE(PumpUntil([&] { return model->Page(SheetModel::kPortPage)->IsModified(); }, kWaitMs));
    book->SetSelection(1);
    const std::string file = root.Dir() + "/Settings.Reg";
    // The scripted file dialog will answer with this path.
    ui.files = {file};
    PostClick(Control<wxButton>(Settings::kSaveId));
    // The saved message is the sign that the save has finished.
    ASSERT_TRUE(PumpUntil([&] { return !ui.shown.empty(); }, kWaitMs));
    EXPECT_EQ(ui.shown, (std::vector<std::string> {"Qels: The settings were saved to " + file + "."}));
    EXPECT_EQ(Value(kSettings, "Description"), "sz:Lane 3");
    EXPECT_EQ(Value(kSettings, "UseDLE"), "dword:1");
    EXPECT_FALSE(ApplyButton()->IsEnabled());
    // Both pages were applied, but only the port page requested a stop.
    EXPECT_EQ(service.Calls(), "stop@0") << "the port page stops the service, the settings page does not";
    platform::reg::Key settings = Create(kSettings);
    std::vector<uint8_t> saved;
    // The export renames InstallVersion to ExportedVersion and BetaText to ExportedBetaText. The
    // saved file must match this export byte for byte, which also shows that the apply came before
    // the save.
    ASSERT_EQ(platform::reg::ExportRegFile(platform::reg::Hive::LocalMachine, kSettings, saved,
                                           {{{"InstallVersion", "ExportedVersion"}, {"BetaText", "ExportedBetaText"}}}),
              platform::reg::kSuccess);
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes; an empty second iterator means end of stream.
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), saved);
}

TEST_F(SheetTest, ok_applies_the_modified_pages_and_closes_cancel_closes_without_writing)
{
    Fixture(1);
    // Cancel runs first, so it still sees the Fixture's ManageHHPHID of 1 before OK changes it.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        model = std::make_unique<SheetModel>(context);
        // ShowModal blocks this test, so a timer drives the dialog from inside its modal loop.
        SetupPages modal(nullptr, *model);
        int step = 0;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            // Ticks before the modal loop starts, or after it ends, do nothing.
            if (!modal.IsModal())
                return;
            // Step 0 clicks GLR. Step 1 waits for Apply to be enabled before pressing OK or
            // Cancel. The step advances only when a click was actually posted.
            if (step == 0)
                PostClick(modal.FindWindow(Page::kGlrSupportId));
            else if (step == 1 && modal.FindWindow(wxID_APPLY)->IsEnabled())
                PostClick(modal.FindWindow(ok ? wxID_OK : wxID_CANCEL));
            else
                return;
            ++step;
        });
        driver.Start(50);
        EXPECT_EQ(modal.ShowModal(), ok ? wxID_OK : wxID_CANCEL);
        driver.Stop();
        // Unchecking GLR and pressing OK stores 0; Cancel leaves the stored 1.
        EXPECT_EQ(Value(kSettings, "ManageHHPHID"), ok ? "dword:0" : "dword:1");
    }
}

TEST(WxUserInterface, file_filters_and_icons_as_the_framework_takes_them)
{
    // Spaces around each bar are dropped, and so is the trailing "||"; an empty filter stays
    // empty.
    const std::pair<const char*, const char*> filters[] = {
        {"Registry Files (*.REG) | *.REG | All Files (*.*) | *.* ||", "Registry Files (*.REG)|*.REG|All Files (*.*)|*.*"},
        {"Tarsel Parsing Files (*.PAR)|*.PAR||", "Tarsel Parsing Files (*.PAR)|*.PAR"},
        {"", ""},
    };
    for (const auto& [filter, expected] : filters)
        EXPECT_EQ(WxUserInterface::FileFilter(filter), expected) << filter;
    EXPECT_EQ(WxUserInterface::IconStyle(IUserInterface::Icon::Error), wxICON_ERROR);
    EXPECT_EQ(WxUserInterface::IconStyle(IUserInterface::Icon::Warning), wxICON_WARNING);
    EXPECT_EQ(WxUserInterface::IconStyle(IUserInterface::Icon::Information), wxICON_INFORMATION);
    EXPECT_EQ(WxUserInterface::IconStyle(IUserInterface::Icon::None), wxICON_NONE);
}

// The road as the administrator takes it: vcomd serves the host pair
// COM6/COM7, a service stands in Trevalo's place, the page picks COM9.
TEST(SheetOverVcomd, choosing_com9_for_com6_renames_the_pair_stops_once_and_starts_1500_ms_after_the_page_returns)
{
    // A real service, started before the sheet opens, so the stop from apply can be seen as a
    // state change.
    TestServiceRoot service("run");
    ASSERT_TRUE(service.Installed());
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForState(scm::kServiceRunning));
    vcom::VcomdProcess vcomd;
    // The pair whose host side, COM6, the page will rename.
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.Start());
    Fixture(1);

    // The service's requests with their times.
    class TimedControl : public TrevaloServiceControl {
    public:
        std::vector<std::pair<std::string, uint64_t>> requests;

    protected:
        bool RequestStop() override
        {
            requests.emplace_back("stop", platform::NowMs());
            return TrevaloServiceControl::RequestStop();
        }
        bool RequestStart() override
        {
            requests.emplace_back("start", platform::NowMs());
            return TrevaloServiceControl::RequestStart();
        }
    } control;
    ScriptedUserInterface ui;
    VirtualPortSystem ports(ui);
    FakeBgrLink bgr;
    CSetupApp app(control, ports, bgr, ui);
    PageContext context {control, ports, ui, app};
    SheetModel model(context);
    // A counting page fills the flatbed slot, giving the sheet a second page to switch to.
    model.Register(SheetModel::kFlatbedPage, std::make_unique<CountingPage>());
    auto views = [](SheetModel::Slot slot, IPropertyPage& page, SetupPages& sheet, wxWindow* book) -> CPropertyPage* {
        if (slot == SheetModel::kFlatbedPage)
            return new CountingView(book, sheet, page);
        return CreatePageView(slot, page, sheet, book);
    };
    auto* sheet = new SetupPages(nullptr, model, views);
    sheet->Show();
    ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }, kWaitMs));
    EXPECT_EQ(sheet->GetTitle(), "Tarsel Serial Ports Configuration Beta v4.2.1");

    auto* list = dynamic_cast<wxChoice*>(sheet->FindWindow(Page::kPortListId));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetStringSelection(), "COM6");
    EXPECT_EQ(list->FindString("COM7"), wxNOT_FOUND);
    PostChoice(list, list->FindString("COM9"));
    ASSERT_TRUE(PumpUntil([&] { return sheet->FindWindow(wxID_APPLY)->IsEnabled(); }, kWaitMs));
    PostClick(sheet->FindWindow(wxID_APPLY));
    ASSERT_TRUE(PumpUntil([&] { return !sheet->FindWindow(wxID_APPLY)->IsEnabled(); }, kWaitMs));

    std::string port, peer;
    // The first vcomd device reports its port name and its peer.
    EXPECT_EQ(platform::serial::VcomDeviceStatus("ROOT\\PORTS\\0000", port, peer), 0u);
    // Only the host side is renamed; the peer keeps COM7.
    EXPECT_EQ(port + " " + peer, "COM9 COM7");
    EXPECT_EQ(Value(kHost, "PortName"), "sz:COM9");
    EXPECT_EQ(ports.GetVirtualPortName(0), "COM9");
    EXPECT_TRUE(service.WaitForState(scm::kServiceStopped));
    Picture(sheet, "SetupPages-vcomd-applied.png");

    // Another page, then the port page again: the service starts 1500 ms
    // after the port page came back, and runs.
    sheet->GetBookCtrl()->SetSelection(1);
    // Lets the page change to the counting page settle before the return time is taken.
    PumpFor(50);
    const uint64_t returned = platform::NowMs();
    sheet->GetBookCtrl()->SetSelection(0);
    ASSERT_TRUE(PumpUntil([&] { return control.requests.size() == 2; }, kWaitMs));
    EXPECT_EQ(control.requests[0].first, "stop");
    EXPECT_EQ(control.requests[1].first, "start");
    // The clock is real here, so the start is only bounded from below.
    EXPECT_GE(control.requests[1].second - returned, 1500u);
    EXPECT_TRUE(service.WaitForState(scm::kServiceRunning));
    // The service saw three requests: the start from setup, the stop from apply, and the start
    // after the port page came back.
    EXPECT_EQ(service.Calls(), (std::vector<std::string> {"start", "stop", "start"}));
    EXPECT_EQ(list->GetStringSelection(), "COM9");
    // After the rename, the old name COM6 is free and is offered again.
    EXPECT_NE(list->FindString("COM6"), wxNOT_FOUND) << "released, and free again";
    sheet->Destroy();
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
}

} // namespace
