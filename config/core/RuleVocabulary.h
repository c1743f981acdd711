// The words of the rule editor: one table per level, each entry a name, what
// the entry asks for next, the id that is stored and, for a list, the table
// that follows. A table ends with an entry whose name is empty and whose id
// is -1. The rule types are the first level (a type is its position plus
// one); options, fields and formats are stored by their ids; the character
// list names codes 0 to 127 and ends with "<NON ASCII>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RuleVocabularyEntry {
    enum Kind : int32_t {
        kDone = 0,      // nothing more is needed
        kList = 1,      // a further list follows
        kCount = 2,     // a count is entered as the value
        kCharacter = 3, // a character is entered as the value
    };

    const char* name;
    int32_t kind;
    int32_t id;
    const RuleVocabularyEntry* next;

    bool IsEnd() const { return id == -1 && name[0] == '\0'; }
};

namespace RuleVocabulary {

// The seventeen rule types, in type order.
extern const RuleVocabularyEntry kRuleTypes[];
inline constexpr uint32_t kTypeCount = 17;

// The number of entries before the table's end.
size_t Count(const RuleVocabularyEntry* table);
// The entry of a table at `index`; null outside the table (or no table).
const RuleVocabularyEntry* At(const RuleVocabularyEntry* table, int64_t index);
// The position of the entry with id `id`; -1 when there is none.
int Find(const RuleVocabularyEntry* table, int32_t id);
// The entry of rule type `type` (1 to 17); null for any other.
const RuleVocabularyEntry* Type(uint32_t type);

// The character list: one name for each code 0 to 127, then "<NON ASCII>".
inline constexpr size_t kCharacterCount = 129;
inline constexpr size_t kNonAscii = 128;
const std::string& CharacterName(size_t index);

} // namespace RuleVocabulary
