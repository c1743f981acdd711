// The BGR and flatbed pages in the sheet on a virtual display: every control
// by its id, the full and reduced flatbed page, one and two boarding-gate
// readers, a protocol picked with its preset shown, and Apply writing.
// Pictures of each state go to test-artefacts/qels/.
#include "BgrPageModel.h"
#include "CPropertyPage.h"
#include "FlatbedPageModel.h"
#include "GuiTesting.h"
#include "PageTestContext.h"
#include "SetupPages.h"

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

using namespace qels::testing;
using guitest::PostChoice;
using guitest::PostClick;
using guitest::PumpFor;
using guitest::PumpUntil;
using Bgr = BgrPageModel;
using Flatbed = FlatbedPageModel;

namespace {

// An upper bound on each wait. A passing test returns as soon as its condition holds, so only a
// failing wait lasts the full 15 seconds.
constexpr uint32_t kWaitMs = 15000; // a bound, never an expectation of speed
// Both key paths are built on the fixture's kParams and kSettings roots. Open writes BGRCount
// under kBgrKey, and the Apply tests read the written values back from kBgrKey and kFlatbedKey.
const std::string kBgrKey = kParams + "\\BGR";
const std::string kFlatbedKey = kSettings + "\\Flatbed";

// The sheet fixture builds on PageTest, whose ports, service, context and registry helpers
// (SetDword, Value) these tests use.
class PagesTest : public PageTest {
protected:
    void SetUp() override
    {
        // The three names are made virtual, reserved and existing at once. The page then treats
        // COM7 and COM8, the names the BGR page shows for its readers, as the readers' own ports,
        // and keeps them out of the free names.
        ports.virtualPorts = {"COM6", "COM7", "COM8"};
        ports.reserved = {"COM6", "COM7", "COM8"};
        ports.existing = {"COM6", "COM7", "COM8"};
        // With this switch at 0, the sheet holds the flatbed page alone, or the flatbed page plus
        // the BGR page when BGRCount is nonzero. The page-count checks depend on that.
        SetDword(kSettings, "ATBOCR", 0); // the port page stays out
    }
    void TearDown() override
    {
        // Destroy only schedules deletion, so the loop pumps events until no top-level window is
        // left. The next test then starts with an empty window list.
        if (sheet != nullptr)
            sheet->Destroy();
        EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
    }
    // The options and reader count are written before the model and sheet are made, so both are
    // built over these values. Callers must destroy any earlier sheet first, because the new model
    // replaces the one the old sheet refers to.
    void Open(uint32_t fullOptions, uint32_t bgrCount)
    {
        SetDword(kSettings, "FullOptions", fullOptions);
        SetDword(kBgrKey, "BGRCount", bgrCount);
        model = std::make_unique<SheetModel>(context);
        // The sheet is a parentless top-level window that wxWidgets owns. The fixture frees it
        // with Destroy, never with delete.
        sheet = new SetupPages(nullptr, *model);
        sheet->Show();
        // The check waits until the sheet is really on screen, so controls exist and have been
        // laid out before any click or screenshot.
        ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }, kWaitMs));
    }
    // Brings page `index` to the front.
    void ShowPage(size_t index)
    {
        // A notebook page that is not selected keeps its controls hidden. The BGR tests select
        // page 1 this way before they read or click anything.
        sheet->GetBookCtrl()->SetSelection(index);
        ASSERT_TRUE(PumpUntil([&] { return sheet->GetBookCtrl()->GetPage(index)->IsShownOnScreen(); }, kWaitMs));
    }
    // A control of the page under test by its id (ids repeat across pages).
    wxWindow* Find(int id) { return sheet->View(slot)->FindWindow(id); }
    // A wrong type and a missing id both give null here, and the failure message names the id.
    template <class T>
    T* Control(int id)
    {
        auto* control = dynamic_cast<T*>(Find(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    // The tests read the enabled state of the sheet's Apply button as the sign that some page
    // differs from the registry.
    wxWindow* ApplyButton() { return sheet->FindWindow(wxID_APPLY); }
    // The 200 ms pump lets pending paints finish before the capture. The saved PNG is then
    // reloaded to prove the file is a readable image.
    void Picture(const std::string& name)
    {
        PumpFor(200);
        const std::string path = guitest::ArtefactPath("qels", name);
        ASSERT_TRUE(guitest::SaveScreenshot(sheet, path)) << path;
        EXPECT_TRUE(wxImage(path, wxBITMAP_TYPE_PNG).IsOk()) << path;
    }

    // The sheet is built over *model. In the loops, the old sheet is destroyed and fully deleted
    // before Open replaces the model.
    std::unique_ptr<SheetModel> model;
    SetupPages* sheet = nullptr;
    // This selects which page's view Find searches. Flatbed tests keep the default, and BGR tests
    // switch it.
    SheetModel::Slot slot = SheetModel::kFlatbedPage;
};

TEST_F(PagesTest, the_flatbed_page_shows_every_control_and_hides_the_full_options_without_them)
{
    // The full options are checked first (1), then the reduced page (0). The second pass tears
    // down the first sheet and waits until no window is left before reopening.
    for (const uint32_t fullOptions : {1u, 0u}) {
        SCOPED_TRACE(fullOptions);
        if (sheet != nullptr) {
            sheet->Destroy();
            ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
        }
        Open(fullOptions, 0);
        // BGRCount is 0 and the port page is switched off, so the flatbed page is the sheet's only
        // page.
        ASSERT_EQ(sheet->GetBookCtrl()->GetPageCount(), 1u);
        EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(0), "OCR8xx Configuration");
        EXPECT_EQ(sheet->GetBookCtrl()->GetPage(0)->GetId(), Flatbed::kDialogId);
        const std::vector<std::pair<int, const char*>> boxes = {
            {Flatbed::kEnableId, "Enable OCR8xx"}, {Flatbed::kSoundId, "Enable Sound"},
            {Flatbed::kBarcodeId, "Enable Barcode"}, {Flatbed::kOcrId, "Enable OCR"},
            {Flatbed::kDg1OcrId, "Only If No DG1"}, {Flatbed::kDg1Id, "Enable DG1"},
            {Flatbed::kMrzValidationId, "Validate MRZ Data"}, {Flatbed::kLightFirstId, "Visible Light On First"},
        };
        for (const auto& [id, text] : boxes)
            EXPECT_EQ(Control<wxCheckBox>(id)->GetLabel(), text);
        EXPECT_EQ(Control<wxStaticText>(Flatbed::kNotOcr801Id)->GetLabel(), "(Not OCR801)");
        EXPECT_EQ(Control<wxStaticText>(Flatbed::kDecodeOrderLabelId)->GetLabel(), "Barcode/MRZ Decode Order");
        EXPECT_EQ(Control<wxStaticBox>(Flatbed::kEnableGroupId)->GetLabel(), "Enable Options");
        EXPECT_EQ(Control<wxStaticBox>(Flatbed::kOtherGroupId)->GetLabel(), "Other Options");
        EXPECT_EQ(Control<wxStaticBox>(Flatbed::kBarcodeGroupId)->GetLabel(), "Barcode Options");
        wxChoice* order = Control<wxChoice>(Flatbed::kDecodeOrderId);
        ASSERT_EQ(order->GetCount(), 5u);
        EXPECT_EQ(order->GetString(0), "Barcode Only");
        EXPECT_EQ(order->GetString(4), "Barcode and MRZ");
        // Nothing is stored for the decode order, so the page selects this entry by default.
        EXPECT_EQ(order->GetStringSelection(), "MRZ or Barcode");
        EXPECT_TRUE(Control<wxCheckBox>(Flatbed::kEnableId)->GetValue());
        // These controls belong to the full options only. They are shown exactly when FullOptions
        // is nonzero and hidden otherwise.
        for (const int id : {Flatbed::kMrzValidationId, Flatbed::kLightFirstId, Flatbed::kDecodeOrderId,
                             Flatbed::kDecodeOrderLabelId, Flatbed::kBarcodeGroupId, Flatbed::kOtherGroupId})
            EXPECT_EQ(Find(id)->IsShown(), fullOptions != 0) << id;
        EXPECT_FALSE(ApplyButton()->IsEnabled()) << "nothing stored, nothing differs";
        Picture(fullOptions != 0 ? "FlatbedPage-full.png" : "FlatbedPage-reduced.png");
    }
}

TEST_F(PagesTest, flatbed_clicks_follow_the_enable_switch_and_apply_writes_what_the_bridge_reads)
{
    Open(1, 0);
    // "Enable OCR" off disables "Only If No DG1"; the enable switch off
    // disables every option.
    PostClick(Control<wxCheckBox>(Flatbed::kOcrId));
    // PostClick only queues the event, so the test waits for the dependent control to change
    // rather than checking at once.
    ASSERT_TRUE(PumpUntil([&] { return !Find(Flatbed::kDg1OcrId)->IsEnabled(); }, kWaitMs));
    EXPECT_TRUE(Find(Flatbed::kDg1Id)->IsEnabled());
    EXPECT_FALSE(ApplyButton()->IsEnabled()) << "a value absent from the registry counts as equal";
    // Turning the enable switch off disables every option, the enable group box included. The
    // second click at 180 turns it back on before the values are edited.
    PostClick(Control<wxCheckBox>(Flatbed::kEnableId));
    ASSERT_TRUE(PumpUntil([&] { return !Find(Flatbed::kSoundId)->IsEnabled(); }, kWaitMs));
    for (const int id : {Flatbed::kBarcodeId, Flatbed::kOcrId, Flatbed::kDg1Id, Flatbed::kMrzValidationId,
                         Flatbed::kLightFirstId, Flatbed::kDecodeOrderId, Flatbed::kEnableGroupId})
        EXPECT_FALSE(Find(id)->IsEnabled()) << id;
    Picture("FlatbedPage-disabled.png");
    PostClick(Control<wxCheckBox>(Flatbed::kEnableId));
    ASSERT_TRUE(PumpUntil([&] { return Find(Flatbed::kSoundId)->IsEnabled(); }, kWaitMs));

    PostClick(Control<wxCheckBox>(Flatbed::kSoundId));
    PostClick(Control<wxCheckBox>(Flatbed::kBarcodeId));
    PostChoice(Control<wxChoice>(Flatbed::kDecodeOrderId), 1);
    // Sound is turned off, the barcode box is toggled, and decode order entry 1 is picked. These
    // edits now differ from the registry, so Apply becomes enabled.
    ASSERT_TRUE(PumpUntil([&] { return ApplyButton()->IsEnabled(); }, kWaitMs));
    PostClick(ApplyButton());
    // Apply turns disabled again once the write has finished, which makes it a usable signal that
    // the values below are in place.
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    EXPECT_EQ(Value(kSettings, "Flatbed Enabled"), "dword:1");
    EXPECT_EQ(Value(kFlatbedKey, "Sounder"), "dword:0");
    // OCR reads 0 because its box was unticked at the start of this test and never ticked again.
    EXPECT_EQ(Value(kFlatbedKey, "OCR"), "dword:0");
    EXPECT_EQ(Value(kFlatbedKey, "BarcodeDecodeOrder"), "dword:1");
    // The barcode switch is written under a key outside the settings tree, apart from the other
    // flatbed values.
    EXPECT_EQ(Value("SOFTWARE\\Tarsel\\Docuvane", "BarcodeEnabled"), "dword:1");
    // The service is stopped once, at offset 0, for the write. No restart follows within this
    // test.
    EXPECT_EQ(service.Calls(), "stop@0");
}

TEST_F(PagesTest, the_bgr_page_shows_its_controls_for_one_and_two_readers)
{
    // Find now searches the BGR page's view, since ids repeat across pages.
    slot = SheetModel::kBgrPage;
    // Two readers are checked first, then one. Each pass rebuilds the sheet with the new BGRCount.
    for (const uint32_t count : {2u, 1u}) {
        SCOPED_TRACE(count);
        if (sheet != nullptr) {
            sheet->Destroy();
            ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
        }
        Open(1, count);
        // With a nonzero BGRCount, the BGR page becomes page 1, after the flatbed page.
        ASSERT_EQ(sheet->GetBookCtrl()->GetPageCount(), 2u);
        EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(1), "BGR Configuration");
        EXPECT_EQ(sheet->GetBookCtrl()->GetPage(1)->GetId(), Bgr::kDialogId);
        ShowPage(1);
        const std::vector<std::pair<int, const char*>> boxes = {
            {Bgr::kStrictDisplayId, "Strict Display"}, {Bgr::kAckPacketsId, "ACK Packets"},
            {Bgr::kLrcPacketsId, "LRC Packets"},       {Bgr::kWaitHostMsgId, "Wait Host Msg"},
            {Bgr::kBeepOnAcceptId, "Beep on Accept"},  {Bgr::kBeepOnRejectId, "Beep On Reject"},
            {Bgr::kBeepOnAlarmId, "Beep On Alarm"},    {Bgr::kBeepOnGlrId, "Beep On GLR"},
            {Bgr::kVirtualCouponId, "Virtual Coupon"}, {Bgr::kBarcodeCrId, "Barcode CR"},
            {Bgr::kAea2006Id, "AEA2006 Barcodes"},
        };
        for (const auto& [id, text] : boxes)
            EXPECT_EQ(Control<wxCheckBox>(id)->GetLabel(), text);
        wxChoice* protocol = Control<wxChoice>(Bgr::kProtocolId);
        ASSERT_EQ(protocol->GetCount(), 7u);
        EXPECT_EQ(protocol->GetString(4), "RESA CREWS");
        // Nothing is stored under BGR apart from the count, so the protocol selection is the
        // default, index 0.
        EXPECT_EQ(protocol->GetStringSelection(), "SITA APC");
        wxChoice* trigger = Control<wxChoice>(Bgr::kTriggerId);
        ASSERT_EQ(trigger->GetCount(), 4u);
        EXPECT_EQ(trigger->GetString(3), "Adaptive - Phone first");
        EXPECT_EQ(Control<wxChoice>(Bgr::kBgr1PortId)->GetStringSelection(), "COM7");
        wxChoice* second = Control<wxChoice>(Bgr::kBgr2PortId);
        EXPECT_EQ(second->IsEnabled(), count > 1);
        // With one reader, the second list holds only the not-installed entry and stays disabled.
        EXPECT_EQ(second->GetStringSelection(), count > 1 ? "COM8" : "<NOT INSTALLED>");
        EXPECT_EQ(Control<wxTextCtrl>(Bgr::kBoardingTimeoutId)->GetValue(), "0");
        EXPECT_EQ(Control<wxTextCtrl>(Bgr::kTransactionCodeId)->GetValue(), "CUTE2");
        // ACK Packets is disabled under the default protocol. The model tests enable it only for
        // SIMPLE AEA, EGR and X7 EGR.
        EXPECT_FALSE(Control<wxCheckBox>(Bgr::kAckPacketsId)->IsEnabled());
        // A short pump lets any queued update events finish before Apply's state is read.
        PumpFor(100);
        EXPECT_FALSE(ApplyButton()->IsEnabled()) << "an untouched page over an empty section";
        Picture(count > 1 ? "BgrPage-two-readers.png" : "BgrPage-one-reader.png");
    }
}

