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
