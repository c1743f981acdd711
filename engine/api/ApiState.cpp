#include "ApiState.h"

#include <cstring>

namespace docuvane {

namespace {

std::atomic<CReaderEngine*> g_engine{nullptr};
std::atomic<int> g_initialised{0};
std::atomic<int> g_usage{0};

bool RefusedBy(Mark mark, CReaderEngine* engine)
{
    switch (mark) {
    case Mark::E:
        return engine == nullptr;
    case Mark::I:
        return g_initialised.load() == 0;
    case Mark::U:
        return InUpdateMode() != 0;
    case Mark::C:
        return engine == nullptr || !engine->HasCamera();
    case Mark::R:
        return engine == nullptr || engine->status.Get(StatusWords::CameraReady) == 0;
    }
    return true;
}

} // namespace

CReaderEngine* Engine() { return g_engine.load(); }
void SetEngine(CReaderEngine* engine) { g_engine.store(engine); }

std::atomic<int>& InitialisedFlag() { return g_initialised; }
std::atomic<int>& UsageFlag() { return g_usage; }

bool Refused(std::initializer_list<Mark> marks)
{
    CReaderEngine* const engine = Engine();
    for (const Mark mark : marks)
        if (RefusedBy(mark, engine))
            return true;
    return false;
}

int CopyText(const std::string& text, char* buffer, unsigned* length)
{
    if (length == nullptr)
        return 0;
    const auto size = static_cast<unsigned>(text.size());
    if (buffer == nullptr || *length < size + 1) {
        *length = size;
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = size;
    return 1;
}

} // namespace docuvane
