#include "PageViews.h"

#include "CPortPage.h"
#include "PortPageModel.h"

CPropertyPage* CreatePageView(SheetModel::Slot slot, IPropertyPage& model, SetupPages& sheet, wxWindow* book)
{
    switch (slot) {
    case SheetModel::kPortPage:
        return new CPortPage(book, sheet, static_cast<PortPageModel&>(model));
    default:
        return nullptr;
    }
}
