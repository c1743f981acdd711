// A stand-in for the outside firmware updater, built as libFirmwareUpdater.so
// into a directory of its own that tests take as program directory. Built
// three ways: whole; without GetFirmwareUpdater (FIRMWARE_STUB_NO_EXPORT);
// with a GetFirmwareUpdater that gives null (FIRMWARE_STUB_NULL_UPDATER).
#include "FirmwareStub.h"
#include "FirmwareUpdater.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// g_lock guards g_script and g_record. Program waits on g_changed under it, and FirmwareStub
// notifies while holding it, so a script with hold 0 wakes a ProgramFirmware stopped at 50.
std::mutex g_lock;
std::condition_variable g_changed;
FirmwareStubScript g_script {};
std::string g_record;
// Atomic because Percentage reads it, without the lock, from another thread while Program climbs.
std::atomic<int> g_progress{-1}; // -1: no programming running

// Each stub call appends one newline-ended line under the lock, so lines from concurrent calls
// never interleave.
void Note(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_record += line + "\n";
}

int Result(int slot)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_script.results[slot];
}

// Each value gets a leading blank, so {3509, 8196} gives " 3509 8196" and the record line "0 3509
// 8196".
std::string Args(std::initializer_list<intptr_t> values)
{
    std::string text;
    for (const intptr_t v : values)
        text += " " + std::to_string(v);
    return text;
}

void SetDevice(IFirmwareUpdater*, intptr_t vendorId, intptr_t productId) { Note("0" + Args({vendorId, productId})); }
void Unused1(IFirmwareUpdater*) { Note("1"); }
uint8_t Fpga(IFirmwareUpdater*, intptr_t a, intptr_t b, intptr_t c)
{
    Note("2" + Args({a, b, c}));
    return static_cast<uint8_t>(Result(2));
}
uint8_t Camera(IFirmwareUpdater*, intptr_t a, intptr_t b, intptr_t c)
{
    Note("3" + Args({a, b, c}));
    return static_cast<uint8_t>(Result(3));
}
uint8_t File(IFirmwareUpdater*, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    Note("4" + Args({a, b, c, d}));
    return static_cast<uint8_t>(Result(4));
}
uint8_t Program(IFirmwareUpdater*, intptr_t value)
{
    Note("5" + Args({value}));
    int stepMs;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The loop below has eleven steps (0 to 100 by 10) and sleeps after the first ten, so
        // programMs 1000 sleeps 100 ms per step, about a second in all. A programMs below 10 gives
        // no sleep.
        stepMs = g_script.programMs / 10;
    }
    for (int percent = 0; percent <= 100; percent += 10) {
        g_progress = percent;
        // At 50 the percentage stays visible while it waits. The predicate also passes at once if
        // hold was already 0.
        if (percent == 50) {
            std::unique_lock<std::mutex> lock(g_lock);
            g_changed.wait(lock, [] { return g_script.hold == 0; });
        }
        if (percent < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    // Back to -1, so Percentage again returns the scripted slot-7 result.
    g_progress = -1;
    return static_cast<uint8_t>(Result(5));
}
void Unused6(IFirmwareUpdater*) { Note("6"); }
// Each poll records "7", so polling during programming leaves one line per poll.
int Percentage(IFirmwareUpdater*)
{
    Note("7");
    const int progress = g_progress;
    return progress >= 0 ? progress : Result(7);
}
int SystemStatus(IFirmwareUpdater*)
{
    Note("8");
    return Result(8);
}
int ProgrammingStatus(IFirmwareUpdater*)
{
    Note("9");
    return Result(9);
}

// Positional: the order of the table matches the slot digits the functions write into the record.
const IFirmwareUpdaterTable g_table = {SetDevice, Unused1, Fpga, Camera, File, Program,
                                       Unused6, Percentage, SystemStatus, ProgrammingStatus};
// It is referenced only in the build that returns it, hence maybe_unused.
[[maybe_unused]] IFirmwareUpdater g_updater = {&g_table};

} // namespace

extern "C" {

// Script, clear and copy happen under one lock hold. The return is the full record length, so a
// result of size or more tells the caller the copy was cut.
__attribute__((visibility("default"))) size_t FirmwareStub(const FirmwareStubScript* script, int clearRecord,
                                                           char* record, size_t size)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (script != nullptr) {
        g_script = *script;
        g_changed.notify_all();
    }
    if (clearRecord != 0)
        g_record.clear();
    if (record != nullptr && size > 0) {
        // For example, size 8 and a 12-character record write 7 characters and the terminating
        // zero. Size 0 writes nothing.
        const size_t n = std::min(size - 1, g_record.size());
        std::memcpy(record, g_record.data(), n);
        record[n] = '\0';
    }
    return g_record.size();
}

#ifndef FIRMWARE_STUB_NO_EXPORT
__attribute__((visibility("default"))) IFirmwareUpdater* GetFirmwareUpdater(intptr_t a, intptr_t b)
{
    // The call is recorded before returning, so the null-updater build still shows it.
    Note("GetFirmwareUpdater" + Args({a, b}));
#ifdef FIRMWARE_STUB_NULL_UPDATER
    return nullptr;
#else
    return &g_updater;
#endif
}
#endif
}
