/*
 * Helpers for GUI tests that drive wx windows and press keys or read pixels on the X display.
 * PumpUntil runs the active event loop in slices of up to 10 ms, followed by pending and idle
 * events, so a test can wait for the events that PostClick and PostChoice queue. Pictures come
 * either from a window DC copied into a bitmap or from the X root window read on a separate
 * connection. Key presses go through WithShownWindow, which opens its own connection, ignores X
 * errors meanwhile and acts only on a viewable window. PressKeys then moves the pointer away,
 * focuses the window and fakes each key through XTEST.
 */
#include "GuiTesting.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace guitest {

bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    // The deadline is checked only between passes, so a wait can run past timeoutMs by one pass. A
    // condition that already holds returns true without dispatching anything, even with timeoutMs
    // 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // This requires an active event loop, such as the one the test main sets up. Each pass
        // waits at most 10 ms for an event, then runs the queued and idle handlers so that posted
        // events take effect.
        wxEventLoopBase::GetActive()->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    return true;
}

void PumpFor(uint32_t ms)
{
    // A condition that never holds turns PumpUntil into a plain wait that still handles events;
    // its false result is dropped.
    PumpUntil([] { return false; }, ms);
}

std::string ArtefactPath(const std::string& dir, const std::string& name)
{
    // Without TARSEL_ARTEFACTS the system's temporary directory is the base. create_directories
    // leaves an existing directory as it is and throws when it cannot create one.
    const char* base = std::getenv("TARSEL_ARTEFACTS");
    const fs::path path = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) / dir;
    fs::create_directories(path);
    return (path / name).string();
}

bool SaveScreenshot(wxWindow* window, const std::string& path)
{
    // Update repaints pending areas first, so the copy shows the current drawing. The DCs are
    // scoped so that the memory DC lets go of the bitmap before SaveFile writes it.
    window->Update();
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxWindowDC source(window);
        wxMemoryDC memory(bitmap);
        if (!memory.Blit(0, 0, size.x, size.y, &source, 0, 0))
            return false;
    }
    return bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
}

wxImage ScreenImage()
{
    // A connection of its own: the framework's is busy with this process's
    // windows, and its screen DC can hand back a stale picture of the root.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes {};
    XImage* pixels = nullptr;
    // When either X call fails, pixels stays null and the default, invalid wxImage is returned.
    if (XGetWindowAttributes(display, root, &attributes) != 0)
        pixels = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    wxImage image;
    if (pixels != nullptr) {
        // Each colour's 8 bits where its mask says (a 24- or 32-bit display).
        auto channel = [](unsigned long pixel, unsigned long mask) {
            // The shift is the count of zero bits below the mask's lowest set bit. For a red mask
            // 0xFF0000 it is 16, so pixel 0x123456 gives red 0x12. A zero mask gives shift 0.
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++shift;
            }
            return static_cast<unsigned char>((pixel >> shift) & 0xFF);
        };
        image.Create(attributes.width, attributes.height);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                // XGetPixel hides the image's byte order and padding, so the masks apply to a
                // plain pixel value.
                const unsigned long pixel = XGetPixel(pixels, x, y);
                image.SetRGB(x, y, channel(pixel, pixels->red_mask), channel(pixel, pixels->green_mask),
                             channel(pixel, pixels->blue_mask));
            }
        // The XImage and the connection are freed before the copy is returned.
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return image;
}