TEST_F(PagesTest, picking_a_protocol_shows_its_preset_and_apply_renames_and_writes)
{
    slot = SheetModel::kBgrPage;
    Open(1, 2);
    ShowPage(1);
    PostChoice(Control<wxChoice>(Bgr::kProtocolId), Bgr::kResaCrews);
    // Picking RESA CREWS lays its preset: a timeout of 15, the wait and AEA2006 switches on,
    // Barcode CR off. The transaction code stays CUTE2.
    ASSERT_TRUE(PumpUntil([&] { return Control<wxTextCtrl>(Bgr::kBoardingTimeoutId)->GetValue() == "15"; }, kWaitMs));
    EXPECT_TRUE(Control<wxCheckBox>(Bgr::kWaitHostMsgId)->GetValue());
    EXPECT_TRUE(Control<wxCheckBox>(Bgr::kAea2006Id)->GetValue());
    EXPECT_FALSE(Control<wxCheckBox>(Bgr::kBarcodeCrId)->GetValue());
    EXPECT_EQ(Control<wxTextCtrl>(Bgr::kTransactionCodeId)->GetValue(), "CUTE2");
    EXPECT_TRUE(ApplyButton()->IsEnabled());

    // Switching to EGR sets ACK on and enables it, disables the transaction code and the wait
    // switch, and sets the timeout back to 0.
    PostChoice(Control<wxChoice>(Bgr::kProtocolId), Bgr::kEgr);
    ASSERT_TRUE(PumpUntil([&] { return !Find(Bgr::kTransactionCodeId)->IsEnabled(); }, kWaitMs));
    EXPECT_TRUE(Control<wxCheckBox>(Bgr::kAckPacketsId)->GetValue());
    EXPECT_TRUE(Control<wxCheckBox>(Bgr::kAckPacketsId)->IsEnabled());
    EXPECT_FALSE(Control<wxCheckBox>(Bgr::kWaitHostMsgId)->IsEnabled());
    EXPECT_EQ(Control<wxTextCtrl>(Bgr::kBoardingTimeoutId)->GetValue(), "0");
    Picture("BgrPage-egr.png");

    wxChoice* first = Control<wxChoice>(Bgr::kBgr1PortId);
    // COM20 is offered because it is neither reserved nor existing in the fixture's port system.
    PostChoice(first, first->FindString("COM20"));
    PumpFor(100);
    PostClick(ApplyButton());
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    // A single rename is made, from the first reader's stored port to the new one. The second
    // reader's port is unchanged, so no rename happens for it.
    EXPECT_EQ(ports.calls, (std::vector<std::string> {"rename -1 COM7>COM20"}));
    EXPECT_EQ(Value(kBgrKey, "BGR1Port"), "sz:COM20");
    EXPECT_EQ(Value(kBgrKey, "BGR2Port"), "sz:COM8");
    // Protocol 3 is EGR's index in the protocol list, where RESA CREWS is 4.
    EXPECT_EQ(Value(kBgrKey, "Protocol"), "dword:3");
    EXPECT_EQ(Value(kBgrKey, "AckPackets"), "dword:1");
    EXPECT_EQ(Value(kBgrKey, "TransactionCode"), "sz:CUTE2");
    EXPECT_EQ(service.Calls(), "stop@0");
}

} // namespace
