// Device actions: a single image, the sounder, the camera's reset. Work on the
// camera goes to the runner, which owns it.
#include "ApiState.h"

#include "CCamera.h"
#include "EngineLog.h"
#include "window/Window.h"

using docuvane::Engine;
using docuvane::Mark;
using docuvane::Refused;

namespace {

// The lights an image may be taken under: infrared, colour, ultraviolet and
// idle. Red (3) is the chip face's image type, whose bitmap the engine keeps:
// an image under it would reach the host as a chip face and be deleted.
bool ImageIllumination(int illumination)
{
    return illumination == 0 || illumination == 1 || illumination == 2 || illumination == 4;
}

} // namespace

BOOL rdGetImage(int illumination, int highResolution)
{
    if (Refused({Mark::U, Mark::E, Mark::I, Mark::R, Mark::C}) || !ImageIllumination(illumination))
        return 0;
    CReaderEngine* const engine = Engine();
    if (engine->callbacks.image.Get().function == nullptr)
        return 0;
    uint32_t error = 0;
    if (!platform::PostWindowMessage(engine->runnerWindow.load(), WM_READER_TAKE_IMAGE,
                                     static_cast<uintptr_t>(illumination), highResolution, &error)) {
        LogMessage(1, "\n\n                                  Take Image Post Message error %x", error);
        // 0, not 1: the request never reached the runner, so no image and no
        // DONE will follow, and a host told 1 would wait for them in vain.
        return 0;
    }
    return 1;
}

BOOL rdSounderDirect(int pattern)
{
    if (Refused({Mark::U, Mark::E, Mark::I, Mark::C}))
        return 0;
    return Engine()->SounderDirect(pattern);
}

BOOL rdResetCamera(void)
{
    LogMessage(1, "rdReset Scanner");
    if (Refused({Mark::U, Mark::E, Mark::C}))
        return 0;
    return Engine()->OnCamera([](CCamera* camera) { return camera != nullptr && camera->Reset() ? 1 : 0; });
}
