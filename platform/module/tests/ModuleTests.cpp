/*
 * Checks how module names map to library files, that a stub library loads and its export can be
 * called, and which error code each kind of failed load leaves.
 */
#include "module/Module.h"

#include "Root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using platform::Module;

TEST(Module, module_names_map_to_libraries_in_the_program_directory)
{
    // Names holding a path separator, and names that dropping the extension turns into empty, "."
    // or "..", map to nothing.
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"barcode.DLL", "libbarcode.so"},
        {"SD2.dll", "libSD2.so"},
        {"AD", "libAD.so"},
        {"", ""},
        {".DLL", ""},
        {"../evil.DLL", ""},
        {"/tmp/x.DLL", ""},
        {"dir\\x.DLL", ""},
        {"...DLL", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Module::FileName(c.name), c.file) << c.name;
    EXPECT_EQ(Module::PathOf("barcode.DLL"), platform::ProgramDirectory() + "/libbarcode.so");
}

TEST(Module, loads_by_name_and_skips_missing_exports)
{
    Module m;
    // Loads libModuleStub.so from the program directory; its one export returns 42.
    ASSERT_TRUE(m.Load("ModuleStub.DLL")) << m.LastErrorText();
    auto answer = m.Function<int (*)()>("ModuleStubAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(m.Symbol("NoSuchExport"), nullptr);
    m.Unload();
    EXPECT_FALSE(m.IsLoaded());
    EXPECT_EQ(m.Symbol("ModuleStubAnswer"), nullptr);
}

TEST(Module, a_missing_or_broken_module_fails_with_its_error)
{
    Module m;
    EXPECT_FALSE(m.Load("NoSuchModule.DLL"));
    EXPECT_EQ(m.LastError(), Module::kModNotFound);
    EXPECT_FALSE(m.Load("../ModuleStub.DLL"));
    EXPECT_EQ(m.LastError(), Module::kInvalidName);

    // A text file placed where a module would load exists but fails dlopen, so it yields
    // kBadExeFormat; it is removed afterwards.
    const std::string broken = Module::PathOf("BrokenModuleForTest.DLL");
    {
        std::ofstream out(broken);
        out << "not a shared object";
    }
    EXPECT_FALSE(m.Load("BrokenModuleForTest.DLL"));
    EXPECT_EQ(m.LastError(), Module::kBadExeFormat);
    std::remove(broken.c_str());
}
