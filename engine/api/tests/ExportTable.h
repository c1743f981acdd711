// The engine library as its hosts see it: exports bound by name from the
// loaded library, and one table of calls with their results in each state of
// the engine, shared by the tests and by the probe that plays the second
// process.
#pragma once

#include "Docuvane.h"

#include <string>
#include <vector>

namespace apitest {

void SetLibrary(void* library);
void* Symbol(const char* name);

template <typename Function>
Function Bind(const char* name)
{
    return reinterpret_cast<Function>(Symbol(name));
}

// An export of the loaded library, called by its name.
#define RD(name) (*apitest::Bind<decltype(&name)>(#name))

// The states the table is run in.
// kNotReady: a camera object whose hardware does not load.
enum State { kSecondProcess, kNotInitialised, kNoCamera, kNotReady, kReady, kStateCount };

// The window rdSethWnd is given in the table.
void SetTableWindow(HWND window);

// A call not made in a state (it would change the state).
constexpr int kNotRun = -1000;

struct ExportRow {
    const char* name;
    int (*call)();
    int expected[kStateCount];
    // The line the call logs whatever the state; null for none.
    const char* logLine;
};

// In the order they are run: starting reading comes before stopping it, and
// the single image, which keeps the runner busy for a while, comes last.
const std::vector<ExportRow>& ExportRows();

} // namespace apitest
