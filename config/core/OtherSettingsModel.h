// The settings page without its window: the installation's free-text
// description (Settings\Description) and the three file operations, saving
// the settings to a REG file, loading them back and importing a rule file.
// Applying this page never stops the service.
#pragma once

#include "IPropertyPage.h"
#include "PageContext.h"

#include <cstddef>
#include <string>

class OtherSettingsModel : public IPropertyPage {
public:
    static constexpr int kDialogId = 106;
    static constexpr const char* kCaption = "Settings";

    // Control ids.
    static constexpr int kDescriptionLabelId = 1047; // "&Description"
    static constexpr int kDescriptionId = 1043;
    static constexpr int kSaveId = 1045;             // "&Save To File"
    static constexpr int kLoadId = 1044;             // "&Load From File", never enabled
    static constexpr int kImportId = 1046;           // "&Import KW6 File"

    static constexpr const char* kDescription = "Description";
    // The description holds at most 128 characters.
    static constexpr size_t kMaxDescription = 128;

    explicit OtherSettingsModel(PageContext& context) : m_context(context) {}

    std::string Title() const override { return kCaption; }
    void Load(const SheetSwitches& switches) override;
    void OnSetActive() override {}
    bool CompareWithRegistry() override;
    bool OnApply() override;

    const std::string& Description() const { return m_description; }
    // Keeps the first 128 characters of `text`.
    void SetDescription(const std::string& text);

    // The file operations (the sheet's Apply before a save, and BuildPages
    // after a load, are the view's part).
    void SaveToFile();
    void LoadFromFile();
    void ImportRuleFile();

private:
    // The stored description; false when Settings or the value is missing.
    static bool ReadStored(std::string& out);

    PageContext& m_context;
    std::string m_description;
};
