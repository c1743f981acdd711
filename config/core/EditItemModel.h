// The rule editor (dialog 130 "Edit Command...") without its window: a
// cascade of lists taken from the rule vocabulary. The type list decides
// whether an option list follows or a count or character is entered; the
// option decides whether a format list follows, and so on. A count or
// character is entered as hex (at most FF) or picked from the character list.
#pragma once

#include "IUserInterface.h"
#include "ParseItem.h"
#include "RuleVocabulary.h"

#include <string>
#include <vector>

class EditItemModel {
public:
    static constexpr int kDialogId = 130;
    static constexpr const char* kTitle = "Edit Command...";
    static constexpr int kTypeListId = 1031;
    static constexpr int kOptionListId = 1032;
    static constexpr int kFormatListId = 1034;
    static constexpr int kCharacterListId = 1040;
    static constexpr int kHexId = 1039;

    static constexpr const char* kIncompleteText = "A complete rule must be created. Please complete all fields...";
    static constexpr const char* kIncompleteCaption = "Rules Generator";

    // Opens the editor on a rule: its type, option and format selected where
    // the vocabulary knows them (an option id missing from its list selects
    // the first option), its value in hex where a count or character is
    // asked for.
    explicit EditItemModel(const _PARSETYPE& rule);

    // The lists' contents and choices (-1: nothing chosen).
    std::vector<std::string> TypeNames() const { return Names(RuleVocabulary::kRuleTypes); }
    const std::vector<std::string>& OptionNames() const { return m_optionNames; }
    const std::vector<std::string>& FormatNames() const { return m_formatNames; }
    int Type() const { return m_type; }
    int Option() const { return m_option; }
    int Format() const { return m_format; }
    int Character() const { return m_character; }
    const std::string& Hex() const { return m_hex; }

    bool OptionEnabled() const { return m_optionEnabled; }
    bool FormatEnabled() const { return m_formatEnabled; }
    bool CharacterEnabled() const { return m_characterEnabled; }
    bool HexEnabled() const { return m_hexEnabled; }

    // The administrator's choices; an index outside the list chooses nothing.
    void ChooseType(int index);
    void ChooseOption(int index);
    void ChooseFormat(int index);
    // A code 0 to 127 shows in hex; "<NON ASCII>" leaves the hex alone.
    void ChooseCharacter(int index);
    // The hex edit's new text (already accepted by AcceptsHex).
    void SetHex(const std::string& text);

    // True for a hex text the edit may hold: hex digits only, reading below
    // 256. Typed characters and pasted text are both checked on the text
    // they would make.
    static bool AcceptsHex(const std::string& text);

    // OK: true with the rule complete; otherwise the message box and false.
    bool Ok(IUserInterface& ui);
    const _PARSETYPE& Rule() const { return m_rule; }

private:
    static std::vector<std::string> Names(const RuleVocabularyEntry* table);
    const RuleVocabularyEntry* TypeEntry() const;
    const RuleVocabularyEntry* OptionEntry() const;
    const RuleVocabularyEntry* FormatEntry() const;
    // The entry chosen last, whose kind says what the value is.
    const RuleVocabularyEntry* LastEntry() const;
    void DisableBelowType();
    void DisableBelowOption();
    // A count or character asked for at the level of `kind`.
    void AskForValue(int32_t kind);
    void ShowValue(uint32_t value);

    _PARSETYPE m_rule;
    int m_type = -1;
    int m_option = -1;
    int m_format = -1;
    int m_character = -1;
    std::string m_hex;
    std::vector<std::string> m_optionNames;
    std::vector<std::string> m_formatNames;
    bool m_optionEnabled = false;
    bool m_formatEnabled = false;
    bool m_characterEnabled = false;
    bool m_hexEnabled = false;
};
