// The engine's static objects have one owner, built when the library loads and
// destroyed when it unloads. It builds them in a fixed order (the face finder,
// the engine log closed, the stopwatch table, the colour frame store cleared,
// the time-out table; the parts of the engine add theirs in their place) and,
// when it is destroyed, destroys the engine object first, while everything the
// engine may still use in its destructor is alive.
#pragma once

#include <memory>

class CFaceFinder;

// The base of the engine object, so the owner can destroy it.
class EngineObject {
public:
    virtual ~EngineObject() = default;
};

class EngineStatics {
public:
    EngineStatics();
    ~EngineStatics();
    EngineStatics(const EngineStatics&) = delete;
    EngineStatics& operator=(const EngineStatics&) = delete;

    // The library's owner.
    static EngineStatics& Instance();

    // Takes the engine object; an engine held before is destroyed first.
    void AdoptEngine(std::unique_ptr<EngineObject> engine);
    EngineObject* Engine() const { return m_engine.get(); }
    void DestroyEngine();

    // The engine's one face finder.
    CFaceFinder& FaceFinder() { return *m_faceFinder; }

private:
    std::unique_ptr<CFaceFinder> m_faceFinder;
    std::unique_ptr<EngineObject> m_engine;
};
