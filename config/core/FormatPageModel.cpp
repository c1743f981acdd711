/*
 * Reads one data kind's section Settings\<kind> into the page: its title, output type, parsing
 * switch, target window and class names, and the ParseString program split into items. Refresh
 * turns the items into list lines, carrying each rule's selection marker into its line and
 * clearing it, which is how Move selects again what it moved. New, Delete and Move rebuild the
 * lines; Edit rewrites only its own line. CompareWithRegistry and OnApply join the items back into
 * bytes to compare or write them.
 */
#include "FormatPageModel.h"

#include "IServiceControl.h"
#include "IUserInterface.h"
#include "RuleToText.h"
#include "ServiceSettings.h"
#include "SetupRegistry.h"

#include <algorithm>

namespace reg = platform::reg;
using SetupRegistry::OpenSection;
using SetupRegistry::ReadDword;

namespace {

// Whole values: the page shows and writes back what is stored, whatever
// its length.
bool ReadWholeString(const reg::Key& key, const char* name, std::string& out)
{
    return key.GetString(name, out) == reg::kSuccess;
}

// The stored program; an absent value or one of another type is no program.
std::vector<uint8_t> ReadProgram(const reg::Key& key)
{
    std::vector<uint8_t> program;
    uint32_t type = reg::kRegNone;
    if (key.GetBinary(Settings::ParseStringName, program, &type) != reg::kSuccess || type != reg::kRegBinary)
        program.clear();
    return program;
}

// Indices past `count` are ignored; for example selection {1, 7} with count 3 gives false, true,
// false.
std::vector<bool> Selected(const std::vector<size_t>& selection, size_t count)
{
    std::vector<bool> selected(count, false);
    for (const size_t line : selection) {
        if (line < count)
            selected[line] = true;
    }
    return selected;
}

} // namespace

void FormatPageModel::Load(const SheetSwitches&)
{
    // All state resets first, so a kind without a section shows the unloaded title, default values
    // and no rules.
    m_title = kUnloadedTitle;
    m_values = Values();
    m_items.clear();
    m_lines.clear();
    reg::Key key;
    if (OpenSection(Section(), false, key) != reg::kSuccess)
        return;
    std::string title;
    // The section's default value is its title; an empty one keeps the unloaded title.
    if (ReadWholeString(key, "", title) && !title.empty())
        m_title = title;
    uint32_t dword = 0;
    if (ReadDword(key, Settings::OutputTypeName, dword))
        m_values.outputType = static_cast<int32_t>(dword);
    if (ReadDword(key, Settings::ParsingName, dword))
        m_values.parsing = static_cast<int32_t>(dword);
    ReadWholeString(key, Settings::WindowNameName, m_values.windowName);
    ReadWholeString(key, Settings::ClassNameName, m_values.className);
    m_items = SplitParseString(ReadProgram(key));
}

void FormatPageModel::OnSetActive()
{
    Refresh();
    m_context.service.StartOnActivation(kStartDelayMs);
}

void FormatPageModel::Refresh()
{
    m_lines.clear();
    // One indent value serves the whole walk, starting at 0 for the first item.
    uint8_t indent = 0;
    for (ParseItem& item : m_items) {
        m_lines.push_back({ItemToText(item, indent), item.rule.selectionMarker != 0});
        // The marker is read once: the next Refresh shows the line unselected unless Move marks it
        // again.
        item.rule.selectionMarker = 0;
    }
}

bool FormatPageModel::CompareWithRegistry()
{
    // Starts true, so a missing section, or any value missing or differing, marks the page
    // modified; the comparisons stop at the first difference.
    bool differs = true;
    reg::Key key;
    if (OpenSection(Section(), false, key) == reg::kSuccess) {
        uint32_t outputType = 0;
        uint32_t parsing = 0;
        std::string windowName;
        std::string className;
        differs = !ReadDword(key, Settings::OutputTypeName, outputType) ||
                  static_cast<int32_t>(outputType) != m_values.outputType ||
                  !ReadDword(key, Settings::ParsingName, parsing) ||
                  static_cast<int32_t>(parsing) != m_values.parsing ||
                  !ReadWholeString(key, Settings::WindowNameName, windowName) ||
                  windowName != m_values.windowName ||
                  !ReadWholeString(key, Settings::ClassNameName, className) || className != m_values.className ||
                  ReadProgram(key) != JoinParseString(m_items);
    }
    SetModified(differs);
    return differs;
}