namespace {

// A key's press and release, with Control and Shift as asked (Shift also
// where the keysym is not on the key's first level).
void PressKeysym(Display* display, KeySym keysym, bool control)
{
    // A keysym with no key in the current map gives keycode 0, and the press is dropped without a
    // report.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        return;
    // Shift is held when level 0 of the key yields a different keysym. For 'A', whose key gives
    // 'a' on level 0, Shift goes down.
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
    const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode controlKey = XKeysymToKeycode(display, XK_Control_L);
    // Modifiers go down before the key and come up after it in reverse order, so the target sees
    // them held during the press.
    if (control)
        XTestFakeKeyEvent(display, controlKey, True, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftKey, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display, controlKey, False, CurrentTime);
    // XSync sends the faked events and waits until the server has handled them before the next
    // key.
    XSync(display, False);
}

// A window that goes between the look and the focus is an error the
// connection outlives (Xlib's default handler would end the process). The
// handler is the process's: the framework's own is put back afterwards.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Runs `use` on a connection of its own (the framework's is busy with this
// process's windows) when the window is on the display; false otherwise.
bool WithShownWindow(unsigned long window, const std::function<void(Display*)>& use)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Xlib's error handler is process-wide. The previous handler is restored only after XSync, so
    // any error raised on this connection reaches IgnoreError first.
    const XErrorHandler previous = XSetErrorHandler(IgnoreError);
    XWindowAttributes attributes {};
    // IsViewable needs the window and all its ancestors mapped. An id that no longer exists makes
    // the call fail, and the window counts as not shown.
    const bool shown = XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    if (shown)
        use(display);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return shown;
}

bool PressKeys(unsigned long window, const std::vector<KeySym>& keys, bool control)
{
    // A missing XTEST extension still lets WithShownWindow return true; only a completed press
    // sets `pressed`, which makes the result true.
    bool pressed = false;
    return WithShownWindow(window, [&](Display* display) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            return;
        const Window root = DefaultRootWindow(display);
        XWindowAttributes screen {};
        XGetWindowAttributes(display, root, &screen);
        // Screen -1 is the pointer's current screen. With focus reverting to the pointer root,
        // keys that arrive after the window has gone land in the far corner rather than on another
        // window.
        XTestFakeMotionEvent(display, -1, screen.width - 1, screen.height - 1, CurrentTime);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        for (const KeySym key : keys)
            PressKeysym(display, key, control);
        pressed = true;
    }) && pressed;
}

} // namespace

bool TypeInto(unsigned long window, const std::string& text)
{
    std::vector<KeySym> keys;
    // Any character outside 0x20 to 0x7E fails the whole call before a key is pressed. Within that
    // range, 'A' (0x41) becomes XK_A.
    for (const char c : text) {
        // Printable ASCII: the keysym is the character's code.
        if (c < 0x20 || c > 0x7E)
            return false;
        keys.push_back(static_cast<KeySym>(c));
    }
    return PressKeys(window, keys, false);
}

bool PressKeyIn(unsigned long window, const std::string& key, bool control)
{
    // An unknown name yields NoSymbol, and the call returns false without opening a connection.
    const KeySym keysym = XStringToKeysym(key.c_str());
    return keysym != NoSymbol && PressKeys(window, {keysym}, control);
}

bool WindowShown(unsigned long window)
{
    // An empty action reduces WithShownWindow to its viewability check.
    return WithShownWindow(window, [](Display*) {});
}

void PostClick(wxWindow* control)
{
    // Any control that is neither a check box nor a radio button is treated as a button: a command
    // event with value 0.
    wxEventType type = wxEVT_BUTTON;
    int value = 0;
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        // The box is toggled before the event is built, so the event's integer carries the new
        // state, 1 for checked.
        box->SetValue(!box->GetValue());
        type = wxEVT_CHECKBOX;
        value = box->GetValue() ? 1 : 0;
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        // A radio button is only ever set, never cleared, as a click on it does.
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
        value = 1;
    }
    wxCommandEvent click(type, control->GetId());
    click.SetEventObject(control);
    click.SetInt(value);
    // AddPendingEvent queues a copy, so handlers run only when events are next processed, for
    // example inside PumpUntil.
    control->GetEventHandler()->AddPendingEvent(click);
}

void PostChoice(wxWindow* control, int index)
{
    auto* choice = dynamic_cast<wxChoice*>(control);
    // A control that is not a wxChoice is ignored.
    if (choice == nullptr)
        return;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    // An index of -1 clears the selection, and the event then carries no string.
    if (index >= 0)
        event.SetString(choice->GetString(static_cast<unsigned>(index)));
    choice->GetEventHandler()->AddPendingEvent(event);
}

} // namespace guitest
