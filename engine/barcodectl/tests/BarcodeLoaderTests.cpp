// Loading the facade from a program directory of the test's own: missing,
// without getBarcode, without a decoder, with a decoder that does not enable.
#include "CBarcodeControl.h"

#include "EngineLogRoot.h"
#include "ScriptedCamera.h"

#include "Root.h"
#include "module/Module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

using namespace barcodectltest;

namespace {

// The fixture adds the directory holding the built stub libraries, which each case copies in under
// the module's name.
struct BarcodeLoaderTest : EngineLogRoot {
    std::string binDir = platform::testing::BinDirectory();
    void TearDown() override
    {
        // The program directory is cleared so later tests do not find libbarcode.so in this test's
        // directory.
        platform::SetProgramDirectory("");
        EngineLogRoot::TearDown();
    }
};

} // namespace

TEST_F(BarcodeLoaderTest, a_facade_that_cannot_give_a_working_decoder_leaves_barcode_off_and_unloaded)
{
    struct Case {
        const char* name;
        const char* stub;   // copied in as libbarcode.so; null: none
        const char* calls;  // what the stub took
    } cases[] = {
        {"no libbarcode.so", nullptr, ""},
        {"no getBarcode", "libBarcodeStubNoExport.so", ""},
        {"getBarcode gives no decoder", "libBarcodeStubNoDecoder.so", "getBarcode 2\n"},
        {"the decoder does not enable", "libBarcodeStubEnableFails.so", "getBarcode 2\nEnable 2048 0\nreleaseBarcode\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a directory named by its index, 0 to 3, so a module copied for one case
        // is not seen by the next.
        const std::string programDir = root.Dir() + "/" + std::to_string(&c - cases);
        std::filesystem::create_directories(programDir);
        if (c.stub != nullptr)
            std::filesystem::copy_file(binDir + "/" + c.stub, programDir + "/libbarcode.so");
        platform::SetProgramDirectory(programDir);
        const std::string callsLog = root.Dir() + "/stub-calls.log";
        // The stub appends to its log and the log outlives the module, so it is removed before
        // each case so that only that case's calls are compared.
        std::filesystem::remove(callsLog);

        CBarcodeControl control;
        EXPECT_FALSE(control.Load());
        EXPECT_FALSE(control.IsLoaded());
        EXPECT_EQ(e2e::ReadFile(callsLog), c.calls);
        // Nothing of the module stays mapped.
        const std::string path = platform::Module::PathOf(CBarcodeControl::kModuleName);
        // RTLD_NOLOAD gives a handle only for a library that is already mapped; that handle holds
        // a reference, which is closed again below.
        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr);
        if (still != nullptr)
            dlclose(still);

        // Only log text written after this point is searched.
        const size_t logFrom = Log().size();
        control.Configure(5, nullptr, nullptr);
        EXPECT_NE(Log().find("Register Barcode failed  ", logFrom), std::string::npos);
        EXPECT_EQ(control.IsBarcodeEnabled(), 1);
        ScriptedCamera camera(1280, 960);
        camera.ShowCurrent(Light::Ir);
        EXPECT_EQ(control.Run(&camera, 0), 0);
        // Run must leave the camera untouched, with no illumination, setting or copy call
        // recorded.
        EXPECT_TRUE(camera.calls.empty());
        EXPECT_EQ(control.SetDecodeStatus(0, 1), 0);
        EXPECT_EQ(control.DecodeCurrentFrame(1280, 960), 0);
        control.ClearResults();
        control.Unload();
        // Unload takes no further call; the failing-enable case already took releaseBarcode during
        // Load.
        EXPECT_EQ(e2e::ReadFile(callsLog), c.calls);
    }
}
