// The configuration sheet without its window: which pages it shows, in which
// order, and its caption. It owns one model per page for the sheet's life;
// BuildPages reads the switches again and chooses the pages anew (also after
// a settings file was loaded).
//
// A page enters the sheet by its model being registered in its slot (the
// constructor registers every page that exists); a slot without a model is
// never shown.
#pragma once

#include "IPropertyPage.h"
#include "PageContext.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class SheetModel {
public:
    // The pages in the sheet's order.
    enum Slot : size_t {
        kPortPage,
        kSettingsPage,
        kFormatPage0, // data kinds 0 to 6 follow in order
        kFlatbedPage = kFormatPage0 + 7,
        kBgrPage,
        kSlotCount
    };
    static constexpr size_t kFormatPages = 7;

    static constexpr const char* kTitle = "Tarsel Serial Ports Configuration";

    explicit SheetModel(PageContext& context);

    // Puts a page model into its slot (replacing what was there).
    void Register(Slot slot, std::unique_ptr<IPropertyPage> page);
    IPropertyPage* Page(Slot slot) const { return m_pages[slot].get(); }

    // Reads FullOptions, ATBOCR, InstallVersion, BetaText and BGRCount, then
    // loads the pages to show: the port page when ATBOCR is set, and with
    // FullOptions also the settings page and the seven format pages; the
    // flatbed page always; the BGR page when BGRCount is set.
    void BuildPages();
    // The slots BuildPages chose, in order.
    const std::vector<Slot>& Pages() const { return m_shown; }
    const SheetSwitches& Switches() const { return m_switches; }

    // "Tarsel Serial Ports Configuration <beta text> v<install version>".
    std::string Caption() const;

    // True while a shown page is modified.
    bool AnyModified() const;
    // Runs OnApply of each modified page in page order; false when a page
    // refused.
    bool ApplyModified();

private:
    std::array<std::unique_ptr<IPropertyPage>, kSlotCount> m_pages;
    std::vector<Slot> m_shown;
    SheetSwitches m_switches;
    std::string m_betaText;
    std::string m_installVersion;
};
