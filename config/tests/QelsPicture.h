// A picture of a Qels window in test-artefacts/qels/, checked to be one.
#pragma once

#include "GuiTesting.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <string>

namespace qels::testing {

inline void Picture(wxWindow* window, const std::string& name)
{
    guitest::PumpFor(200);
    const std::string path = guitest::ArtefactPath("qels", name);
    ASSERT_TRUE(guitest::SaveScreenshot(window, path)) << path;
    wxImage picture(path, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(picture.IsOk()) << path;
    EXPECT_EQ(picture.GetSize(), window->GetSize());
}

} // namespace qels::testing
