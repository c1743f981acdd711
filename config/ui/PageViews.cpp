#include "PageViews.h"

#include "CBGRPage.h"
#include "CFlatbedPage.h"
#include "CPortPage.h"
#include "PortPageModel.h"

CPropertyPage* CreatePageView(SheetModel::Slot slot, IPropertyPage& model, SetupPages& sheet, wxWindow* book)
{
    switch (slot) {
    case SheetModel::kPortPage:
        return new CPortPage(book, sheet, static_cast<PortPageModel&>(model));
    case SheetModel::kFlatbedPage:
        return new CFlatbedPage(book, sheet, static_cast<FlatbedPageModel&>(model));
    case SheetModel::kBgrPage:
        return new CBGRPage(book, sheet, static_cast<BgrPageModel&>(model));
    default:
        return nullptr;
    }
}
