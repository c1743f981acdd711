#include "EngineStatics.h"

#include "CFaceFinder.h"
#include "EngineLog.h"
#include "EngineTiming.h"
#include "FrameStores.h"

EngineStatics::EngineStatics() : m_faceFinder(std::make_unique<CFaceFinder>())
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
    DestroyEngine();
    m_engine = std::move(engine);
}

void EngineStatics::DestroyEngine() { m_engine.reset(); }
