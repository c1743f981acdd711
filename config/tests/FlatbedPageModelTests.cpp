// The flatbed page's model: what it loads, which controls follow the enable
// switch, what it hides without full options, the comparison with the
// registry, and Apply with the keys it creates.
#include "FlatbedPageModel.h"
#include "PageTestContext.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace qels::testing;
using Page = FlatbedPageModel;

namespace {

// Subkey of kSettings that holds the page's option values. The "Flatbed Enabled" switch sits on
// kSettings itself, and BarcodeEnabled sits on kEngine.
const std::string kFlatbed = kSettings + "\\Flatbed";
// The engine's key holds just one of the page's values, BarcodeEnabled. Load reads it, the
// comparison checks it and Apply writes it, creating the key if needed.
const std::string kEngine = "SOFTWARE\\Tarsel\\Docuvane";

// Controls that are always shown and whose enable state equals the enable switch, whatever
// FullOptions holds.
const std::vector<int> kOptionIds = {Page::kSoundId, Page::kBarcodeId, Page::kOcrId, Page::kDg1Id,
                                     Page::kEnableGroupId, Page::kNotOcr801Id};
// Controls shown only when FullOptions is nonzero. Their enable state follows the switch only
// while they are shown.
const std::vector<int> kFullOptionIds = {Page::kMrzValidationId, Page::kLightFirstId,  Page::kDecodeOrderId,
                                         Page::kDecodeOrderLabelId, Page::kBarcodeGroupId, Page::kOtherGroupId};

// Every value the page shows, stored as the page starts.
void StoreInitial()
{
    // These values equal what Load keeps when nothing is stored (sounder 1, DG1OCR 1, DG1 0, OCR
    // 1, MRZ 0, light first 0, decode order 3). A Load over them therefore compares as unmodified.
    SetDword(kSettings, "Flatbed Enabled", 1);
    for (const auto& [name, value] : std::map<std::string, uint32_t> {{"Sounder", 1}, {"DG1OCR", 1}, {"DG1", 0},
                                                                     {"OCR", 1}, {"MRZValidation", 0},
                                                                     {"BarcodeLightFirst", 0},
                                                                     {"BarcodeDecodeOrder", 3}})
        SetDword(kFlatbed, name, value);
    // Barcode off, matching the page's initial barcode value of 0.
    SetDword(kEngine, "BarcodeEnabled", 0);
}

class FlatbedPageTest : public PageTest {
protected:
    // FullOptions is written before Load because Load reads it together with the other values.
    void Load(uint32_t fullOptions)
    {
        SetDword(kSettings, "FullOptions", fullOptions);
        page.Load(SheetSwitches {});
    }

