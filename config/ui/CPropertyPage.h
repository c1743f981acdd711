// The view of one page of the sheet: a panel over the page's model. The
// model holds the data; the view moves it into the controls when the page
// comes to the front (and after an apply), and back into the model before
// every comparison. Each control carries its dialog id as its window id.
#pragma once

#include "IPropertyPage.h"

#include <wx/panel.h>

#include <cstdint>

class SetupPages;
class wxCheckBox;

class CPropertyPage : public wxPanel {
public:
    CPropertyPage(wxWindow* book, SetupPages& sheet, IPropertyPage& model, int dialogId);

    IPropertyPage& Model() { return m_model; }

    // The page comes to the front: the model's activation, then its data
    // into the controls.
    void OnSetActive();
    // The model's data into the controls, and the controls shown or hidden.
    virtual void TransferToControls() = 0;

protected:
    // The controls' state into the model.
    virtual void TransferFromControls() = 0;
    // A click or a list change: the comparison, and Apply enabled when
    // something differs.
    void Changed();
    // The data of a check box: its stored value while the box agrees with it
    // (a stored 2 stays 2), else what the box shows.
    static void TakeCheck(const wxCheckBox* box, int32_t& value);

    SetupPages& m_sheet;

private:
    IPropertyPage& m_model;
};
