// The model of one page of the configuration sheet: what the page shows,
// read from the registry and written back, with no window of its own. The
// sheet (SheetModel) owns one model per page and decides which pages it shows;
// a view over wxWidgets shows the model and hands the administrator's changes
// back to it before each comparison and apply.
//
// Every page follows the service protocol of IServiceControl: its first write
// stops the service (StopBeforeApply) unless the program stopped it already,
// and becoming active starts it again (StartOnActivation) when it did.
#pragma once

#include <cstdint>
#include <string>

// The switches the sheet reads each time it builds its pages; each page takes
// from them what its Load needs.
struct SheetSwitches {
    uint32_t fullOptions = 0; // Settings\FullOptions: every page and control
    uint32_t atbocr = 1;      // Settings\ATBOCR: the port page and what goes with it
    uint32_t bgrCount = 0;    // BGR\BGRCount: the boarding-gate readers configured
    // The key path the BGR page works in (below HKEY_LOCAL_MACHINE).
    std::string bgrKeyPath;
};

class IPropertyPage {
public:
    virtual ~IPropertyPage() = default;

    // The tab's text.
    virtual std::string Title() const = 0;
    // Reads the page's values from the registry; values that cannot be read
    // keep their initial state.
    virtual void Load(const SheetSwitches& switches) = 0;
    // The page comes to the front.
    virtual void OnSetActive() = 0;
    // Compares the page's values with the registry and marks the page
    // modified exactly when something differs; returns the mark.
    virtual bool CompareWithRegistry() = 0;
    // Writes the page's values (the sheet calls it for modified pages only);
    // false keeps the sheet open.
    virtual bool OnApply() = 0;

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

private:
    bool m_modified = false;
};
