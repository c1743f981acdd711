// The bridge reads what the flatbed page wrote: the page applies its options
// into an empty registry, then the bridge's engine binding starts over the
// fake engine and hands those options to the engine.
#include "BridgeTestSupport.h"
#include "CFlatbed.h"
#include "CSetupApp.h"
#include "FlatbedPageModel.h"
#include "QelsFakes.h"
#include "TestRegistry.h"

#include <gtest/gtest.h>

using namespace qels::testing;

namespace {

TEST(FlatbedPageAndBridge, the_bridge_started_after_apply_runs_with_the_options_the_page_wrote)
{
    bridgetest::BridgeRoot root;
    InjectedClock clock {1000}; // the pauses of apply and of the binding's start pass at once
    FakeServiceControl service {1000};
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
    CSetupApp app {service, ports, bgr, ui};
    PageContext context {service, ports, ui, app};

    // A machine with only the service's key: no Settings\Flatbed, no engine key.
    Create(kSettings);
    FlatbedPageModel page {context};
    page.Load(SheetSwitches {});
    page.OnSetActive();
    page.Data().sounder = 0;    // "Enable Sound" off
    page.Data().barcode = 1;    // "Enable Barcode" on
    page.Data().decodeOrder = 1; // "MRZ Only"
    ASSERT_TRUE(page.CompareWithRegistry());
    ASSERT_TRUE(page.OnApply());

    bridgetest::FakeEngine& fake = root.Fake();
    ASSERT_NE(fake.Value, nullptr);
    CFlatbed flatbed;
    ASSERT_TRUE(flatbed.Start(nullptr));
    EXPECT_EQ(fake.Value("Sounder"), 0);
    EXPECT_EQ(fake.Value("TrevaloSounder"), -1) << "no sounder, so the service's sounder stays off";
    EXPECT_EQ(fake.Value("EnableBarcode"), 1);
    EXPECT_EQ(fake.Value("DecodeOrder"), 1);
    EXPECT_EQ(fake.Value("StateMachine"), 0) << "visible light not first";
    EXPECT_EQ(fake.Value("MRZValidation"), 0);
}

} // namespace
