// A library loaded by the window tests, standing in for the engine: it reaches
// the window table through libplatform, as the engine does.
#include "window/Window.h"

extern "C" int PeerPost(platform::HWND hwnd, uint32_t message)
{
    return platform::PostWindowMessage(hwnd, message, 0, 0) ? 1 : 0;
}

extern "C" platform::HWND PeerCreateWindow(const char* title)
{
    return platform::CreateWindowHandle(title);
}
