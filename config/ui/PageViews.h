// The view of each page model: one case per page in PageViews.cpp.
#pragma once

#include "SheetModel.h"

class CPropertyPage;
class SetupPages;
class wxWindow;

// The view of the model in `slot`, a child of `book`; null when the slot has
// no view.
CPropertyPage* CreatePageView(SheetModel::Slot slot, IPropertyPage& model, SetupPages& sheet, wxWindow* book);
