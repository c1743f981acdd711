// A format page without its window: for one data kind (section
// "Settings\<kind>"), where its output goes (OutputType: serial, keyboard,
// disabled), the target window of keyboard output, and the parse-rule
// program (ParseString, switched on by Parsing) as a list of rule lines
// that the administrator adds to, edits, deletes and reorders.
//
// The list acts on a selection the view hands in (the selected line numbers
// in ascending order); after a change the lines are built again, and the
// rules a reorder moved are selected again.
#pragma once

#include "IPropertyPage.h"
#include "PageContext.h"
#include "ParseItem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FormatPageModel : public IPropertyPage {
public:
    static constexpr int kDialogId = 107;
    static constexpr const char* kDialogTitle = "Formatting";
    // The tab's text until the section's own title is read.
    static constexpr const char* kUnloadedTitle = "Formatting...";

    // Control ids.
    static constexpr int kSerialId = 1021;
    static constexpr int kKeyboardId = 1003;
    static constexpr int kDisabledId = 1022;
    static constexpr int kRulesOnId = 1005;
    static constexpr int kRuleListId = 1024;
    static constexpr int kNewId = 1027;
    static constexpr int kDeleteId = 1028;
    static constexpr int kUpId = 1029;
    static constexpr int kDownId = 1030;
    static constexpr int kEditId = 1031;
    static constexpr int kWindowNameId = 1036;
    static constexpr int kClassNameId = 1037;

    // The output-type radios in the order of OutputType 0 to 2.
    static constexpr std::array<int, 3> kOutputTypeIds {kSerialId, kKeyboardId, kDisabledId};
    static constexpr std::array<const char*, 3> kOutputTypeTexts {"Serial", "Keyboard", "Disabled"};
    static constexpr int32_t kKeyboardOutput = 1;

    static constexpr const char* kListColumn = "Rules...";
    static constexpr int kListColumnWidth = 500;

    // The service reads ParseString into a buffer of this size: New is
    // refused when the program would grow past it.
    static constexpr size_t kMaxProgramBytes = 4096;
    static constexpr const char* kFullText = "The rules of this page fill 4096 bytes: no more rules can be added.";
    static constexpr const char* kEditorCaption = "Rules Generator";

    // After an apply, the page starts the service this long after it comes
    // to the front again.
    static constexpr uint32_t kStartDelayMs = 500;

    // The page's values. An output type outside 0 to 2 shows no radio and
    // is never written.
    struct Values {
        int32_t outputType = -1; // OutputType
        int32_t parsing = 0;     // Parsing
        std::string windowName;  // WindowName
        std::string className;   // ClassName
    };

    struct Line {
        std::string text;
        bool selected = false;
    };

    // Edits a rule in place; false for Cancel (the editor dialog).
    using Editor = std::function<bool(_PARSETYPE&)>;

    FormatPageModel(PageContext& context, uint32_t kind) : m_context(context), m_kind(kind) {}

    std::string Title() const override { return m_title; }
    void Load(const SheetSwitches& switches) override;
    void OnSetActive() override;
    bool CompareWithRegistry() override;
    bool OnApply() override;

    uint32_t Kind() const { return m_kind; }
    // Where the rule editor shows its message.
    IUserInterface& UserInterface() { return m_context.ui; }
    Values& Data() { return m_values; }
    const Values& Data() const { return m_values; }
    const std::vector<ParseItem>& Items() const { return m_items; }
    std::vector<ParseItem>& Items() { return m_items; }
    // The list's lines as last built.
    const std::vector<Line>& Lines() const { return m_lines; }
    // The window-name and class-name edits serve keyboard output only.
    bool NamesEnabled() const { return m_values.outputType == kKeyboardOutput; }

    static bool ValidOutputType(int32_t index)
    {
        return index >= 0 && index < static_cast<int32_t>(kOutputTypeIds.size());
    }

    // The list's commands; each returns true when the rules changed.
    // New: a rule of type 1 through the editor, inserted before the first
    // selected line; with nothing selected, before the end marker when the
    // program has one, else at the end.
    bool New(const std::vector<size_t>& selection, const Editor& editor);
    // The first selected rule through the editor (New when nothing is
    // selected); items that are no basic rule are not edited.
    bool Edit(const std::vector<size_t>& selection, const Editor& editor);
    bool Delete(const std::vector<size_t>& selection);
    bool Up(const std::vector<size_t>& selection);
    bool Down(const std::vector<size_t>& selection);

    // The lines built again from the rules.
    void Refresh();

private:
    bool Move(const std::vector<size_t>& selection, bool up);
    std::string Section() const { return "Settings\\" + std::to_string(m_kind); }

    PageContext& m_context;
    uint32_t m_kind;
    std::string m_title = kUnloadedTitle;
    Values m_values;
    std::vector<ParseItem> m_items;
    std::vector<Line> m_lines;
};
