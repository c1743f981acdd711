// Options: single words the runner and the RFID waiter read on their next
// use. None is refused before initialisation or in update mode; without the
// engine object they do nothing (the BOOL ones return 0).
#include "ApiState.h"

#include "CCamera.h"
#include "CRapidCapture.h"
#include "EngineLog.h"

using docuvane::Engine;

namespace {

// The chip files the reader may be asked for: DG1 to DG16, EF.COM and EF.SOD.
constexpr int kDataGroupMask = 0x18FFFF;
constexpr int kFormatMask = 0xF;

// A border given in percent, as a fraction; none below or at 0.
float BorderFraction(float percent) { return percent > 0 ? percent / 100 : 0; }

} // namespace

void rdSetMRZValidation(int on)
{
    if (CReaderEngine* const engine = Engine())
        engine->mrzValidation = on;
}

int rdGetMRZValidation(void)
{
    CReaderEngine* const engine = Engine();
    return engine != nullptr ? engine->mrzValidation.load() : 0;
}

void rdSetSounder(int on)
{
    CReaderEngine* const engine = Engine();
    if (engine == nullptr)
        return;
    engine->SetSounder(on);
}

BOOL rdEnableTrevaloSounder(int on)
{
    CReaderEngine* const engine = Engine();
    if (engine == nullptr || !engine->HasCamera())
        return 0;
    return engine->EnableServiceSounder(on);
}

void rdEnableCropAndRotate(int on)
{
    LogMessage(1, "rdEnableCropAndRotate %d", on);
    if (CReaderEngine* const engine = Engine())
        engine->cropFlag = on != 0 ? 1 : 0;
}

void rdSelectImageCaptureResolution(unsigned index)
{
    CReaderEngine* const engine = Engine();
    if (engine == nullptr)
        return;
    if (index > 3) {
        engine->imageResolutionIndex = 1;
    } else if (engine->rapidCapture != 0) {
        LogMessage(1, "rdSelectImageCaptureResolution - Rapid Capture enabled set to 2048*1536");
        engine->imageResolutionIndex = 0;
    } else {
        LogMessage(1, "rdSelectImageCaptureResolution ");
        engine->imageResolutionIndex = static_cast<int>(index);
    }
}

BOOL rdBadDecodeImageType(int ir, int colour, int uv, int badDecodeImage)
{
    CReaderEngine* const engine = Engine();
    if (engine == nullptr)
        return 0;
    const int flags[4] = {ir, colour, uv, badDecodeImage};
    for (int i = 0; i < 4; ++i)
        engine->badDecodeImageFlags[i] = flags[i];
    return 1;
}

void rdSetFaceDetectionBorder(float xPercent, float yPercent)
{
    rdSetFaceDetectionBorderIndependent(xPercent, yPercent, xPercent, yPercent);
}

void rdSetFaceDetectionBorderIndependent(float left, float top, float right, float bottom)
{
    CReaderEngine* const engine = Engine();
    if (engine == nullptr)
        return;
    engine->faceBorder[CReaderEngine::kBorderLeft] = BorderFraction(left);
    engine->faceBorder[CReaderEngine::kBorderTop] = BorderFraction(top);
    engine->faceBorder[CReaderEngine::kBorderRight] = BorderFraction(right);
    engine->faceBorder[CReaderEngine::kBorderBottom] = BorderFraction(bottom);
}

void rdSetIRFaceDetect(int on)
{
    LogMessage(1, "rdRegister Face Image Format");
    if (CReaderEngine* const engine = Engine())
        engine->irFaceDetect = on;
}

void rdRotateGetImage(int on)
{
    LogMessage(1, "rdRotateGetImage Called");
    if (CReaderEngine* const engine = Engine())
        engine->rotateByDecode = on;
}

void rdSetAirportMode(int mode)
{
    LogMessage(1, "rdSetAirportMode %d", mode);
    if (CReaderEngine* const engine = Engine())
        engine->airportMode = mode;
}

BOOL rdSetDataGroupsRequired(int mask)
{
    CReaderEngine* const engine = Engine();
    if (engine == nullptr)
        return 0;
    engine->rfidDataGroups = static_cast<uint32_t>(mask & kDataGroupMask);
    return 1;
}

void rdSetDetectionConditions(unsigned)
{
    // Taken and ignored: nothing in the engine depends on it.
}

BOOL rdRapidCapture(int on)
{
    // Rapid capture needs its capture object, made for a camera that can do
    // it; without one the flag stays as it is.
    CReaderEngine* const engine = Engine();
    const std::shared_ptr<CRapidCapture> rapid = engine != nullptr ? engine->Rapid() : nullptr;
    if (!rapid)
        return 0;
    if (rapid->IsCapable() == 0) {
        engine->rapidCapture = 0;
        return 0;
    }
    engine->rapidCapture = on;
    return 1;
}

void rdRegisterImageFormats(int mask)
{
    LogMessage(1, "rdRegister Image Format ");
    if (CReaderEngine* const engine = Engine())
        engine->formatMasks[CReaderEngine::kDocumentImageFormats] = mask & kFormatMask;
}

void rdRegisterRFIDImageFormats(int mask)
{
    LogMessage(1, "rdRegister RFID Image Format");
    if (CReaderEngine* const engine = Engine())
        engine->formatMasks[CReaderEngine::kChipFaceFormats] = mask & kFormatMask;
}

void rdRegisterFaceImageFormats(int mask)
{
    LogMessage(1, "rdRegister Face Image Format");
    if (CReaderEngine* const engine = Engine())
        engine->formatMasks[CReaderEngine::kFaceCropFormats] = mask & kFormatMask;
}
