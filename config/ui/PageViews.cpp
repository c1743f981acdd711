/*
 * Maps each sheet slot to its view class and casts the model to that view's model type; each cast
 * is right only while the sheet puts that model type in that slot.
 */
#include "PageViews.h"

#include "CBGRPage.h"
#include "CFlatbedPage.h"
#include "CFormatPage.h"
#include "COtherSettings.h"
#include "CPortPage.h"
#include "FormatPageModel.h"
#include "OtherSettingsModel.h"
#include "PortPageModel.h"

CPropertyPage* CreatePageView(SheetModel::Slot slot, IPropertyPage& model, SetupPages& sheet, wxWindow* book)
{
    // The format slots form one range starting at kFormatPage0, and each gets its own format view.
    // Any slot without a case returns null, and the sheet then leaves that page out of the book.
    if (slot >= SheetModel::kFormatPage0 && slot < SheetModel::kFormatPage0 + SheetModel::kFormatPages)
        return new CFormatPage(book, sheet, static_cast<FormatPageModel&>(model));
    switch (slot) {
    case SheetModel::kPortPage:
        return new CPortPage(book, sheet, static_cast<PortPageModel&>(model));
    case SheetModel::kSettingsPage:
        return new COtherSettings(book, sheet, static_cast<OtherSettingsModel&>(model));
    case SheetModel::kFlatbedPage:
        return new CFlatbedPage(book, sheet, static_cast<FlatbedPageModel&>(model));
    case SheetModel::kBgrPage:
        return new CBGRPage(book, sheet, static_cast<BgrPageModel&>(model));
    default:
        return nullptr;
    }
}
