/*
 * Holds the BGR settings page's state: the values of one registry section in the LocalMachine
 * hive, the port lists for up to two readers, and the set of disabled controls. Load reads every
 * value into m_values, using defaults for absent ones, and the view then edits m_values. Update
 * applies a protocol's preset when the protocol changes and recompares with the registry. OnApply
 * stops the service, renames the ports and writes the values back. Each read or write opens the
 * key at m_keyPath afresh and does nothing when the path is empty or the key cannot be opened.
 */
#include "BgrPageModel.h"

#include "Clock.h"
#include "IPortSystem.h"
#include "IServiceControl.h"
#include "PortRename.h"
#include "ServiceSettings.h"
#include "SetupRegistry.h"
#include "registry/Registry.h"

#include <algorithm>
#include <cstdlib>

namespace reg = platform::reg;
using PortRename::PortKey;
using PortRename::SamePort;

namespace {

// Byte limit passed to ReadString for every string value.
constexpr uint32_t kStringBytes = 1024;
// The TestComPort result under which FillPortList treats a name as free to offer.
constexpr uint32_t kNoSuchPort = 2; // TestComPort

constexpr const char* kBgr1PortName = "BGR1Port";
constexpr const char* kBgr2PortName = "BGR2Port";
constexpr const char* kProtocolName = "Protocol";
constexpr const char* kTriggerModeName = "TriggerMode";
constexpr const char* kBoardingTimeoutName = "BoardingTimeout";
constexpr const char* kTransactionCodeName = "TransactionCode";
constexpr const char* kWaitingHostName = "WaitingHostBlankMessage";

// The section's defaults, as the page loads them and compares with them.
const BgrPageModel::Values kDefaults;

// The check boxes' DWORDs, in the order Apply writes them (TriggerMode
// follows VCouponEnable, BoardingTimeout follows WaitingHostBlankMessage).
struct SwitchField {
    const char* name;
    // The member of Values this DWORD loads into and is written from, so one table serves Load,
    // CompareWithRegistry and OnApply.
    int32_t BgrPageModel::Values::*value;
};

const SwitchField kSwitches[] = {
    {"BeepOnCE", &BgrPageModel::Values::beepOnReject},
    {"BeepOnCB", &BgrPageModel::Values::beepOnAlarm},
    {"BeepOnCC", &BgrPageModel::Values::beepOnAccept},
    {"BeepOnGLR", &BgrPageModel::Values::beepOnGlr},
    {"VCouponEnable", &BgrPageModel::Values::virtualCoupon},
    {"AckPackets", &BgrPageModel::Values::ackPackets},
    {"LrcPackets", &BgrPageModel::Values::lrcPackets},
    {kWaitingHostName, &BgrPageModel::Values::waitHostMsg},
    {"AEA2006", &BgrPageModel::Values::aea2006},
    {"BarcodeAddCR", &BgrPageModel::Values::barcodeCr},
    {"StrictDisplay", &BgrPageModel::Values::strictDisplay},
};

// "Wait Host Msg" is on by default only for RESA CREWS.
uint32_t SwitchDefault(const SwitchField& field, int32_t storedProtocol)
{
    // The default follows the protocol stored in the registry, not the edited one, so Load and
    // CompareWithRegistry agree on what an absent value means.
    if (field.value == &BgrPageModel::Values::waitHostMsg)
        return storedProtocol == BgrPageModel::kResaCrews ? 1 : 0;
    return static_cast<uint32_t>(kDefaults.*field.value);
}

} // namespace

