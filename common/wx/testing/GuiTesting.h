// Shared pieces of the GUI test binaries (tarsel_add_gui_tests): running the
// framework's events while waiting for a condition, clicks, and pictures of
// windows for people to look at below TARSEL_ARTEFACTS. The binaries' main
// (GuiTestMain.cpp) starts the framework on the virtual display and turns
// every wx assertion into a test failure.
#pragma once

#include <wx/image.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>

namespace guitest {

// Runs the framework's events until `condition` holds or timeoutMs passes.
bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs);
// Lets the screen catch up with the windows for a while.
void PumpFor(uint32_t ms);

// <TARSEL_ARTEFACTS>/<dir>/<name>, the directory made on the way.
std::string ArtefactPath(const std::string& dir, const std::string& name);
// A PNG of the window as it is drawn, taken through a window DC.
bool SaveScreenshot(wxWindow* window, const std::string& path);
// The whole display as it stands, other programs' windows included, read
// from the X server itself; an invalid image when it cannot be read.
wxImage ScreenImage();

// Queues the events a click on the control sends (a button's command, a
// check box or radio button set and its event), as a user's click would.
void PostClick(wxWindow* control);
// Selects item `index` of a drop-down list and queues its event.
void PostChoice(wxWindow* choice, int index);

} // namespace guitest
