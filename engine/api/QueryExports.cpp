// Queries: the camera's type and texts, the engine's version text, camera
// properties and the OCR-B results of the last decode.
#include "ApiState.h"

#include "CCamera.h"
#include "EngineLog.h"

#include <cstdio>

using docuvane::Engine;
using docuvane::Mark;
using docuvane::Refused;

namespace {

constexpr unsigned kVersionMajor = 2;
constexpr unsigned kVersionBuild = 27;
constexpr unsigned kVersionRevision = 10;
constexpr const char* kVersionSuffix = "-4 Beta";

} // namespace

int rdGetHardwareType(void)
{
    if (Refused({Mark::E, Mark::I, Mark::C}))
        return -1;
    return Engine()->cameraType;
}

BOOL rdGetFirmwareVersion(char* buffer, unsigned* length)
{
    if (Refused({Mark::E}))
        return 0;
    return docuvane::CopyText(Engine()->firmwareText.Get(), buffer, length);
}

BOOL rdGetSerialNumber(char* buffer, unsigned* length)
{
    if (Refused({Mark::U, Mark::E, Mark::C}))
        return 0;
    return docuvane::CopyText(Engine()->cameraSerial.Get(), buffer, length);
}

BOOL rdGetVideoVersion(char* buffer, unsigned* length)
{
    char text[64];
    std::snprintf(text, sizeof text, "Docuvane %u.0.%u.%u%s", kVersionMajor, kVersionBuild, kVersionRevision,
                  kVersionSuffix);
    return docuvane::CopyText(text, buffer, length);
}

int rdGetNVRAMValue(int id)
{
    if (Refused({Mark::U, Mark::E, Mark::C}))
        return 0;
    return Engine()->OnCamera([id](CCamera* camera) {
        uint32_t value = 0;
        if (camera == nullptr || camera->GetProperty(static_cast<uint32_t>(id), value) == 0)
            return 0;
        return static_cast<int>(value);
    });
}

int rdCheckOCRBAlignment(void)
{
    if (Refused({Mark::E}))
        return 0;
    return Engine()->ocrbAlignment;
}

int rdCheckfontOCRB(void)
{
    if (Refused({Mark::E}))
        return 0;
    return Engine()->ocrbFont;
}

BYTE rdRapidImages(void) { return docuvane::InUpdateMode() != 0 ? 1 : 0; }
