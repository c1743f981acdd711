/*
 * Holds the description cut to its first 128 characters on every load and set, compares it with
 * Settings\Description (absent counting as empty), and writes it there on apply without stopping
 * the service. The three file operations go straight to the application.
 */
#include "OtherSettingsModel.h"

#include "CSetupApp.h"
#include "SetupRegistry.h"
#include "SetupSettings.h"

namespace reg = platform::reg;

namespace {

// 128 characters of UTF-8, each up to four bytes, and the zero.
constexpr uint32_t kDescriptionBytes = OtherSettingsModel::kMaxDescription * 4 + 1;

// The first `count` characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count)
{
    // Only lead bytes are counted, and the cut falls at the lead byte of character count+1: with
    // count 1, "éa" (C3 A9 61) is cut at index 2, keeping "é". Text with count characters or fewer
    // comes back whole.
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

bool OtherSettingsModel::ReadStored(std::string& out)
{
    reg::Key key;
    return SetupRegistry::OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess &&
           SetupRegistry::ReadString(key, kDescription, kDescriptionBytes, out);
}

void OtherSettingsModel::Load(const SheetSwitches&)
{
    std::string stored;
    if (ReadStored(stored))
        m_description = FirstCharacters(stored, kMaxDescription);
    SetModified(false);
}

void OtherSettingsModel::SetDescription(const std::string& text)
{
    m_description = FirstCharacters(text, kMaxDescription);
}

bool OtherSettingsModel::CompareWithRegistry()
{
    // An absent description counts as empty.
    std::string stored;
    if (!ReadStored(stored))
        stored.clear();
    // A stored text over 128 characters never equals the cut m_description, so it always counts as
    // modified.
    SetModified(stored != m_description);
    return IsModified();
}

bool OtherSettingsModel::OnApply()
{
    reg::Key key;
    if (SetupRegistry::OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess)
        key.SetString(kDescription, m_description);
    SetModified(false);
    return true;
}

void OtherSettingsModel::SaveToFile() { m_context.app.LoadSaveSettings(false); }

void OtherSettingsModel::LoadFromFile() { m_context.app.LoadSaveSettings(true); }

void OtherSettingsModel::ImportRuleFile() { m_context.app.ImportParsingFile(""); }
