/*
 * Reads the flatbed page's values from three registry places, keeps the sets of disabled and
 * hidden control ids the view asks about, compares the values with the registry and writes them
 * back. The field table pairs each Settings\Flatbed value name with a member of Values, so Load,
 * CompareWithRegistry and OnApply walk the same list in the same order. The disabled set is
 * rebuilt only in EnableDependents, so it must run again after the enable or OCR value changes.
 */
#include "FlatbedPageModel.h"

#include "FlatbedSettings.h"
#include "IServiceControl.h"
#include "ServiceSettings.h"
#include "SetupRegistry.h"
#include "SetupSettings.h"
#include "registry/Registry.h"

namespace reg = platform::reg;
using SetupRegistry::OpenSection;
using SetupRegistry::ReadDword;

namespace {

// The values of Settings\Flatbed, in the order Apply writes them.
struct FlatbedField {
    const char* name;
    // A pointer to the Values member that holds this value, applied as m_values.*value.
    int32_t FlatbedPageModel::Values::*value;
};

// A row added here is read by Load, compared and written with no other change.
const FlatbedField kFlatbedFields[] = {
    {FlatbedSettings::kSounder, &FlatbedPageModel::Values::sounder},
    {FlatbedSettings::kDG1OCR, &FlatbedPageModel::Values::dg1Ocr},
    {FlatbedSettings::kDG1, &FlatbedPageModel::Values::dg1},
    {FlatbedSettings::kOCR, &FlatbedPageModel::Values::ocr},
    {FlatbedSettings::kMRZValidation, &FlatbedPageModel::Values::mrzValidation},
    {FlatbedSettings::kBarcodeLightFirst, &FlatbedPageModel::Values::lightFirst},
    {FlatbedSettings::kBarcodeDecodeOrder, &FlatbedPageModel::Values::decodeOrder},
};

reg::Status OpenEngineKey(reg::Key& key)
{
    return reg::Key::Open(reg::Hive::LocalMachine, SetupSettings::kEngineKey, reg::kKeyAllAccess, key);
}

// A value that cannot be read as a DWORD leaves `value` as it was, so the default from Values()
// stays.
void Take(const reg::Key& key, const char* name, int32_t& value)
{
    uint32_t stored = 0;
    if (ReadDword(key, name, stored))
        value = static_cast<int32_t>(stored);
}

} // namespace

void FlatbedPageModel::Load(const SheetSwitches&)
{
    // Defaults first, so a value missing from the registry shows its initial state rather than
    // what an earlier Load read.
    m_values = Values();
    m_fullOptions = false;
    reg::Key key;
    if (OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess) {
        uint32_t fullOptions = 0;
        // Full options only when FullOptions is read and nonzero; the Settings section must also
        // open.
        m_fullOptions = ReadDword(key, SetupSettings::kFullOptions, fullOptions) && fullOptions != 0;
        Take(key, Settings::FlatbedEnabled.name, m_values.enabled);
    }
    if (OpenSection(SetupSettings::kFlatbed, false, key) == reg::kSuccess) {
        for (const FlatbedField& field : kFlatbedFields)
            Take(key, field.name, m_values.*field.value);
    }
    if (OpenEngineKey(key) == reg::kSuccess)
        Take(key, FlatbedSettings::kBarcodeEnabled, m_values.barcode);
    EnableDependents();
    m_hidden.clear();
}

void FlatbedPageModel::EnableDependents()
{
    const bool on = m_values.enabled != 0;
    m_disabled.clear();
    if (!on)
        m_disabled.insert({kSoundId, kBarcodeId, kOcrId, kDg1Id, kEnableGroupId, kNotOcr801Id});
    // For example enabled 1 with ocr 0 disables only "Only If No DG1"; enabled 0 disables it
    // together with the other option controls.
    if (!on || m_values.ocr == 0)
        m_disabled.insert(kDg1OcrId);
    if (m_fullOptions && !on)
        m_disabled.insert({kMrzValidationId, kLightFirstId, kDecodeOrderId, kBarcodeGroupId, kOtherGroupId,
                           kDecodeOrderLabelId});
}

void FlatbedPageModel::OnSetActive()
{
    EnableDependents();
    m_hidden.clear();
    // Hidden controls are chosen only here, so they stay shown until the page first becomes
    // active.
    if (!m_fullOptions)
        m_hidden = {kMrzValidationId, kLightFirstId, kDecodeOrderId, kDecodeOrderLabelId, kBarcodeGroupId,
                    kOtherGroupId};
    m_context.service.StartOnActivation(kStartDelayMs);
}

bool FlatbedPageModel::CompareWithRegistry()
{
    // A value absent or of another type counts as equal, but BarcodeEnabled,
    // which the bridge takes as off when absent.
    bool differs = false;
    auto compare = [&differs](const reg::Key& key, const char* name, int32_t value) {
        uint32_t stored = 0;
        if (ReadDword(key, name, stored) && static_cast<int32_t>(stored) != value)
            differs = true;
    };
    reg::Key key;
    if (OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess)
        compare(key, Settings::FlatbedEnabled.name, m_values.enabled);
    if (OpenSection(SetupSettings::kFlatbed, false, key) == reg::kSuccess) {
        for (const FlatbedField& field : kFlatbedFields)
            compare(key, field.name, m_values.*field.value);
    }
    uint32_t barcode = 0;
    if (OpenEngineKey(key) == reg::kSuccess)
        ReadDword(key, FlatbedSettings::kBarcodeEnabled, barcode);
    // barcode stays 0 when the engine key or its value is missing, so a page showing barcode 1
    // then differs.
    if (static_cast<int32_t>(barcode) != m_values.barcode)
        differs = true;
    SetModified(differs);
    return differs;
}

bool FlatbedPageModel::OnApply()
{
    m_context.service.StopBeforeApply();

    // The sections are created when missing, as the command line's flatbed
    // keywords do: a page marked applied has written what it shows.
    reg::Key key;
    if (OpenSection(SetupSettings::kSettings, true, key) == reg::kSuccess)
        key.SetDword(Settings::FlatbedEnabled.name, static_cast<uint32_t>(m_values.enabled));
    if (OpenSection(SetupSettings::kFlatbed, true, key) == reg::kSuccess) {
        // For example a decodeOrder of -1 or 5 is not written, while every other field is.
        for (const FlatbedField& field : kFlatbedFields) {
            // A list that shows no choice keeps its stored value.
            if (field.value == &Values::decodeOrder && !ValidDecodeOrder(m_values.decodeOrder))
                continue;
            key.SetDword(field.name, static_cast<uint32_t>(m_values.*field.value));
        }
    }
    // The section key is closed before the engine key is opened or created.
    key.Close();
    // The engine's key is the only key the page creates.
    reg::Key engine;
    // Open is tried first; Create runs only when the key cannot be opened.
    if (OpenEngineKey(engine) == reg::kSuccess ||
        reg::Key::Create(reg::Hive::LocalMachine, SetupSettings::kEngineKey, reg::kKeyAllAccess, engine) ==
            reg::kSuccess)
        engine.SetDword(FlatbedSettings::kBarcodeEnabled, static_cast<uint32_t>(m_values.barcode));

    // The page is marked unmodified and true is returned whether or not each write succeeded.
    SetModified(false);
    return true;
}
