// What the page models' tests stand on: a temporary root, the clock, the
// fake service and ports, a user interface that keeps what it shows, and the
// page context over them.
#pragma once

#include "CSetupApp.h"
#include "PageContext.h"
#include "QelsFakes.h"
#include "TestRegistry.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

namespace qels::testing {

// The port page's values in the registry (Host\PortName and Settings).
struct StoredPortPage {
    const char* portName = "COM6";
    uint32_t format = 1;
    uint32_t auxPort = 0;
    uint32_t manageHHPHID = 1;
    uint32_t useDLE = 0;
    uint32_t keyboardMethod = 0;
    uint32_t logEnabled = 0;
};

inline void StorePortPage(const StoredPortPage& v)
{
    SetString(kParams + "\\Host", "PortName", v.portName);
    SetDword(kSettings, "Format", v.format);
    SetDword(kSettings, "AuxPort", v.auxPort);
    SetDword(kSettings, "ManageHHPHID", v.manageHHPHID);
    SetDword(kSettings, "UseDLE", v.useDLE);
    SetDword(kSettings, "KeyboardOutputMethod", v.keyboardMethod);
    SetDword(kSettings, "Log Enabled", v.logEnabled);
}

class PageTest : public ::testing::Test {
protected:
    static constexpr uint64_t kStart = 1000;

    platform::testing::TempRoot root;
    InjectedClock clock {kStart};
    FakeServiceControl service {kStart};
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
    CSetupApp app {service, ports, bgr, ui};
    PageContext context {service, ports, ui, app};
};

} // namespace qels::testing
