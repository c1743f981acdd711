// A fake outside decoder library for the tests: the SD_ function family over
// scripted results. Built twice: with SD_Destroy (as libAD.so) and without
// (as libSD2.so).
#include "FakeSdLibrary.h"

#include "../SdLibrary.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct ScriptedResult {
    int32_t symbology;
    std::string text;
};

// One script and record for the whole process; FakeSd_Reset replaces it whole, so each test starts
// from an empty fake.
struct Fake {
    bool failCreate = false;
    bool ignoreStop = false;
    std::vector<ScriptedResult> results;
    // Ids that SD_Set refuses with 0, recording neither the id nor the value.
    std::set<uint32_t> refused;
    // Every id SD_Set took, in call order, repeats kept, as FakeSd_SetId reports them.
    std::vector<uint32_t> setOrder;
    // The last value per id; SD_Decode reads the callbacks and the stop flag from here.
    std::map<uint32_t, intptr_t> values;
    int decodes = 0;
    int delivered = 0;
    int destroys = 0;
    // Points at a scripted result only while the result callback runs; SD_Get answers only then.
    const ScriptedResult* current = nullptr;
};

Fake& State()
{
    static Fake fake;
    return fake;
}

// The one handle this library hands out.
const sdlib::Handle kHandle = 0x5D2;

intptr_t ValueOf(uint32_t id)
{
    auto it = State().values.find(id);
    // An unset id reads as 0, so an unset callback is null and an unset stop flag means go on.
    return it == State().values.end() ? 0 : it->second;
}

} // namespace

extern "C" {

void FakeSd_Reset() { State() = Fake{}; }
void FakeSd_FailCreate(int fail) { State().failCreate = fail != 0; }
void FakeSd_AddResult(int32_t symbology, const char* text, int32_t length)
{
    // Exactly `length` bytes are copied, so the text may hold zero bytes.
    State().results.push_back({symbology, std::string(text, static_cast<size_t>(length))});
}
void FakeSd_IgnoreStop(int ignore) { State().ignoreStop = ignore != 0; }
void FakeSd_RefuseId(uint32_t id) { State().refused.insert(id); }
int FakeSd_Decodes() { return State().decodes; }
int FakeSd_ResultsDelivered() { return State().delivered; }
int FakeSd_Destroys() { return State().destroys; }
int FakeSd_SetCount() { return static_cast<int>(State().setOrder.size()); }
uint32_t FakeSd_SetId(int index)
{
    const auto& order = State().setOrder;
    // An index out of range reads as id 0.
    return index >= 0 && static_cast<size_t>(index) < order.size() ? order[static_cast<size_t>(index)] : 0;
}
int FakeSd_LastValue(uint32_t id, intptr_t* value)
{
    auto it = State().values.find(id);
    if (it == State().values.end())
        return 0;
    *value = it->second;
    return 1;
}

sdlib::Handle SD_Create() { return State().failCreate ? 0 : kHandle; }

int SD_Set(sdlib::Handle handle, uint32_t id, sdlib::Value value)
{
    Fake& f = State();
    if (handle != kHandle || f.refused.count(id) != 0)
        return 0;
    f.setOrder.push_back(id);
    f.values[id] = value;
    return 1;
}

int SD_Get(sdlib::Handle handle, uint32_t id, void* out)
{
    Fake& f = State();
    // Outside a result callback every read fails, including during the progress callback.
    if (handle != kHandle || f.current == nullptr || out == nullptr)
        return 0;
    sdlib::Value v = 0;
    switch (id) {
    case sdlib::kResultLength:
        v = static_cast<sdlib::Value>(f.current->text.size());
        break;
    case sdlib::kResultSymbology:
        v = f.current->symbology;
        break;
    case sdlib::kResultText:
        // Copies the result's bytes with no terminator; `out` must hold the kResultLength value's
        // count of bytes.
        std::memcpy(out, f.current->text.data(), f.current->text.size());
        return 1;
    default:
        return 0;
    }
    // Numeric reads write the whole pointer-sized value, e.g. 8 bytes on a 64-bit build.
    std::memcpy(out, &v, sizeof v);
    return 1;
}

int SD_Decode(sdlib::Handle handle)
{
    Fake& f = State();
    if (handle != kHandle)
        return 0;
    ++f.decodes;
    // Cleared at each decode's start so that a stop from an earlier decode does not cut this one
    // short; written directly, so it never shows in the set order.
    f.values[sdlib::kStopDecode] = 0;
    auto onResult = reinterpret_cast<sdlib::Callback>(ValueOf(sdlib::kResultCallback));
    auto onProgress = reinterpret_cast<sdlib::Callback>(ValueOf(sdlib::kProgressCallback));
    for (const auto& r : f.results) {
        // Checked before each result, so a stop set from either callback keeps the following
        // results back unless ignoreStop is set.
        if (ValueOf(sdlib::kStopDecode) != 0 && !f.ignoreStop)
            break;
        f.current = &r;
        ++f.delivered;
        if (onResult != nullptr)
            onResult(handle);
        f.current = nullptr;
        if (onProgress != nullptr)
            onProgress(handle);
    }
    // Reports that the decode ran even when no result was scripted.
    return 1;
}

int SD_GetLastError() { return 0; }

#ifdef FAKE_SD_WITH_DESTROY
void SD_Destroy(sdlib::Handle handle)
{
    if (handle == kHandle)
        ++State().destroys;
}
#endif

} // extern "C"
