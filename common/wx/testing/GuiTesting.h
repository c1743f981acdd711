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

// Keys pressed in another program's window (an X window id) as a user at the
// keyboard presses them, through the X server's XTEST extension: the window
// gets the keyboard focus, the pointer goes to the display's far corner (so
// that a key whose window has gone meets no other), and each key is pressed
// and released, Shift held where the keyboard map needs it. False when the
// display cannot be reached or the window is not there.
// Types the text (printable ASCII) as it stands.
bool TypeInto(unsigned long window, const std::string& text);
// Presses one key by its X name ("Return", "a"), Control held when asked.
bool PressKeyIn(unsigned long window, const std::string& key, bool control = false);
// True while that window is on the display (mapped, with its parents).
bool WindowShown(unsigned long window);

// Queues the events a click on the control sends (a button's command, a
// check box or radio button set and its event), as a user's click would.
void PostClick(wxWindow* control);
// Selects item `index` of a drop-down list and queues its event.
void PostChoice(wxWindow* choice, int index);

} // namespace guitest
