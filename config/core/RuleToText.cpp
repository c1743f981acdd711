/*
 * Turns one basic rule or one program item into a line of the rule list. The caller passes the
 * same indent through the list in order. Each line takes the indent it is given, and the rule then
 * sets the indent for the lines after it: two more after a check or a search, and zero after Rules
 * End, Restart, the end marker or kept bytes.
 */
#include "RuleToText.h"

#include "RuleVocabulary.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint8_t kIndentStep = 2;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Only the low byte counts: 0x141 gives 0x41, and -1 gives 255; Unknown(300) therefore shows
// "?44".
unsigned Byte(int32_t v) { return static_cast<uint8_t>(v); }

// A character as the list shows it: itself when it prints, else '.'.
char Shown(int32_t value)
{
    const unsigned c = Byte(value);
    return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
}

std::string Unknown(int32_t v) { return Format("?%u", Byte(v)); }

// The name of the entry at `index` of a table, or "?index".
std::string NameAt(const RuleVocabularyEntry* table, int32_t index)
{
    const RuleVocabularyEntry* entry = RuleVocabulary::At(table, index);
    return entry != nullptr ? entry->name : Unknown(index);
}

std::string FieldText(const char* prefix, const RuleVocabularyEntry* fields, const _PARSETYPE& rule)
{
    std::string text = prefix;
    const RuleVocabularyEntry* field = RuleVocabulary::At(fields, rule.option);
    if (field == nullptr)
        return text + Unknown(rule.option);
    text += field->name;
    // Only a list field adds the format's name, looked up in that field's own table. A format the
    // table lacks shows as "?n".
    if (field->kind == RuleVocabularyEntry::kList)
        text += "; " + NameAt(field->next, rule.format);
    return text;
}

} // namespace

std::string RuleToText(const _PARSETYPE& rule, uint8_t& indent)
{
    const unsigned value = Byte(rule.value);
    const char c = Shown(rule.value);
    uint8_t next = indent;
    std::string text;
    switch (rule.type) {
    case 1:
        text = "Rules End - continue normal processing";
        indent = next = 0;
        break;
    case 2:
        text = "Move ";
        switch (rule.option) {
        case 0: text += Format("forwards %u byte", value); break;
        case 1: text += Format("backwards %u byte", value); break;
        case 2: text += "to search result"; break;
        case 3: text += "past the search result"; break;
        case 4: text += "to next line"; break;
        default: text += Unknown(rule.option); break;
        }
        // The plural "s" follows any value above 1 for options 0 to 4, so option 0 with value 3
        // reads "Move forwards 3 bytes".
        if (value > 1 && Byte(rule.option) <= 4)
            text += "s";
        break;
    case 3:
        if (rule.option == 5)
            text = "Check if is HKID (DG1 Only)";
        else
            text = Format("Check if byte %s \"%c\" (%02Xh)", rule.option == 0 ? "is" : "is not", c, value);
        next = static_cast<uint8_t>(indent + kIndentStep);
        break;
    case 4:
        text = Format("Search %s for \"%c\" (%02Xh)", rule.option == 0 ? "forwards" : "backwards", c, value);
        next = static_cast<uint8_t>(indent + kIndentStep);
        break;
    case 5:
        text = Format("Search %s, check that \"%c\" (%02Xh) is not present", rule.option == 0 ? "forwards" : "backwards",
                      c, value);
        break;
    case 6:
        text = "Restart processing";
        indent = next = 0;
        break;
    case 7: text = "Complete processing. Output data."; break;
    case 8:
        text = Format("Insert character \"%c\" (%02Xh)", c, value);
        // The count shows only from 2 up, taken from the option's low byte: option 3 adds " 3
        // times".
        if (Byte(rule.option) >= 2)
            text += Format(" %u times", Byte(rule.option));
        break;
    case 9:
        switch (rule.option) {
        case 0: text = "Copy all bytes upto (excluding) the search result"; break;
        case 1: text = "Copy all bytes upto & including the search result"; break;
        case 2: text = Format("Copy %u bytes from current location", value); break;
        case 3: text = "Copy to end of line"; break;
        default: text = "Copy " + Unknown(rule.option); break;
        }
        break;
    case 10: text = "Abort processing. Do not output data."; break;
    case 11: text = "Skip the next rule"; break;
    case 12: text = "???"; break;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
        static const char* const kPrefixes[] = {"Insert OCR: ", "Insert MSR: ", "Insert Barcode: ",
                                                "Insert RFID DG1: ", "Insert Generated Format: "};
        // Types 13 to 17 pick their prefix by type minus 13, and the type's vocabulary entry
        // supplies the field table that the option indexes.
        text = FieldText(kPrefixes[rule.type - 13], RuleVocabulary::Type(static_cast<uint32_t>(rule.type))->next, rule);
        break;
    }
    default: text = Unknown(rule.type); break;
    }
    const std::string line = std::string(indent, ' ') + text;
    indent = next;
    return line;
}

std::string ItemToText(const ParseItem& item, uint8_t& indent)
{
    switch (item.kind) {
    case ParseItem::kBasic:
        return RuleToText(item.rule, indent);
    case ParseItem::kExtended: {
        // The line reports the stored size less four, so a 10-byte extended item shows "(6
        // bytes)", and the indent passes on unchanged.
        const std::string line = std::string(indent, ' ') +
                                 Format("Extended rule %02Xh (%zu bytes)", Byte(item.rule.type), item.stored.size() - 4);
        return line;
    }
    case ParseItem::kEnd:
        indent = 0;
        return "End of program";
    case ParseItem::kKept:
        break;
    }
    // Kept bytes and the end marker are never indented, and they reset the indent for any lines
    // after them.
    indent = 0;
    return Format("Kept as stored (%zu bytes)", item.stored.size());
}
