/*
 * Runs the setup sheet dialog. It makes the views once, one for each slot the model fills, and
 * BuildPages puts the views of the model's current page list into the book in that order. OK and
 * Apply both go through Apply, which applies the model and refreshes every listed view. The Apply
 * button is enabled only while the model reports something modified.
 */
#include "SetupPages.h"

#include "CPropertyPage.h"

#include <wx/bookctrl.h>
#include <wx/button.h>

SetupPages::SetupPages(wxWindow* parent, SheetModel& model, const ViewFactory& views)
    : wxPropertySheetDialog(parent, wxID_ANY, SheetModel::kTitle, wxDefaultPosition, wxDefaultSize,
                            wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      m_model(model)
{
    // No help button.
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);
    wxBookCtrlBase* book = GetBookCtrl();
    for (size_t i = 0; i < SheetModel::kSlotCount; ++i) {
        const auto slot = static_cast<SheetModel::Slot>(i);
        if (m_model.Page(slot) == nullptr)
            continue;
        // Each view is hidden until BuildPages shows it, so a slot the model does not list stays
        // invisible.
        m_views[i] = views(slot, *m_model.Page(slot), *this, book);
        if (m_views[i] != nullptr)
            m_views[i]->Hide();
    }
    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, &SetupPages::OnPageChanged, this);
    Bind(wxEVT_BUTTON, &SetupPages::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &SetupPages::OnApply, this, wxID_APPLY);
    BuildPages();
    LayoutDialog();
}

void SetupPages::BuildPages()
{
    wxBookCtrlBase* book = GetBookCtrl();
    // While the flag is set, the page-changed events that removing and adding pages can send do
    // not activate pages; page 0 is activated once at the end.
    m_building = true;
    m_model.BuildPages();
    // Out of the book, not destroyed: the views live as long as the sheet.
    while (book->GetPageCount() > 0)
        book->RemovePage(0);
    for (CPropertyPage* view : m_views) {
        if (view != nullptr)
            view->Hide();
    }
    for (const SheetModel::Slot slot : m_model.Pages()) {
        if (m_views[slot] == nullptr)
            continue;
        // A hidden page is never brought to the front.
        m_views[slot]->Show();
        book->AddPage(m_views[slot], wxString::FromUTF8(m_model.Page(slot)->Title()));
    }
    SetTitle(wxString::FromUTF8(m_model.Caption()));
    m_building = false;
    if (book->GetPageCount() > 0) {
        // ChangeSelection sends no page-changed event, so the first page is activated directly.
        book->ChangeSelection(0);
        Activate(0);
    }
    UpdateApply();
}

void SetupPages::RequestBuildPages()
{
    // The rebuild waits for the event loop, so the handler that asked for it finishes before its
    // page leaves the book.
    CallAfter([this] { BuildPages(); });
}

void SetupPages::UpdateApply()
{
    if (wxWindow* apply = FindWindow(wxID_APPLY))
        apply->Enable(m_model.AnyModified());
}

bool SetupPages::Apply()
{
    const bool applied = m_model.ApplyModified();
    // A page may have taken back what it could not apply.
    for (const SheetModel::Slot slot : m_model.Pages()) {
        if (m_views[slot] != nullptr)
            m_views[slot]->TransferToControls();
    }
    UpdateApply();
    return applied;
}

void SetupPages::Activate(int index)
{
    // An index outside the book, such as -1 from an event with no selection, does nothing.
    if (index < 0 || static_cast<size_t>(index) >= GetBookCtrl()->GetPageCount())
        return;
    if (auto* view = dynamic_cast<CPropertyPage*>(GetBookCtrl()->GetPage(static_cast<size_t>(index))))
        view->OnSetActive();
}

void SetupPages::OnPageChanged(wxBookCtrlEvent& event)
{
    if (!m_building)
        Activate(event.GetSelection());
    event.Skip();
}

void SetupPages::OnOk(wxCommandEvent&)
{
    // When Apply fails the sheet stays open, showing the values the pages took back.
    if (Apply())
        EndModal(wxID_OK);
}

void SetupPages::OnApply(wxCommandEvent&) { Apply(); }
