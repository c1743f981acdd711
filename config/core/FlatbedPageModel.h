// The flatbed page without its window: whether the service runs the flatbed
// bridge at all (Settings\Flatbed Enabled), the options the bridge reads at
// its start (Settings\Flatbed) and the engine's barcode switch (the engine's
// key, BarcodeEnabled).
#pragma once

#include "IPropertyPage.h"
#include "PageContext.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

class FlatbedPageModel : public IPropertyPage {
public:
    static constexpr int kDialogId = 134;
    static constexpr const char* kCaption = "OCR8xx Configuration";

    // Control ids.
    static constexpr int kEnableId = 1073;          // "Enable OCR8xx"
    static constexpr int kEnableGroupId = 1086;     // "Enable Options"
    static constexpr int kSoundId = 1074;           // "Enable Sound"
    static constexpr int kBarcodeId = 1076;         // "Enable Barcode"
    static constexpr int kNotOcr801Id = 1088;       // "(Not OCR801)"
    static constexpr int kOcrId = 1078;             // "Enable OCR"
    static constexpr int kDg1OcrId = 1080;          // "Only If No DG1"
    static constexpr int kDg1Id = 1079;             // "Enable DG1"
    static constexpr int kOtherGroupId = 1087;      // "Other Options"
    static constexpr int kMrzValidationId = 1082;   // "Validate MRZ Data"
    static constexpr int kBarcodeGroupId = 1085;    // "Barcode Options"
    static constexpr int kLightFirstId = 1081;      // "Visible Light On First"
    static constexpr int kDecodeOrderLabelId = 1083; // "Barcode/MRZ Decode Order"
    static constexpr int kDecodeOrderId = 1084;

    static constexpr std::array<const char*, 5> kDecodeOrders {"Barcode Only", "MRZ Only", "Barcode or MRZ",
                                                               "MRZ or Barcode", "Barcode and MRZ"};
    static constexpr uint32_t kStartDelayMs = 500;

    // The page's data, as it starts. An order outside the list selects
    // nothing and is never written.
    struct Values {
        int32_t enabled = 1;       // Settings\Flatbed Enabled
        int32_t sounder = 1;
        int32_t barcode = 0;       // the engine's BarcodeEnabled
        int32_t ocr = 1;
        int32_t dg1Ocr = 1;
        int32_t dg1 = 0;
        int32_t mrzValidation = 0;
        int32_t lightFirst = 0;    // BarcodeLightFirst
        int32_t decodeOrder = 3;   // BarcodeDecodeOrder
    };

    explicit FlatbedPageModel(PageContext& context) : m_context(context) {}

    std::string Title() const override { return kCaption; }
    void Load(const SheetSwitches& switches) override;
    void OnSetActive() override;
    bool CompareWithRegistry() override;
    bool OnApply() override;

    // The option controls follow the enable switch, and "Only If No DG1"
    // also "Enable OCR"; with full options the barcode and other options
    // follow it too.
    void EnableDependents();

    Values& Data() { return m_values; }
    const Values& Data() const { return m_values; }
    bool FullOptions() const { return m_fullOptions; }

    bool IsEnabled(int controlId) const { return m_disabled.count(controlId) == 0; }
    // False for the controls the page hides without full options.
    bool IsShown(int controlId) const { return m_hidden.count(controlId) == 0; }

    static bool ValidDecodeOrder(int32_t index)
    {
        return index >= 0 && index < static_cast<int32_t>(kDecodeOrders.size());
    }

private:
    PageContext& m_context;
    Values m_values;
    bool m_fullOptions = false;
    std::set<int> m_disabled;
    std::set<int> m_hidden;
};