    // Built over the fixture's context, so Apply and activation reach the fixture's fake service.
    Page page {context};
};

// The first Load sees only an empty kSettings key, so every field keeps its initial value and an
// absent FullOptions counts as off.
TEST_F(FlatbedPageTest, load_takes_dwords_only_and_keeps_the_initial_values_otherwise)
{
    Create(kSettings);
    page.Load(SheetSwitches {});
    EXPECT_EQ(page.Data().enabled, 1);
    EXPECT_EQ(page.Data().sounder, 1);
    EXPECT_EQ(page.Data().barcode, 0);
    EXPECT_EQ(page.Data().ocr, 1);
    EXPECT_EQ(page.Data().dg1Ocr, 1);
    EXPECT_EQ(page.Data().dg1, 0);
    EXPECT_EQ(page.Data().mrzValidation, 0);
    EXPECT_EQ(page.Data().lightFirst, 0);
    EXPECT_EQ(page.Data().decodeOrder, 3);
    EXPECT_FALSE(page.FullOptions());

    SetDword(kSettings, "FullOptions", 1);
    SetDword(kSettings, "Flatbed Enabled", 0);
    SetDword(kFlatbed, "Sounder", 0);
    SetDword(kFlatbed, "DG1", 1);
    SetString(kFlatbed, "OCR", "0");        // not a DWORD: ignored
    SetDword(kFlatbed, "BarcodeDecodeOrder", 1);
    SetDword(kEngine, "BarcodeEnabled", 1);
    page.Load(SheetSwitches {});
    EXPECT_TRUE(page.FullOptions());
    EXPECT_EQ(page.Data().enabled, 0);
    EXPECT_EQ(page.Data().sounder, 0);
    EXPECT_EQ(page.Data().dg1, 1);
    // OCR was stored as text above, so it is skipped and keeps 1.
    EXPECT_EQ(page.Data().ocr, 1);
    EXPECT_EQ(page.Data().decodeOrder, 1);
    EXPECT_EQ(page.Data().barcode, 1);

    // FullOptions stored as text counts as off.
    SetString(kSettings, "FullOptions", "1");
    page.Load(SheetSwitches {});
    EXPECT_FALSE(page.FullOptions());
}

TEST_F(FlatbedPageTest, the_options_follow_the_enable_switch_and_only_if_no_dg1_also_ocr)
{
    struct Case {
        uint32_t fullOptions;
        int32_t enabled;
        int32_t ocr;
    };
    // Each case is {fullOptions, enabled, ocr}, and the trace prints them joined, e.g. "110".
    for (const Case& c : std::vector<Case> {{0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.fullOptions) + std::to_string(c.enabled) + std::to_string(c.ocr));
        Load(c.fullOptions);
        page.OnSetActive();
        page.Data().enabled = c.enabled;
        page.Data().ocr = c.ocr;
        // The values are set directly after OnSetActive, so the enable states are recomputed here
        // from the new values.
        page.EnableDependents();
        // The enable switch itself is never disabled.
        EXPECT_TRUE(page.IsEnabled(Page::kEnableId));
        for (const int id : kOptionIds)
            EXPECT_EQ(page.IsEnabled(id), c.enabled != 0) << id;
        // For {0, 1, 0} the page is enabled but OCR is off, so the DG1 OCR control is disabled.
        EXPECT_EQ(page.IsEnabled(Page::kDg1OcrId), c.enabled != 0 && c.ocr != 0);
        // Without full options these are hidden and keep their enable state.
        for (const int id : kFullOptionIds) {
            // For {1, 0, 0} the controls are shown and disabled. For {0, 0, 1} they are hidden and
            // stay enabled.
            EXPECT_EQ(page.IsEnabled(id), c.fullOptions == 0 || c.enabled != 0) << id;
            EXPECT_EQ(page.IsShown(id), c.fullOptions != 0) << id;
        }
        for (const int id : kOptionIds)
            EXPECT_TRUE(page.IsShown(id)) << id;
        EXPECT_TRUE(page.IsShown(Page::kEnableId));
        EXPECT_TRUE(page.IsShown(Page::kDg1OcrId));
    }
}

// registry() writes the stored state and page() edits the loaded values. The expected flag is
// checked both from CompareWithRegistry and from IsModified afterwards.
struct CompareCase {
    const char* title;
    std::function<void()> registry;          // over an empty Parameters key
    std::function<void(Page::Values&)> page; // after Load
    bool modified;
};

// An absent value compares equal to whatever the page holds, except BarcodeEnabled: when it is
// absent it equals only barcode off, so picking barcode counts as a change.
TEST_F(FlatbedPageTest, the_comparison_counts_absent_values_as_equal_but_barcode_as_off)
{
    const std::vector<CompareCase> cases = {
        {"every value stored", StoreInitial, [](Page::Values&) {}, false},
        {"nothing stored", [] {}, [](Page::Values&) {}, false},
        {"nothing stored, barcode picked", [] {}, [](Page::Values& v) { v.barcode = 1; }, true},
        {"no BarcodeEnabled, barcode off", [] { SetDword(kFlatbed, "Sounder", 1); }, [](Page::Values&) {}, false},
        {"a value stored as text", [] { SetString(kFlatbed, "Sounder", "0"); },
         [](Page::Values& v) { v.sounder = 0; }, false},
        {"enable switch", StoreInitial, [](Page::Values& v) { v.enabled = 0; }, true},
        {"sound", StoreInitial, [](Page::Values& v) { v.sounder = 0; }, true},
        {"DG1", StoreInitial, [](Page::Values& v) { v.dg1 = 1; }, true},
        {"decode order", StoreInitial, [](Page::Values& v) { v.decodeOrder = 0; }, true},
        {"light first", StoreInitial, [](Page::Values& v) { v.lightFirst = 1; }, true},
        {"barcode", StoreInitial, [](Page::Values& v) { v.barcode = 1; }, true},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Both trees are removed so that each case's registry function starts from nothing stored.
        Create("SYSTEM\\CurrentControlSet\\Services\\Trevalo").DeleteTree("Parameters");
        Create("SOFTWARE\\Tarsel").DeleteTree("Docuvane");
        c.registry();
        page.Load(SheetSwitches {});
        c.page(page.Data());
        EXPECT_EQ(page.CompareWithRegistry(), c.modified);
        EXPECT_EQ(page.IsModified(), c.modified);
    }
}

TEST_F(FlatbedPageTest, apply_writes_every_value_and_creates_the_keys_it_needs)
{
    // Only the service's key is there: no Settings\Flatbed, no engine key.
    SetDword(kSettings, "FullOptions", 0);
    page.Load(SheetSwitches {});
    page.OnSetActive();
    Page::Values& v = page.Data();
    // Disabled options are still written, so the switch off does not shorten the write.
    v.enabled = 0; // every option disabled, all still written
    v.sounder = 0;
    v.barcode = 1;
    v.dg1 = 1;
    v.decodeOrder = 1;
    ASSERT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    // Apply stops the service once and does not start it again.
    EXPECT_EQ(service.Calls(), "stop@0");
    // Unchanged values such as DG1OCR and OCR are written as well, into a Flatbed key that did not
    // exist before Apply.
    const std::map<std::string, std::string> written = {
        {"Sounder", "dword:0"}, {"DG1OCR", "dword:1"},        {"DG1", "dword:1"},
        {"OCR", "dword:1"},     {"MRZValidation", "dword:0"}, {"BarcodeLightFirst", "dword:0"},
        {"BarcodeDecodeOrder", "dword:1"},
    };
    for (const auto& [name, value] : written)
        EXPECT_EQ(Value(kFlatbed, name), value) << name;
    EXPECT_EQ(Value(kSettings, "Flatbed Enabled"), "dword:0");
    EXPECT_EQ(Value(kEngine, "BarcodeEnabled"), "dword:1");
    EXPECT_FALSE(page.IsModified());
    // After a successful Apply the registry holds exactly the page's values, so the comparison
    // finds nothing.
    EXPECT_FALSE(page.CompareWithRegistry()) << "what was written is what the page shows";

    // The next activation starts the service 500 ms later.
    page.OnSetActive();
    // The call log keeps the earlier stop, and the start is appended at the time the activation
    // reaches it.
    EXPECT_EQ(service.Calls(), "stop@0 start@1500");
}

// A decode order of 9 is loaded as is and compares equal. Apply leaves the stored 9 in place while
// writing the other values.
TEST_F(FlatbedPageTest, a_decode_order_outside_the_list_is_never_written)
{
    StoreInitial();
    SetDword(kFlatbed, "BarcodeDecodeOrder", 9);
    page.Load(SheetSwitches {});
    EXPECT_FALSE(page.CompareWithRegistry());
    page.Data().mrzValidation = 1;
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(Value(kFlatbed, "BarcodeDecodeOrder"), "dword:9");
    EXPECT_EQ(Value(kFlatbed, "MRZValidation"), "dword:1");
}

} // namespace
