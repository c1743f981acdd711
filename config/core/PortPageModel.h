// The port page without its window: the host COM port of the ATB/OCR output
// (a virtual serial port, renamed when the administrator picks another name),
// the output protocol, the auxiliary-port routing, the outside imagers'
// switch, DLE stuffing, the keyboard output method and the log switch.
#pragma once

#include "IPropertyPage.h"
#include "PageContext.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class PortPageModel : public IPropertyPage {
public:
    static constexpr int kDialogId = 108;
    static constexpr const char* kCaption = "ATB/OCR Port Settings";

    // Control ids.
    static constexpr int kPortLabelId = 1050;      // "&Com Port"
    static constexpr int kPortListId = 1000;
    static constexpr int kConfiguredForId = 1020;  // "Configured for: "
    static constexpr int kArincId = 1002;
    static constexpr int kSitaId = 1003;
    static constexpr int kUnformattedId = 1049;
    static constexpr int kRteId = 1048;
    static constexpr int kCuppsId = 1051;
    static constexpr int kCrSuffixId = 1052;
    static constexpr int kKeyboardLabelId = 1021;
    static constexpr int kKeyboardListId = 1077;
    static constexpr int kBarcodeDataId = 1038;
    static constexpr int kOcrDataId = 1013;
    static constexpr int kGlrSupportId = 1072;     // ManageHHPHID
    static constexpr int kUseDleId = 1075;         // UseDLE
    static constexpr int kLoggingId = 1076;        // Log Enabled

    // The protocol radios in the order of their Format values 0 to 5, the
    // auxiliary-port radios in the order of AuxPort 0 and 1, the keyboard
    // methods in the order of KeyboardOutputMethod 0 and 1.
    static constexpr std::array<int, 6> kProtocolIds {kArincId, kSitaId, kUnformattedId, kRteId, kCuppsId, kCrSuffixId};
    static constexpr std::array<const char*, 6> kProtocolTexts {"Arinc", "Sita", "Unformatted", "RTE", "CUPPS", "CR Suffix"};
    static constexpr std::array<int, 2> kAuxIds {kBarcodeDataId, kOcrDataId};
    static constexpr std::array<const char*, 2> kAuxTexts {"Barcode Data", "OCR Data"};
    static constexpr std::array<const char*, 2> kKeyboardMethods {"DEFAULT", "UNICODE"};
    static constexpr const char* kKeyboardLabel = "Keyboard Mode:";

    // The port list: COM1 to COM64.
    static constexpr uint32_t kListedPorts = 64;
    // After an apply, the page starts the service this long after it comes
    // to the front again.
    static constexpr uint32_t kStartDelayMs = 1500;

    // The page's data. An index outside its choices selects nothing and is
    // never written.
    struct Values {
        int32_t protocol = 1;       // Format
        std::string portName;       // Host\PortName
        int32_t auxPort = 0;        // AuxPort
        // The service's defaults when the values are absent.
        int32_t manageHHPHID = 1;   // ManageHHPHID
        int32_t useDLE = 0;         // UseDLE
        int32_t logEnabled = 0;     // Log Enabled
        int32_t keyboardMethod = 0; // KeyboardOutputMethod
        std::string keyboardLabel = kKeyboardLabel;
    };

    explicit PortPageModel(PageContext& context) : m_context(context) {}

    std::string Title() const override { return kCaption; }
    void Load(const SheetSwitches& switches) override;
    void OnSetActive() override;
    bool CompareWithRegistry() override;
    bool OnApply() override;

    Values& Data() { return m_values; }
    const Values& Data() const { return m_values; }
    bool FullOptions() const { return m_fullOptions; }

    // The names the port list offers (filled when the page comes to the
    // front), and the one that stands for the page's port name (-1: none).
    const std::vector<std::string>& PortList() const { return m_portList; }
    int PortSelection() const;
    // The administrator picked item `index` of the list. The stored spelling
    // of a name stays when the same port is picked ("com6" for COM6).
    void SelectPort(int index);

    // False for the controls the page hides without full options.
    bool IsShown(int controlId) const { return m_hidden.count(controlId) == 0; }

    static bool ValidProtocol(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kProtocolIds.size()); }
    static bool ValidAuxPort(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kAuxIds.size()); }
    static bool ValidKeyboardMethod(int32_t index)
    {
        return index >= 0 && index < static_cast<int32_t>(kKeyboardMethods.size());
    }

private:
    PageContext& m_context;
    Values m_values;
    bool m_fullOptions = false;
    std::vector<std::string> m_portList;
    std::set<int> m_hidden;
};