uint32_t BgrPageModel::TimeoutValue(const std::string& text)
{
    // strtoul reads leading decimal digits and stops at the first other character. "15s" gives 15,
    // and empty or non-numeric text gives 0.
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// ------------------------------------------------------------ the key

uint32_t BgrPageModel::GetDword(const char* name, uint32_t defaultValue) const
{
    reg::Key key;
    // The default stays when the path is empty or the key cannot be opened; otherwise ReadDword
    // decides what `value` holds.
    uint32_t value = defaultValue;
    if (!m_keyPath.empty() && reg::Key::Open(reg::Hive::LocalMachine, m_keyPath, reg::kKeyRead, key) == reg::kSuccess)
        SetupRegistry::ReadDword(key, name, value);
    return value;
}

std::string BgrPageModel::GetString(const char* name, const std::string& defaultValue) const
{
    reg::Key key;
    std::string value = defaultValue;
    if (!m_keyPath.empty() && reg::Key::Open(reg::Hive::LocalMachine, m_keyPath, reg::kKeyRead, key) == reg::kSuccess)
        SetupRegistry::ReadString(key, name, kStringBytes, value);
    return value;
}

void BgrPageModel::SetDword(const char* name, uint32_t value) const
{
    // A key that cannot be opened leaves the stored value as it was, and the caller is not told.
    reg::Key key;
    if (!m_keyPath.empty() &&
        reg::Key::Open(reg::Hive::LocalMachine, m_keyPath, reg::kKeyAllAccess, key) == reg::kSuccess)
        key.SetDword(name, value);
}

void BgrPageModel::SetString(const char* name, const std::string& value) const
{
    reg::Key key;
    if (!m_keyPath.empty() &&
        reg::Key::Open(reg::Hive::LocalMachine, m_keyPath, reg::kKeyAllAccess, key) == reg::kSuccess)
        key.SetString(name, value);
}

// ------------------------------------------------------------ the page

void BgrPageModel::Load(const SheetSwitches& switches)
{
    // Resetting to Values() first means that no field keeps what an earlier Load put there.
    m_keyPath = switches.bgrKeyPath;
    m_values = Values();
    Values& v = m_values;
    v.bgr1Port = GetString(kBgr1PortName, kDefaults.bgr1Port);
    v.bgr2Port = GetString(kBgr2PortName, kDefaults.bgr2Port);
    v.protocol = static_cast<int32_t>(GetDword(kProtocolName, static_cast<uint32_t>(kDefaults.protocol)));
    v.trigger = static_cast<int32_t>(GetDword(kTriggerModeName, static_cast<uint32_t>(kDefaults.trigger)));
    // The timeout is held as text for its edit box; an absent value becomes "0".
    v.boardingTimeout = std::to_string(GetDword(kBoardingTimeoutName, 0));
    // A stored code longer than kTransactionCodeChars is cut. CompareWithRegistry cuts the stored
    // code the same way, so the cut alone never counts as a change.
    v.transactionCode = GetString(kTransactionCodeName, kDefaults.transactionCode).substr(0, kTransactionCodeChars);
    for (const SwitchField& field : kSwitches)
        v.*field.value = static_cast<int32_t>(GetDword(field.name, SwitchDefault(field, v.protocol)));
    // An absent BGRCount means one reader here. OnSetActive reads it again with default 0, which
    // also leaves a single list.
    m_bgrCount = GetDword(Settings::BGRCount.name, 1);
    // Starting equal to the loaded protocol means the first Update applies no preset.
    m_heldProtocol = v.protocol;
    // The lists stay empty until OnSetActive fills them.
    m_portLists = {};
    EnableControls();
}

void BgrPageModel::FillPortList(int reader)
{
    // A name is offered when it is the reader's own, or when it is neither
    // reserved nor the name of an existing port.
    std::vector<std::string>& list = m_portLists[Slot(reader)];
    const std::string own = PortKey(PortName(reader));
    list.clear();
    // For example, with kListedPorts 3 and COM2 set in the COM database, the list holds COM1 and
    // COM3 when TestComPort reports both free.
    for (uint32_t n = 1; n <= kListedPorts; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (name == own ||
            (!m_context.ports.IsComDbBitSet(name) && m_context.ports.TestComPort(name) == kNoSuchPort))
            list.push_back(name);
    }
    // A reader's own port beyond COMkListedPorts is appended last, so the page can still show it
    // selected.
    if (!own.empty() && std::find(list.begin(), list.end(), own) == list.end())
        list.push_back(own);
}

void BgrPageModel::OnSetActive()
{
    FillPortList(1);
    // BGRCount is re-read on each activation. Below 2, the second reader's list holds only the
    // kNotInstalled entry.
    m_bgrCount = GetDword(Settings::BGRCount.name, 0);
    if (m_bgrCount < 2)
        m_portLists[1] = {kNotInstalled};
    else
        FillPortList(2);
    EnableControls();
    m_context.service.StartOnActivation(kStartDelayMs);
}

int BgrPageModel::PortSelection(int reader) const
{
    // With one reader, the second list's single kNotInstalled entry shows as selected, index 0.
    if (reader == 2 && m_bgrCount < 2)
        return m_portLists[1].empty() ? -1 : 0;
    const std::vector<std::string>& list = m_portLists[Slot(reader)];
    const std::string& name = PortName(reader);
    // An empty name selects nothing (-1), as does a name that is not in the list.
    if (name.empty())
        return -1;
    const auto it = std::find(list.begin(), list.end(), PortKey(name));
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void BgrPageModel::SelectPort(int reader, int index)
{
    const std::vector<std::string>& list = m_portLists[Slot(reader)];
    // This skips the uninstalled second reader and out-of-range indices, so the kNotInstalled
    // entry is never stored as a port name.
    if ((reader == 2 && m_bgrCount < 2) || index < 0 || static_cast<size_t>(index) >= list.size())
        return;
    // The name is replaced only when SamePort says the two differ, so an equivalent spelling
    // already held stays as it is.
    if (!SamePort(list[static_cast<size_t>(index)], PortName(reader)))
        PortName(reader) = list[static_cast<size_t>(index)];
}

void BgrPageModel::ApplyPreset(int32_t protocol)
{
    Values& v = m_values;
    // Every preset first clears the boarding timeout and Wait Host Msg. EGR then sets only the
    // packet and coupon switches, and its beeps and transaction code stay as they were.
    v.boardingTimeout = "0";
    v.waitHostMsg = 0;
    if (protocol == kEgr) {
        v.ackPackets = 1;
        v.lrcPackets = 0;
        v.virtualCoupon = 0;
        return;
    }
    v.ackPackets = 0;
    v.lrcPackets = 0;
    // This base for every other protocol (coupon on, alarm beep only, code ZVBGR) is adjusted by
    // the cases below. ARINC IMUSE, for example, ends with timeout "10" and an empty code.
    v.virtualCoupon = 1;
    v.beepOnReject = 0;
    v.beepOnAlarm = 1;
    v.beepOnAccept = 0;
    v.transactionCode = "ZVBGR";
    switch (protocol) {
    case kSitaApc:
        v.virtualCoupon = 0;
        v.transactionCode = "CUTE2";
        v.barcodeCr = 1;
        break;
    case kArincImuse:
        v.boardingTimeout = "10";
        v.transactionCode.clear();
        break;
    case kResaCrews:
        v.boardingTimeout = "15";
        v.transactionCode = "CUTE2";
        v.barcodeCr = 0;
        v.aea2006 = 1;
        v.strictDisplay = 0;
        v.waitHostMsg = 1;
        break;
    case kUltraCuse:
        v.transactionCode = "CUS";
        v.barcodeCr = 0;
        v.aea2006 = 0;
        v.strictDisplay = 0;
        break;
    default: // SIMPLE AEA and X7 EGR: nothing more
        break;
    }
}

void BgrPageModel::EnableControls()
{
    const int32_t p = m_values.protocol;
    m_disabled.clear();
    // Several rules can disable the same control; the set keeps it once.
    if (m_bgrCount <= 1)
        m_disabled.insert(kBgr2PortId);
    if (p == kEgr)
        m_disabled.insert({kWaitHostMsgId, kBeepOnAcceptId, kBeepOnRejectId, kBeepOnAlarmId, kStrictDisplayId});
    // The packet switches stay editable only for SIMPLE AEA, EGR and X7 EGR.
    if (p != kSimpleAea && p != kEgr && p != kX7Egr)
        m_disabled.insert({kAckPacketsId, kLrcPacketsId});
    if (p == kEgr || p == kArincImuse)
        m_disabled.insert(kTransactionCodeId);
}

bool BgrPageModel::Update()
{
    bool preset = false;
    // An invalid protocol gets no preset but still becomes the held one. Returning to the earlier
    // valid protocol afterwards therefore applies its preset again.
    if (m_values.protocol != m_heldProtocol && ValidProtocol(m_values.protocol)) {
        ApplyPreset(m_values.protocol);
        preset = true;
    }
    m_heldProtocol = m_values.protocol;
    EnableControls();
    // The return value lets the caller know that the preset overwrote fields.
    CompareWithRegistry();
    return preset;
}

bool BgrPageModel::CompareWithRegistry()
{
    // Absent values count as what Load assumes for them.
    const Values& v = m_values;
    // Every comparison runs even after a difference is found, so each one reads its value from the
    // registry.
    bool differs = !SamePort(GetString(kBgr1PortName, kDefaults.bgr1Port), v.bgr1Port);
    // The second port counts only with two readers, matching OnApply, which writes it only then.
    if (m_bgrCount >= 2 && !SamePort(GetString(kBgr2PortName, kDefaults.bgr2Port), v.bgr2Port))
        differs = true;
    if (GetString(kTransactionCodeName, kDefaults.transactionCode).substr(0, kTransactionCodeChars) !=
        v.transactionCode)
        differs = true;
    // storedProtocol also drives the switch defaults, so an absent Wait Host Msg compares as 1
    // under a stored RESA CREWS whatever protocol is being edited.
    const uint32_t storedProtocol = GetDword(kProtocolName, static_cast<uint32_t>(kDefaults.protocol));
    // The timeout compares as a number, so the text "010" equals a stored 10.
    if (storedProtocol != static_cast<uint32_t>(v.protocol) ||
        GetDword(kTriggerModeName, static_cast<uint32_t>(kDefaults.trigger)) != static_cast<uint32_t>(v.trigger) ||
        GetDword(kBoardingTimeoutName, 0) != TimeoutValue(v.boardingTimeout))
        differs = true;
    for (const SwitchField& field : kSwitches) {
        if (GetDword(field.name, SwitchDefault(field, static_cast<int32_t>(storedProtocol))) !=
            static_cast<uint32_t>(v.*field.value))
            differs = true;
    }
    SetModified(differs);
    return differs;
}

bool BgrPageModel::OnApply()
{
    // The service is stopped before the section check, so it is stopped even when nothing is
    // written.
    m_context.service.StopBeforeApply();

    // Without the section there is nothing to rename or write.
    reg::Key key;
    // The key is opened read-only only to test that it exists, then closed; each write below opens
    // it again.
    if (m_keyPath.empty() || reg::Key::Open(reg::Hive::LocalMachine, m_keyPath, reg::kKeyRead, key) != reg::kSuccess)
        return true;
    key.Close();

    Values& v = m_values;
    // Apply gets the stored name and the chosen one, and the name it returns replaces the edited
    // value before it is written.
    v.bgr1Port = PortRename::Apply(m_context, GetString(kBgr1PortName, kDefaults.bgr1Port), v.bgr1Port);
    // The pause runs even when only one reader is installed.
    platform::SleepMs(kRenamePauseMs);
    if (m_bgrCount > 1)
        v.bgr2Port = PortRename::Apply(m_context, GetString(kBgr2PortName, kDefaults.bgr2Port), v.bgr2Port);

    SetString(kBgr1PortName, v.bgr1Port);
    if (m_bgrCount > 1)
        SetString(kBgr2PortName, v.bgr2Port);
    // A list that shows no choice keeps its stored value.
    if (ValidProtocol(v.protocol))
        SetDword(kProtocolName, static_cast<uint32_t>(v.protocol));
    // An invalid trigger is skipped like an invalid protocol and keeps its stored value. The
    // timeout is written as its number, so "15" becomes 15.
    for (const SwitchField& field : kSwitches) {
        SetDword(field.name, static_cast<uint32_t>(v.*field.value));
        if (field.value == &Values::virtualCoupon && ValidTrigger(v.trigger))
            SetDword(kTriggerModeName, static_cast<uint32_t>(v.trigger));
        if (field.value == &Values::waitHostMsg)
            SetDword(kBoardingTimeoutName, TimeoutValue(v.boardingTimeout));
    }
    // The code is written as held, and the page is marked unmodified without being compared again.
    SetString(kTransactionCodeName, v.transactionCode);
    SetModified(false);
    return true;
}
