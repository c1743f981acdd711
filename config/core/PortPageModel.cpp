/*
 * Carries the port page's values between the registry and the view. Load reads Host\PortName and
 * six Settings DWORDs over the defaults. OnSetActive builds the port list and the hidden controls,
 * then starts the service again if this program stopped it. OnApply stops the service, renames the
 * virtual port and writes back. PortSelection finds nothing until OnSetActive has filled the list.
 */
#include "PortPageModel.h"

#include "CSetupApp.h"
#include "PortRename.h"
#include "ServiceSettings.h"
#include "SetupRegistry.h"
#include "SetupSettings.h"

#include <algorithm>

namespace reg = platform::reg;
using SetupRegistry::OpenSection;
using SetupRegistry::ReadDword;
using SetupRegistry::ReadString;
using PortRename::PortKey;
using PortRename::SamePort;

namespace {

constexpr uint32_t kPortNameBytes = 128; // Host\PortName, with its zero
constexpr uint32_t kLogLevel = 1;

// The DWORDs of Settings the page shows, with the page's value of each.
struct DwordField {
    const char* name;
    int32_t PortPageModel::Values::*value;
};

// Load and CompareWithRegistry both walk this one table, so they cover the same six values.
// OnApply writes its own list instead and sends the log switch through the application.
const DwordField kSettingsFields[] = {
    {Settings::Format.name, &PortPageModel::Values::protocol},
    {Settings::AuxPort.name, &PortPageModel::Values::auxPort},
    {Settings::ManageHHPHID.name, &PortPageModel::Values::manageHHPHID},
    {Settings::UseDLE.name, &PortPageModel::Values::useDLE},
    {SetupSettings::kKeyboardOutputMethod, &PortPageModel::Values::keyboardMethod},
    {SetupSettings::kLogEnabled, &PortPageModel::Values::logEnabled},
};

} // namespace

void PortPageModel::Load(const SheetSwitches& switches)
{
    m_fullOptions = switches.fullOptions != 0;
    // Resetting first means a value missing from the registry shows its default rather than
    // whatever a previous Load left.
    m_values = Values();
    reg::Key key;
    if (OpenSection(SetupSettings::kHost, false, key) == reg::kSuccess)
        ReadString(key, Settings::HostPortName.name, kPortNameBytes, m_values.portName);
    if (OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess) {
        for (const DwordField& field : kSettingsFields) {
            uint32_t value = 0;
            if (ReadDword(key, field.name, value))
                m_values.*field.value = static_cast<int32_t>(value);
        }
    }
}

void PortPageModel::OnSetActive()
{
    // Names reserved in the COM-name database are not offered, but for the
    // page's own; the page's own name is always there, whatever its case or
    // number.
    const std::string own = PortKey(m_values.portName);
    m_portList.clear();
    for (uint32_t n = 1; n <= kListedPorts; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (name == own || !m_context.ports.IsComDbBitSet(name))
            m_portList.push_back(name);
    }
    // A name outside COM1 to COM64, such as COM70, or a name that is not a COM name at all, is
    // appended at the end so PortSelection can still find it.
    if (!own.empty() && std::find(m_portList.begin(), m_portList.end(), own) == m_portList.end())
        m_portList.push_back(own);

    m_hidden.clear();
    m_values.keyboardLabel = kKeyboardLabel;
    if (!m_fullOptions) {
        // Without full options, only one of Arinc and Sita stays: Sita is hidden when protocol is
        // 0, and Arinc for any other protocol. The other protocol radios, the keyboard list and
        // the log check box are hidden too, and the keyboard label is emptied.
        m_hidden = {m_values.protocol == 0 ? kSitaId : kArincId, kUnformattedId, kCuppsId, kRteId, kCrSuffixId,
                    kKeyboardListId, kLoggingId};
        m_values.keyboardLabel.clear();
    }

    m_context.service.StartOnActivation(kStartDelayMs);
}

int PortPageModel::PortSelection() const
{
    if (m_values.portName.empty())
        return -1;
    const std::string own = PortKey(m_values.portName);
    const auto it = std::find(m_portList.begin(), m_portList.end(), own);
    return it == m_portList.end() ? -1 : static_cast<int>(it - m_portList.begin());
}

void PortPageModel::SelectPort(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_portList.size())
        return;
    if (!SamePort(m_portList[static_cast<size_t>(index)], m_values.portName))
        m_values.portName = m_portList[static_cast<size_t>(index)];
}

bool PortPageModel::CompareWithRegistry()
{
    bool differs = false;
    reg::Key key;
    std::string stored;
    // Any missing section or value counts as a difference, so a registry lacking UseDLE reads as
    // modified even though the page shows its default 0.
    if (OpenSection(SetupSettings::kHost, false, key) != reg::kSuccess ||
        !ReadString(key, Settings::HostPortName.name, kPortNameBytes, stored) || stored != m_values.portName)
        differs = true;
    const bool settingsOpen = OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess;
    for (const DwordField& field : kSettingsFields) {
        uint32_t value = 0;
        if (!settingsOpen || !ReadDword(key, field.name, value) ||
            static_cast<int32_t>(value) != m_values.*field.value)
            differs = true;
    }
    SetModified(differs);
    return differs;
}

bool PortPageModel::OnApply()
{
    m_context.service.StopBeforeApply();

    reg::Key key;
    if (OpenSection(SetupSettings::kHost, false, key) == reg::kSuccess) {
        std::string stored;
        const bool readable = ReadString(key, Settings::HostPortName.name, kPortNameBytes, stored);
        // When the stored name cannot be read, no rename is tried, and the picked name is written
        // as it stands (an empty one never is).
        if (readable)
            m_values.portName = PortRename::Apply(m_context, stored, m_values.portName);
        if (!m_values.portName.empty())
            key.SetString(Settings::HostPortName.name, m_values.portName);
    }

    if (OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess) {
        // A group that shows no choice keeps its stored value.
        if (ValidProtocol(m_values.protocol))
            key.SetDword(Settings::Format.name, static_cast<uint32_t>(m_values.protocol));
        if (ValidAuxPort(m_values.auxPort))
            key.SetDword(Settings::AuxPort.name, static_cast<uint32_t>(m_values.auxPort));
        key.SetDword(Settings::ManageHHPHID.name, static_cast<uint32_t>(m_values.manageHHPHID));
        key.SetDword(Settings::UseDLE.name, static_cast<uint32_t>(m_values.useDLE));
        if (ValidKeyboardMethod(m_values.keyboardMethod))
            key.SetDword(SetupSettings::kKeyboardOutputMethod, static_cast<uint32_t>(m_values.keyboardMethod));
    }
    key.Close();

    // Only 1 counts as on. The log switch goes to the application's SetLogging, not through the
    // key closed above.
    m_context.app.SetLogging(m_values.logEnabled == 1, kLogLevel, true);
    SetModified(false);
    // Returns true and clears the modified mark even when a section could not be opened and
    // nothing was written.
    return true;
}
