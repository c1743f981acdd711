/*
 * Owns the engine's shared objects and builds them in member declaration order. The capture object
 * is built over the crop engine, which is declared, and therefore built, before it. After
 * construction it closes the log, zeroes the timing tables and clears the colour store.
 * Destruction releases the adopted engine object before any member.
 */
#include "EngineStatics.h"

#include "CFaceFinder.h"
#include "CImageCapture.h"
#include "CropAndRotate.h"
#include "OpenCvBitmap.h"
#include "StableImage.h"
#include "EngineLog.h"
#include "EngineTiming.h"
#include "FrameStores.h"

EngineStatics::EngineStatics()
    : m_crop(std::make_unique<CCropAndRotate>()),
      m_capture(std::make_unique<CImageCapture>(*m_crop)),
      m_faceFinder(std::make_unique<CFaceFinder>()),
      m_documentBitmap(std::make_unique<openCvBitmapGlobal::OpenCvBitmap>()),
      m_chipFaceBitmap(std::make_unique<openCvBitmapGlobal::OpenCvBitmap>()),
      m_stableImage(std::make_unique<StableImageTracked>())
{
    CloseLogFile();
    ResetTimingTables();
    FrameStores::Instance().ClearColour();
}

EngineStatics::~EngineStatics() { DestroyEngine(); }

EngineStatics& EngineStatics::Instance()
{
    static EngineStatics statics;
    return statics;
}

void EngineStatics::AdoptEngine(std::unique_ptr<EngineObject> engine)
{
    // The old engine is destroyed before the new one is stored, so the two are never alive
    // together.
    DestroyEngine();
    m_engine = std::move(engine);
}

void EngineStatics::DestroyEngine() { m_engine.reset(); }
