/*
 * Builds the configuration sheet's page list from registry switches. The constructor registers one
 * model per slot. BuildPages reads the Settings and BGR sections and loads each chosen page with
 * the switches, in sheet order. AnyModified and ApplyModified then work only over the chosen
 * pages, so BuildPages must run before them, since m_shown starts empty.
 */
#include "SheetModel.h"

#include "BgrPageModel.h"
#include "FlatbedPageModel.h"
#include "FormatPageModel.h"
#include "OtherSettingsModel.h"
#include "PortPageModel.h"
#include "ServiceSettings.h"
#include "SetupRegistry.h"
#include "SetupSettings.h"

namespace reg = platform::reg;
using SetupRegistry::OpenSection;
using SetupRegistry::ReadDword;
using SetupRegistry::ReadString;

namespace {

constexpr uint32_t kVersionBytes = 127; // InstallVersion and BetaText, with the zero

// Strips blanks at both ends: "  Beta 2\n" becomes "Beta 2", and a string of only blanks becomes
// empty.
std::string TrimSpace(const std::string& s)
{
    const char* const space = " \t\n\r\v\f";
    const size_t begin = s.find_first_not_of(space);
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

} // namespace

SheetModel::SheetModel(PageContext& context)
{
    Register(kPortPage, std::make_unique<PortPageModel>(context));
    Register(kSettingsPage, std::make_unique<OtherSettingsModel>(context));
    Register(kFlatbedPage, std::make_unique<FlatbedPageModel>(context));
    Register(kBgrPage, std::make_unique<BgrPageModel>(context));
    for (uint32_t kind = 0; kind < kFormatPages; ++kind)
        Register(static_cast<Slot>(kFormatPage0 + kind), std::make_unique<FormatPageModel>(context, kind));
}

void SheetModel::Register(Slot slot, std::unique_ptr<IPropertyPage> page) { m_pages[slot] = std::move(page); }

void SheetModel::BuildPages()
{
    SheetSwitches switches;
    // Cleared first because ReadString leaves its output alone on failure, so a value missing now
    // must not keep the text from an earlier call. The switches likewise start from a new
    // SheetSwitches on each call.
    m_betaText.clear();
    m_installVersion.clear();
    reg::Key key;
    if (OpenSection(SetupSettings::kSettings, false, key) == reg::kSuccess) {
        ReadDword(key, SetupSettings::kFullOptions, switches.fullOptions);
        ReadDword(key, Settings::ATBOCR.name, switches.atbocr);
        ReadString(key, SetupSettings::kInstallVersion, kVersionBytes, m_installVersion);
        ReadString(key, SetupSettings::kBetaText, kVersionBytes, m_betaText);
    }
    if (OpenSection(SetupSettings::kBgr, false, key) == reg::kSuccess)
        ReadDword(key, Settings::BGRCount.name, switches.bgrCount);
    switches.bgrKeyPath = SetupSettings::kBgrKeyPath;
    m_switches = switches;

    m_shown.clear();
    // A slot with no model is skipped, and a page is loaded before it is listed. The order of the
    // add calls below is the sheet's order.
    auto add = [this](Slot slot) {
        if (m_pages[slot] == nullptr)
            return;
        m_pages[slot]->Load(m_switches);
        m_shown.push_back(slot);
    };
    if (switches.atbocr != 0) {
        add(kPortPage);
        if (switches.fullOptions != 0) {
            add(kSettingsPage);
            for (size_t kind = 0; kind < kFormatPages; ++kind)
                add(static_cast<Slot>(kFormatPage0 + kind));
        }
    }
    add(kFlatbedPage);
    if (switches.bgrCount != 0)
        add(kBgrPage);
}

std::string SheetModel::Caption() const
{
    // With beta text " Beta " and version "2.1" this gives "Tarsel Serial Ports Configuration Beta
    // v2.1"; empty beta text leaves two blanks before "v".
    return std::string(kTitle) + " " + TrimSpace(m_betaText) + " v" + m_installVersion;
}

bool SheetModel::AnyModified() const
{
    for (const Slot slot : m_shown) {
        if (m_pages[slot]->IsModified())
            return true;
    }
    return false;
}

bool SheetModel::ApplyModified()
{
    // Stops at the first page whose OnApply refuses; pages before it stay applied, and pages after
    // it are not tried.
    for (const Slot slot : m_shown) {
        if (m_pages[slot]->IsModified() && !m_pages[slot]->OnApply())
            return false;
    }
    return true;
}
