// Callback registration: each export stores its (function, context) pair as
// one unit; a null function switches the callback off. Only the missing
// engine object refuses.
#include "ApiState.h"

#include "EngineLog.h"

namespace {

template <typename Function>
BOOL Register(CallbackPair<Function> EngineCallbacks::*pair, Function function, void* context,
              const char* logLine)
{
    LogMessage(1, "%s", logLine);
    CReaderEngine* const engine = docuvane::Engine();
    if (engine == nullptr)
        return 0;
    (engine->callbacks.*pair).Set(function, context);
    return 1;
}

} // namespace

BOOL rdRegisterMrzCallback(RdMrzCallback callback, void* context)
{
    return Register(&EngineCallbacks::mrz, callback, context, "rdRegisterMrzCallback Called");
}

BOOL rdRegisterImageCallback(RdImageCallback callback, void* context)
{
    return Register(&EngineCallbacks::image, callback, context, "rdRegisterImageCallback Called");
}

BOOL rdRegisterBadDecodeCallback(RdBadDecodeCallback callback, void* context)
{
    return Register(&EngineCallbacks::badDecode, callback, context, "rdRegisterBadDecodeCallback Called");
}

BOOL rdRegisterChineseCharacterCallback(RdChineseCharacterCallback callback, void* context)
{
    return Register(&EngineCallbacks::chinese, callback, context, "rdRegisterChineseCharacterCallback Called");
}

BOOL rdRegisterFaceDetectImageCallback(RdImageCallback callback, void* context)
{
    return Register(&EngineCallbacks::faceImage, callback, context, "rdRegisterFaceDetectImageCallback Called");
}

BOOL rdRegisterRapidImageCallback(RdRapidImageCallback callback, void* context)
{
    return Register(&EngineCallbacks::rapidImage, callback, context, "rdRegisterRapidImageCallback Called");
}

BOOL rdRegisterMultipleImageCallback(RdMultipleImageCallback callback, void* context)
{
    return Register(&EngineCallbacks::multipleImage, callback, context, "rdRegisterImage JpegCallback Called");
}

BOOL rdRegisterMultipleRFIDImageCallback(RdMultipleImageCallback callback, void* context)
{
    return Register(&EngineCallbacks::multipleChipImage, callback, context, "rdRegisterImage JpegCallback Called");
}

BOOL rdRegisterMultipleFaceImageCallback(RdMultipleImageCallback callback, void* context)
{
    return Register(&EngineCallbacks::multipleFaceImage, callback, context,
                    "rdRegister Multiple Face Image callback Called");
}

BOOL rdRegisterBarcodeCallback(RdBarcodeCallback callback, void* context)
{
    return Register(&EngineCallbacks::barcode, callback, context, "rdRegisterBarcodeCallback Called");
}

BOOL rdRegisterRFIDDataCallback(RdRfidDataCallback callback, void* context)
{
    return Register(&EngineCallbacks::rfidData, callback, context, "rdRegisterRFIDCallback Called");
}
