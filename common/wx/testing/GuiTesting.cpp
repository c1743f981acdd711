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

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace guitest {

bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        wxEventLoopBase::GetActive()->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    return true;
}

void PumpFor(uint32_t ms)
{
    PumpUntil([] { return false; }, ms);
}

std::string ArtefactPath(const std::string& dir, const std::string& name)
{
    const char* base = std::getenv("TARSEL_ARTEFACTS");
    const fs::path path = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) / dir;
    fs::create_directories(path);
    return (path / name).string();
}

bool SaveScreenshot(wxWindow* window, const std::string& path)
{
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
    if (XGetWindowAttributes(display, root, &attributes) != 0)
        pixels = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    wxImage image;
    if (pixels != nullptr) {
        // Each colour's 8 bits where its mask says (a 24- or 32-bit display).
        auto channel = [](unsigned long pixel, unsigned long mask) {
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
                const unsigned long pixel = XGetPixel(pixels, x, y);
                image.SetRGB(x, y, channel(pixel, pixels->red_mask), channel(pixel, pixels->green_mask),
                             channel(pixel, pixels->blue_mask));
            }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return image;
}

void PostClick(wxWindow* control)
{
    wxEventType type = wxEVT_BUTTON;
    int value = 0;
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        box->SetValue(!box->GetValue());
        type = wxEVT_CHECKBOX;
        value = box->GetValue() ? 1 : 0;
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
        value = 1;
    }
    wxCommandEvent click(type, control->GetId());
    click.SetEventObject(control);
    click.SetInt(value);
    control->GetEventHandler()->AddPendingEvent(click);
}

void PostChoice(wxWindow* control, int index)
{
    auto* choice = dynamic_cast<wxChoice*>(control);
    if (choice == nullptr)
        return;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    if (index >= 0)
        event.SetString(choice->GetString(static_cast<unsigned>(index)));
    choice->GetEventHandler()->AddPendingEvent(event);
}

} // namespace guitest
