// The library's entry point. At load it takes the engine's lock file in run/,
// held for the life of the process: when another process holds it, this copy
// sets the usage flag and makes no engine object (every export marked E then
// refuses); else it makes the engine object and hands it to the owner of the
// engine's static objects. At unload (the library is never unmapped, so that
// is the process's exit) a runner still alive is logged and stopped within its
// bounds before the engine object goes.
#include "ApiState.h"

#include "EngineLog.h"
#include "EngineParts.h"
#include "EngineStatics.h"
#include "PcscRfidReader.h"
#include "process/LockFile.h"

#include <memory>

namespace {

constexpr const char* kLockName = "B7DEC0AA-3A10-404C-A970-5A4D78D55720";

class Library {
public:
    Library()
    {
        docuvane::InitialisedFlag() = 0;
        if (!m_lock.TryAcquire(kLockName)) {
            docuvane::UsageFlag() = 1;
            return;
        }
        // The chip reader over PC/SC, and its escape command for the camera.
        static SmartCardEscape escape;
        SetReaderEscape(&escape);
        std::shared_ptr<CReaderEngine> engine = CreateEngineWithChipReader(MakeChipFaceBitmap);
        docuvane::SetEngine(engine.get());
        EngineStatics::Instance().AdoptEngine(std::make_unique<ReaderEngineOwner>(std::move(engine)));
    }

    ~Library()
    {
        CReaderEngine* const engine = docuvane::Engine();
        if (engine != nullptr) {
            if (engine->runnerAlive != 0)
                LogMessage(1, "Unloading DLL without calling Terminate will crash host application.");
            docuvane::SetEngine(nullptr);
            // The owner stops the runner and the RFID waiter within their
            // bounds; a thread that does not end is let go with its share of
            // the engine, and this code stays mapped under it.
            EngineStatics::Instance().DestroyEngine();
            SetReaderEscape(nullptr);
            m_lock.Release();
        }
        docuvane::InitialisedFlag() = 0;
    }

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

private:
    platform::LockFile m_lock;
};

// The owner of the static objects is built first, so that it is destroyed
// after the library's state, which hands it the engine object to destroy.
__attribute__((constructor)) void LoadDocuvane()
{
    EngineStatics::Instance();
    static Library library;
}

} // namespace