bool FormatPageModel::OnApply()
{
    m_context.service.StopBeforeApply();

    // The section is opened, never created: a kind without one stays so.
    reg::Key key;
    if (OpenSection(Section(), false, key) == reg::kSuccess) {
        if (ValidOutputType(m_values.outputType))
            key.SetDword(Settings::OutputTypeName, static_cast<uint32_t>(m_values.outputType));
        key.SetDword(Settings::ParsingName, static_cast<uint32_t>(m_values.parsing));
        key.SetString(Settings::WindowNameName, m_values.windowName);
        key.SetString(Settings::ClassNameName, m_values.className);
        const std::vector<uint8_t> program = JoinParseString(m_items);
        // An empty program still passes a valid pointer with size 0, writing an empty binary
        // value.
        const uint8_t none = 0;
        key.SetValue(Settings::ParseStringName, reg::kRegBinary, program.empty() ? &none : program.data(),
                     static_cast<uint32_t>(program.size()));
    }
    SetModified(false);
    return true;
}

bool FormatPageModel::New(const std::vector<size_t>& selection, const Editor& editor)
{
    // A new rule is counted as 4 more bytes, checked before the editor opens: a program of 4093
    // bytes is refused, one of 4092 is not.
    if (JoinParseString(m_items).size() + 4 > kMaxProgramBytes) {
        m_context.ui.MessageBox(kFullText, kEditorCaption, IUserInterface::Icon::Warning);
        return false;
    }
    _PARSETYPE rule;
    if (!editor(rule))
        return false;
    size_t at = m_items.size();
    if (!selection.empty()) {
        // Clamped to the item count, so a selection past the end appends.
        at = std::min(selection.front(), m_items.size());
    } else {
        const auto end = std::find_if(m_items.begin(), m_items.end(),
                                      [](const ParseItem& item) { return item.kind == ParseItem::kEnd; });
        // Without an end item find_if returns end(), which gives the item count, an append.
        at = static_cast<size_t>(end - m_items.begin());
    }
    // Cleared so Refresh does not show the new line selected.
    rule.selectionMarker = 0;
    m_items.insert(m_items.begin() + static_cast<ptrdiff_t>(at), ParseItem::Basic(rule));
    Refresh();
    return true;
}

bool FormatPageModel::Edit(const std::vector<size_t>& selection, const Editor& editor)
{
    if (selection.empty())
        return New(selection, editor);
    const size_t line = selection.front();
    // A selection past the items or on an item that is not editable changes nothing.
    if (line >= m_items.size() || !m_items[line].IsEditable())
        return false;
    // A copy goes to the editor, so Cancel leaves the stored rule as it was.
    _PARSETYPE rule = m_items[line].rule;
    if (!editor(rule))
        return false;
    m_items[line].rule = rule;
    // The line alone, unindented; the indentation returns at the next refresh.
    uint8_t indent = 0;
    if (line < m_lines.size())
        m_lines[line].text = RuleToText(rule, indent);
    return true;
}

bool FormatPageModel::Delete(const std::vector<size_t>& selection)
{
    const std::vector<bool> selected = Selected(selection, m_items.size());
    std::vector<ParseItem> kept;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!selected[i])
            kept.push_back(std::move(m_items[i]));
    }
    // True only when at least one selected index named an existing item.
    const bool changed = kept.size() != m_items.size();
    m_items = std::move(kept);
    Refresh();
    return changed;
}

bool FormatPageModel::Up(const std::vector<size_t>& selection) { return Move(selection, true); }

bool FormatPageModel::Down(const std::vector<size_t>& selection) { return Move(selection, false); }

// Each selected line moves one place; a run of selected lines at the end it
// moves towards stays where it is (and in its order). Every selected line
// stays selected.
bool FormatPageModel::Move(const std::vector<size_t>& selection, bool up)
{
    const size_t count = m_items.size();
    const std::vector<bool> selected = Selected(selection, count);
    bool changed = false;
    // Stays true while every line met so far, from the end the lines move towards, is selected.
    bool pinned = true;
    for (size_t step = 0; step < count; ++step) {
        const size_t i = up ? step : count - 1 - step;
        if (!selected[i]) {
            pinned = false;
            continue;
        }
        if (pinned) {
            m_items[i].rule.selectionMarker = 1;
            continue;
        }
        const size_t to = up ? i - 1 : i + 1;
        std::swap(m_items[to], m_items[i]);
        m_items[to].rule.selectionMarker = 1;
        changed = true;
    }
    // Refresh runs even when nothing moved, turning the pinned markers into selected lines.
    Refresh();
    return changed;
}
