/*
 * Builds the OCR8xx page and mirrors FlatbedPageModel's Values in its check boxes and decode-order
 * list. m_controls holds every dependent control, including the group boxes and the two labels, by
 * id. ShowState enables and shows each control as the model's IsEnabled and IsShown say, then lays
 * the page out again. A click on the master switch or on "Enable OCR" reads the controls into the
 * model, lets EnableDependents adjust it and refreshes the state before Changed. Other clicks and
 * the list go straight to Changed.
 */
#include "CFlatbedPage.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

using Page = FlatbedPageModel;

namespace {

constexpr int kGap = 6;

} // namespace

CFlatbedPage::CFlatbedPage(wxWindow* book, SetupPages& sheet, FlatbedPageModel& model)
    : CPropertyPage(book, sheet, model, Page::kDialogId), m_page(model)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_enable = new wxCheckBox(this, Page::kEnableId, "Enable OCR8xx");
    top->Add(m_enable, 0, wxALL, 2 * kGap);

    // The options the bridge passes to the engine.
    auto* enableBox = new wxStaticBox(this, Page::kEnableGroupId, "Enable Options");
    // The sizer wraps a box created with its own id, so the box can be disabled or hidden through
    // m_controls like any control.
    auto* enableSizer = new wxStaticBoxSizer(enableBox, wxVERTICAL);
    m_sound = new wxCheckBox(enableBox, Page::kSoundId, "Enable Sound");
    auto* barcodeRow = new wxBoxSizer(wxHORIZONTAL);
    m_barcode = new wxCheckBox(enableBox, Page::kBarcodeId, "Enable Barcode");
    // The note has an id of its own so the model can hide or disable it with the barcode box.
    auto* notOcr801 = new wxStaticText(enableBox, Page::kNotOcr801Id, "(Not OCR801)");
    barcodeRow->Add(m_barcode, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    barcodeRow->Add(notOcr801, 0, wxALIGN_CENTER_VERTICAL);
    m_ocr = new wxCheckBox(enableBox, Page::kOcrId, "Enable OCR");
    m_dg1Ocr = new wxCheckBox(enableBox, Page::kDg1OcrId, "Only If No DG1");
    m_dg1 = new wxCheckBox(enableBox, Page::kDg1Id, "Enable DG1");
    enableSizer->Add(m_sound, 0, wxALL, kGap);
    enableSizer->Add(barcodeRow, 0, wxALL, kGap);
    enableSizer->Add(m_ocr, 0, wxALL, kGap);
    // There is no top gap here, so "Only If No DG1" sits close under "Enable OCR".
    enableSizer->Add(m_dg1Ocr, 0, wxLEFT | wxRIGHT | wxBOTTOM, kGap);
    enableSizer->Add(m_dg1, 0, wxALL, kGap);
    top->Add(enableSizer, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 2 * kGap);

    auto* otherBox = new wxStaticBox(this, Page::kOtherGroupId, "Other Options");
    auto* otherSizer = new wxStaticBoxSizer(otherBox, wxVERTICAL);
    m_mrzValidation = new wxCheckBox(otherBox, Page::kMrzValidationId, "Validate MRZ Data");
    otherSizer->Add(m_mrzValidation, 0, wxALL, kGap);
    top->Add(otherSizer, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 2 * kGap);

    auto* barcodeBox = new wxStaticBox(this, Page::kBarcodeGroupId, "Barcode Options");
    auto* barcodeSizer = new wxStaticBoxSizer(barcodeBox, wxVERTICAL);
    m_lightFirst = new wxCheckBox(barcodeBox, Page::kLightFirstId, "Visible Light On First");
    auto* orderLabel = new wxStaticText(barcodeBox, Page::kDecodeOrderLabelId, "Barcode/MRZ Decode Order");
    m_decodeOrder = new wxChoice(barcodeBox, Page::kDecodeOrderId);
    // The position in kDecodeOrders is the number kept in decodeOrder.
    for (const char* order : Page::kDecodeOrders)
        m_decodeOrder->Append(order);
    barcodeSizer->Add(m_lightFirst, 0, wxALL, kGap);
    barcodeSizer->Add(orderLabel, 0, wxLEFT | wxRIGHT, kGap);
    barcodeSizer->Add(m_decodeOrder, 0, wxALL, kGap);
    top->Add(barcodeSizer, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 2 * kGap);
    SetSizer(top);

    // The master switch is left out, so ShowState never disables or hides it. The map is keyed by
    // id, so two controls sharing an id would leave only the later one.
    for (wxWindow* control : std::initializer_list<wxWindow*> {
             m_sound, m_barcode, notOcr801, m_ocr, m_dg1Ocr, m_dg1, enableBox, m_mrzValidation, otherBox,
             m_lightFirst, orderLabel, m_decodeOrder, barcodeBox})
        m_controls[control->GetId()] = control;

    // Every click compares; the enable switch and "Enable OCR" also set
    // what their dependents may do.
    for (wxCheckBox* box : {m_enable, m_sound, m_barcode, m_ocr, m_dg1Ocr, m_dg1, m_mrzValidation, m_lightFirst}) {
        box->Bind(wxEVT_CHECKBOX, [this, box](wxCommandEvent&) {
            // Only these two boxes read the controls into the model before EnableDependents, since
            // their values decide what the dependents may do.
            if (box == m_enable || box == m_ocr) {
                TransferFromControls();
                m_page.EnableDependents();
                ShowState();
            }
            Changed();
        });
    }
    m_decodeOrder->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { Changed(); });
}

void CFlatbedPage::TransferToControls()
{
    const Page::Values& v = m_page.Data();
    m_enable->SetValue(v.enabled != 0);
    m_sound->SetValue(v.sounder != 0);
    m_barcode->SetValue(v.barcode != 0);
    m_ocr->SetValue(v.ocr != 0);
    m_dg1Ocr->SetValue(v.dg1Ocr != 0);
    m_dg1->SetValue(v.dg1 != 0);
    m_mrzValidation->SetValue(v.mrzValidation != 0);
    m_lightFirst->SetValue(v.lightFirst != 0);
    // An invalid decode order shows no selection, and TransferFromControls then keeps the stored
    // number.
    m_decodeOrder->SetSelection(Page::ValidDecodeOrder(v.decodeOrder) ? v.decodeOrder : wxNOT_FOUND);
    ShowState();
}

void CFlatbedPage::ShowState()
{
    for (const auto& [id, control] : m_controls) {
        control->Enable(m_page.IsEnabled(id));
        control->Show(m_page.IsShown(id));
    }
    // The page is laid out again after the Show calls, so the sizers account for the controls that
    // were hidden or shown.
    Layout();
}

void CFlatbedPage::TransferFromControls()
{
    Page::Values& v = m_page.Data();
    TakeCheck(m_enable, v.enabled);
    TakeCheck(m_sound, v.sounder);
    TakeCheck(m_barcode, v.barcode);
    TakeCheck(m_ocr, v.ocr);
    TakeCheck(m_dg1Ocr, v.dg1Ocr);
    TakeCheck(m_dg1, v.dg1);
    TakeCheck(m_mrzValidation, v.mrzValidation);
    TakeCheck(m_lightFirst, v.lightFirst);
    // With no selection the stored decode order is left unchanged.
    if (m_decodeOrder->GetSelection() != wxNOT_FOUND)
        v.decodeOrder = m_decodeOrder->GetSelection();
}
