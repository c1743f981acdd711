// The configuration sheet: a property sheet with OK, Cancel and Apply and a
// maximize box, over the sheet's model. It makes one view per page model when
// it is built and keeps them all for its life; BuildPages takes the pages out
// of the book (never destroying them), hides them, and puts back the ones the
// model chose.
#pragma once

#include "PageViews.h"
#include "SheetModel.h"

#include <wx/bookctrl.h>
#include <wx/propdlg.h>

#include <array>
#include <functional>

class CPropertyPage;

class SetupPages : public wxPropertySheetDialog {
public:
    using ViewFactory = std::function<CPropertyPage*(SheetModel::Slot, IPropertyPage&, SetupPages&, wxWindow*)>;

    // `views` makes the view of each page model (CreatePageView unless a
    // test brings its own).
    SetupPages(wxWindow* parent, SheetModel& model, const ViewFactory& views = CreatePageView);

    // Chooses the pages again (the model's BuildPages) and shows the first.
    void BuildPages();
    // BuildPages once the current event has been handled: for a page's own
    // button, whose page may leave the book.
    void RequestBuildPages();

    // Apply enabled exactly while a page is modified.
    void UpdateApply();
    // OnApply of each modified page in page order; false when one refused.
    bool Apply();

    SheetModel& Model() { return m_model; }
    // The view of a slot; null when the slot has no page.
    CPropertyPage* View(SheetModel::Slot slot) const { return m_views[slot]; }

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void Activate(int index);

    SheetModel& m_model;
    std::array<CPropertyPage*, SheetModel::kSlotCount> m_views {};
    bool m_building = false;
};
