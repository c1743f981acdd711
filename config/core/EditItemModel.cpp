/*
 * Edits a copy of one parse rule through three cascading choices (type, option, format) taken from
 * RuleVocabulary tables, plus a byte value typed as hex or picked as a character. Each entry's
 * kind decides what comes below it: a list kind opens the next level from its `next` table, and
 * the count and character kinds ask for the value. Choosing a level resets every level beneath it,
 * so the constructor replays the rule's stored choices top-down. Ok checks that the chain is
 * complete and only then writes the choices and value back into the rule.
 */
#include "EditItemModel.h"

#include <cctype>
#include <cstdio>

namespace {

using Entry = RuleVocabularyEntry;

// Count and character kinds both enable the hex field; only the character kind also enables the
// character list.
bool AsksForValue(int32_t kind) { return kind == Entry::kCount || kind == Entry::kCharacter; }

// The hex text's value; 256 for anything at or above it.
uint32_t HexValue(const std::string& text)
{
    // Stops as soon as the value reaches 256, so long text cannot overflow: "1F" gives 1*16+15 =
    // 31, while "100" gives 16, then 256 and returns at once.
    uint32_t value = 0;
    for (const char c : text) {
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        if (value >= 256)
            return 256;
    }
    return value;
}

} // namespace

EditItemModel::EditItemModel(const _PARSETYPE& rule) : m_rule(rule)
{
    // Keeps only the low byte, so the shown hex always fits two digits.
    m_rule.value &= 0xFF;
    // The rule's type is 1-based while the tables are 0-based; a stored type of 0 or past the
    // table leaves no type chosen.
    ChooseType(rule.type - 1);
    const Entry* type = TypeEntry();
    if (type == nullptr || type->kind != Entry::kList)
        return;
    // An option id the list does not hold selects the first option.
    const int option = RuleVocabulary::Find(type->next, rule.option);
    ChooseOption(option < 0 ? 0 : option);
    const Entry* chosen = OptionEntry();
    if (chosen != nullptr && chosen->kind == Entry::kList)
        ChooseFormat(rule.format);
}

std::vector<std::string> EditItemModel::Names(const Entry* table)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < RuleVocabulary::Count(table); ++i)
        names.emplace_back(table[i].name);
    return names;
}

const Entry* EditItemModel::TypeEntry() const { return RuleVocabulary::At(RuleVocabulary::kRuleTypes, m_type); }

const Entry* EditItemModel::OptionEntry() const
{
    const Entry* type = TypeEntry();
    return type == nullptr ? nullptr : RuleVocabulary::At(type->next, m_option);
}

const Entry* EditItemModel::FormatEntry() const
{
    const Entry* option = OptionEntry();
    return option == nullptr ? nullptr : RuleVocabulary::At(option->next, m_format);
}

// The deepest chosen entry, whose kind decides whether Ok keeps a value.
const Entry* EditItemModel::LastEntry() const
{
    if (const Entry* format = FormatEntry())
        return format;
    if (const Entry* option = OptionEntry())
        return option;
    return TypeEntry();
}

void EditItemModel::DisableBelowOption()
{
    m_format = -1;
    m_formatNames.clear();
    m_formatEnabled = false;
    m_characterEnabled = false;
    m_hexEnabled = false;
}

// Clearing the option also clears the format and the value fields, because they hang below it.
void EditItemModel::DisableBelowType()
{
    m_option = -1;
    m_optionNames.clear();
    m_optionEnabled = false;
    DisableBelowOption();
}

void EditItemModel::AskForValue(int32_t kind)
{
    if (!AsksForValue(kind))
        return;
    m_hexEnabled = true;
    m_characterEnabled = kind == Entry::kCharacter;
    // Shows the rule's current value, not any hex text typed before.
    ShowValue(static_cast<uint32_t>(m_rule.value));
}

void EditItemModel::ShowValue(uint32_t value)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", value & 0xFF);
    m_hex = hex;
    // Any value at or above kNonAscii shares the single entry at index kNonAscii.
    m_character = static_cast<int>(value < RuleVocabulary::kNonAscii ? value : RuleVocabulary::kNonAscii);
}

void EditItemModel::ChooseType(int index)
{
    // An index At does not accept leaves m_type at -1, with everything below disabled.
    m_type = RuleVocabulary::At(RuleVocabulary::kRuleTypes, index) != nullptr ? index : -1;
    DisableBelowType();
    const Entry* type = TypeEntry();
    if (type == nullptr)
        return;
    if (type->kind == Entry::kList) {
        m_optionEnabled = true;
        m_optionNames = Names(type->next);
    }
    AskForValue(type->kind);
}

void EditItemModel::ChooseOption(int index)
{
    const Entry* type = TypeEntry();
    m_option = type != nullptr && RuleVocabulary::At(type->next, index) != nullptr ? index : -1;
    DisableBelowOption();
    const Entry* option = OptionEntry();
    if (option == nullptr)
        return;
    if (option->kind == Entry::kList) {
        m_formatEnabled = true;
        m_formatNames = Names(option->next);
    }
    AskForValue(option->kind);
}

void EditItemModel::ChooseFormat(int index)
{
    const Entry* option = OptionEntry();
    m_format = option != nullptr && RuleVocabulary::At(option->next, index) != nullptr ? index : -1;
    // Only the value fields are reset here; the format list itself stays filled and enabled.
    m_characterEnabled = false;
    m_hexEnabled = false;
    if (const Entry* format = FormatEntry())
        AskForValue(format->kind);
}

void EditItemModel::ChooseCharacter(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= RuleVocabulary::kCharacterCount)
        return;
    m_character = index;
    // Picking the entry at or above kNonAscii only moves the selection; the rule's value is left
    // as it was.
    if (static_cast<size_t>(index) < RuleVocabulary::kNonAscii) {
        m_rule.value = index;
        ShowValue(static_cast<uint32_t>(index));
    }
}

void EditItemModel::SetHex(const std::string& text)
{
    if (!AcceptsHex(text))
        return;
    m_hex = text;
    // Empty text is allowed while typing: it clears the character choice but keeps the previous
    // value in the rule.
    if (text.empty()) {
        m_character = -1;
        return;
    }
    const uint32_t value = HexValue(text);
    m_rule.value = static_cast<int32_t>(value);
    m_character = static_cast<int>(value < RuleVocabulary::kNonAscii ? value : RuleVocabulary::kNonAscii);
}

bool EditItemModel::AcceptsHex(const std::string& text)
{
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    // "G1" fails the digit check and "100" fails the range check (256).
    return HexValue(text) < 256;
}

bool EditItemModel::Ok(IUserInterface& ui)
{
    const Entry* type = TypeEntry();
    const Entry* option = OptionEntry();
    // Complete means a type, an option when the type is a list, and a format when the option is a
    // list.
    const bool complete = type != nullptr && (type->kind != Entry::kList || option != nullptr) &&
                          (option == nullptr || option->kind != Entry::kList || FormatEntry() != nullptr);
    if (!complete) {
        ui.MessageBox(kIncompleteText, kIncompleteCaption, IUserInterface::Icon::Warning);
        return false;
    }
    m_rule.type = m_type + 1;
    m_rule.option = option != nullptr ? option->id : 0;
    // Without a chosen format the rule keeps the format it came with.
    if (const Entry* format = FormatEntry())
        m_rule.format = format->id;
    // Empty hex text counts as 0; kinds that ask for no value store 0.
    m_rule.value = AsksForValue(LastEntry()->kind) ? static_cast<int32_t>(HexValue(m_hex) & 0xFF) : 0;
    return true;
}
