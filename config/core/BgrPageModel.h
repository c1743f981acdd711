// The BGR page without its window: the section of the service's key that the
// boarding-gate readers' module reads. The COM names of up to two readers
// (virtual serial ports, renamed like the host port), the airline protocol
// with a preset of dependent options per protocol, the sounder and barcode
// scanner options and a few protocol details.
#pragma once

#include "IPropertyPage.h"
#include "PageContext.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class BgrPageModel : public IPropertyPage {
public:
    static constexpr int kDialogId = 131;
    static constexpr const char* kCaption = "BGR Configuration";

    // Control ids.
    static constexpr int kBgr1PortId = 1061;        // label "BGR&1 PortName"
    static constexpr int kBgr2PortId = 1001;        // label "BGR&2 PortName"
    static constexpr int kProtocolId = 1052;        // label "Protocol"
    static constexpr int kStrictDisplayId = 1064;
    static constexpr int kAckPacketsId = 1059;
    static constexpr int kLrcPacketsId = 1060;
    static constexpr int kWaitHostMsgId = 1067;
    static constexpr int kBoardingTimeoutId = 1062; // label "Boarding Timeout"
    static constexpr int kBeepOnAcceptId = 1054;    // in "&Sounder"
    static constexpr int kBeepOnRejectId = 1056;
    static constexpr int kBeepOnAlarmId = 1057;
    static constexpr int kBeepOnGlrId = 1055;
    static constexpr int kTriggerId = 1058;         // in "&Barcode Scanner", label "Trigger"
    static constexpr int kVirtualCouponId = 1053;
    static constexpr int kBarcodeCrId = 1063;
    static constexpr int kAea2006Id = 1065;
    static constexpr int kTransactionCodeId = 1066; // label "Transaction Code"

    // The protocols in the order of their Protocol values.
    enum Protocol : int32_t { kSitaApc, kArincImuse, kSimpleAea, kEgr, kResaCrews, kUltraCuse, kX7Egr };
    static constexpr std::array<const char*, 7> kProtocols {"SITA APC",   "ARINC IMUSE", "SIMPLE AEA", "EGR",
                                                            "RESA CREWS", "ULTRA CUSE",  "X7 EGR"};
    static constexpr std::array<const char*, 4> kTriggers {"Disabled", "Standard", "Adaptive - Paper first",
                                                           "Adaptive - Phone first"};

    // The second reader's list with fewer than two readers.
    static constexpr const char* kNotInstalled = "<NOT INSTALLED>";
    // The port lists: COM1 to COM256.
    static constexpr uint32_t kListedPorts = 256;
    // Between the two readers' renames, and before the service is started
    // again when the page comes to the front.
    static constexpr uint32_t kRenamePauseMs = 500;
    static constexpr uint32_t kStartDelayMs = 500;
    static constexpr size_t kTransactionCodeChars = 5;
    static constexpr size_t kBoardingTimeoutDigits = 3;

    // The page's data, as Load leaves it over an empty section. An index
    // outside its list selects nothing and is never written.
    struct Values {
        std::string bgr1Port = "COM7";
        std::string bgr2Port = "COM8";
        int32_t protocol = kSitaApc;
        int32_t trigger = 0;
        std::string boardingTimeout = "0";
        std::string transactionCode = "CUTE2";
        int32_t strictDisplay = 0;
        int32_t ackPackets = 0;
        int32_t lrcPackets = 0;
        int32_t waitHostMsg = 0;
        int32_t beepOnAccept = 0; // BeepOnCC
        int32_t beepOnReject = 0; // BeepOnCE
        int32_t beepOnAlarm = 1;  // BeepOnCB
        int32_t beepOnGlr = 1;
        int32_t virtualCoupon = 0;
        int32_t barcodeCr = 1;
        int32_t aea2006 = 0;
    };

    explicit BgrPageModel(PageContext& context) : m_context(context) {}

    std::string Title() const override { return kCaption; }
    void Load(const SheetSwitches& switches) override;
    void OnSetActive() override;
    bool CompareWithRegistry() override;
    bool OnApply() override;

    // After the administrator touched a control (the view has handed the
    // controls' state over): the preset of a newly picked protocol, the
    // controls' enable state and the comparison. True when the preset
    // changed the page's data, which the view then shows.
    bool Update();

    Values& Data() { return m_values; }
    const Values& Data() const { return m_values; }
    uint32_t BgrCount() const { return m_bgrCount; }
    const std::string& KeyPath() const { return m_keyPath; }

    // The names each port list offers (filled when the page comes to the
    // front), and the item standing for the reader's port name (-1: none).
    const std::vector<std::string>& PortList(int reader) const { return m_portLists[Slot(reader)]; }
    int PortSelection(int reader) const;
    // The administrator picked item `index` of reader 1's or 2's list; the
    // stored spelling stays when the same port is picked ("com7" for COM7).
    void SelectPort(int reader, int index);

    // The controls' enable state after the last Update or activation.
    bool IsEnabled(int controlId) const { return m_disabled.count(controlId) == 0; }

    static bool ValidProtocol(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kProtocols.size()); }
    static bool ValidTrigger(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kTriggers.size()); }
    // The decimal value of the boarding-timeout text.
    static uint32_t TimeoutValue(const std::string& text);

private:
    static size_t Slot(int reader) { return reader == 2 ? 1 : 0; }
    std::string& PortName(int reader) { return reader == 2 ? m_values.bgr2Port : m_values.bgr1Port; }
    const std::string& PortName(int reader) const { return reader == 2 ? m_values.bgr2Port : m_values.bgr1Port; }
    void FillPortList(int reader);
    void ApplyPreset(int32_t protocol);
    void EnableControls();

    // The page's key: a DWORD or a string (up to 1024 bytes) with a default,
    // a DWORD or a string written. Each opens the existing key and does
    // nothing when it cannot.
    uint32_t GetDword(const char* name, uint32_t defaultValue) const;
    std::string GetString(const char* name, const std::string& defaultValue) const;
    void SetDword(const char* name, uint32_t value) const;
    void SetString(const char* name, const std::string& value) const;

    PageContext& m_context;
    Values m_values;
    std::string m_keyPath;
    uint32_t m_bgrCount = 1;
    // The protocol whose preset the page's data follows: the loaded one, so
    // that only another pick lays a preset over the stored options.
    int32_t m_heldProtocol = kSitaApc;
    std::array<std::vector<std::string>, 2> m_portLists;
    std::set<int> m_disabled;
};
