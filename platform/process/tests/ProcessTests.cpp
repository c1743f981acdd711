/*
 * Tests program lookup by image name, image path conversion, spawning with arguments and exit
 * codes, the process list, termination through a second handle, and lock files. ProgramDirectory
 * sets a temporary program directory holding symlinks to the test child, so image names resolve
 * there. Child gives the child's own path for direct spawns.
 */
#include "process/LockFile.h"
#include "process/Process.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace platform::process;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

// The test binaries' program directory holds process_test_child; a temporary
// program directory gets links to it under the names a test needs.
class ProgramDirectory {
public:
    // Hands the temporary directory to SetProgramDirectory for the test's lifetime. The destructor
    // passes an empty one.
    explicit ProgramDirectory(const std::string& dir) : m_dir(dir), m_bin(BinDirectory())
    {
        std::filesystem::create_directories(m_dir);
        platform::SetProgramDirectory(m_dir);
    }
    ~ProgramDirectory() { platform::SetProgramDirectory(""); }
    // Symlinks a build binary under `name`. access follows the link, so FindProgram sees an
    // executable entry of that name.
    void Link(const std::string& name, const std::string& target)
    {
        std::filesystem::create_symlink(m_bin + "/" + target, m_dir + "/" + name);
    }

private:
    std::string m_dir;
    std::string m_bin;
};

std::string Child() { return BinDirectory() + "/process_test_child"; }

} // namespace

TEST(Process, image_names_find_programs_of_the_program_directory_in_any_case)
{
    TempRoot root;
    ProgramDirectory dir(root.Dir() + "/bin");
    dir.Link("Qels", "process_test_child");
    dir.Link("DocuvaneInterface", "process_test_child");
    struct {
        const char* name;
        const char* found;
    } cases[] = {
        {"QELS.EXE", "Qels"},
        {"qels.exe", "Qels"},
        {"Qels", "Qels"},
        {"DocuvaneInterface.exe", "DocuvaneInterface"},
        {"DOCUVANEINTERFACE.EXE", "DocuvaneInterface"},
        {"Qels.dll", nullptr},
        {"C:\\Windows\\QELS.EXE", nullptr},
        {"../bin/Qels", nullptr},
        {"", nullptr},
        {".exe", nullptr},
        {"Missing.exe", nullptr},
    };
    // The extension is dropped in any case, ".dll" is not, so it finds nothing. Names holding a
    // path, an empty name, a bare ".exe" and an absent program all give an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(FindProgram(c.name), c.found ? root.Dir() + "/bin/" + c.found : std::string()) << c.name;
}

TEST(Process, windows_image_paths_are_upper_case_with_backslashes)
{
    EXPECT_EQ(WindowsImagePath("/opt/tarsel/bin/Trevalo"), "\\OPT\\TARSEL\\BIN\\TREVALO");
    EXPECT_EQ(WindowsImagePath(""), "");
}

TEST(Process, a_started_program_gets_its_arguments_and_its_exit_code_is_read)
{
    TempRoot root;
    const std::string out = root.Dir() + "/args.txt";
    Process p;
    uint32_t error = 99;
    // The child runs in its own process group. "a b" checks that an argument with a space arrives
    // whole, with no shell splitting.
    ASSERT_TRUE(Process::Spawn(Child(), {"args", out, "/force", "/initialise", "a b"}, p, error,
                               SpawnOptions {true}));
    EXPECT_EQ(error, 0u);
    ASSERT_TRUE(p.Wait(20000));
    EXPECT_EQ(p.ExitCode(), 0u);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "/force\n/initialise\na b\n");

    // Spawning into p again closes its first handle, whose child has already ended.
    ASSERT_TRUE(Process::Spawn(Child(), {"exit", "7"}, p, error));
    ASSERT_TRUE(p.Wait(20000));
    EXPECT_EQ(p.ExitCode(), 7u);

    // A missing absolute path fails inside posix_spawn with ENOENT, giving kFileNotFound. A
    // relative path is refused before any spawn.
    EXPECT_FALSE(Process::Spawn(root.Dir() + "/nothing", {}, p, error));
    EXPECT_EQ(error, kFileNotFound);
    EXPECT_FALSE(Process::Spawn("relative/path", {}, p, error));
    EXPECT_EQ(error, kInvalidParameter);
}

TEST(Process, a_running_program_is_found_in_the_list_and_terminated_with_a_code)
{
    Process p;
    uint32_t error = 0;
    ASSERT_TRUE(Process::Spawn(Child(), {"sleep"}, p, error));
    EXPECT_EQ(p.ExitCode(), kStillActive);
    EXPECT_FALSE(p.Wait(0));

    bool listed = false;
    for (pid_t pid : EnumProcesses())
        listed = listed || pid == p.Pid();
    EXPECT_TRUE(listed);
    EXPECT_EQ(WindowsImagePath(ProcessImagePath(p.Pid())), WindowsImagePath(Child()));

    // A second handle, as a scan opens one, ends it.
    Process other;
    ASSERT_TRUE(Process::Open(p.Pid(), other, error));
    // `other` reports the code it gave Terminate. p, the parent's handle, reads the real status,
    // 128 + SIGKILL (9).
    ASSERT_TRUE(other.Terminate(1));
    ASSERT_TRUE(other.Wait(20000));
    EXPECT_EQ(other.ExitCode(), 1u);
    ASSERT_TRUE(p.Wait(20000));
    EXPECT_EQ(p.ExitCode(), 128u + 9u);

    ASSERT_TRUE(Process::Spawn(Child(), {"sleep"}, p, error));
    ASSERT_TRUE(p.Terminate(5));
    ASSERT_TRUE(p.Wait(20000));
    EXPECT_EQ(p.ExitCode(), 5u);
    // Wait has marked the handle ended, so a second Terminate fails.
    EXPECT_FALSE(p.Terminate(5));

    // Pid 0 is refused before any pidfd is opened, and readlink of /proc/0/exe fails.
    EXPECT_FALSE(Process::Open(0, other, error));
    EXPECT_EQ(ProcessImagePath(0), "");
}

TEST(Process, a_lock_file_has_one_holder_until_it_is_released)
{
    TempRoot root;
    platform::LockFile first, second;
    ASSERT_TRUE(first.TryAcquire("Trevalo"));
    EXPECT_TRUE(std::filesystem::exists(root.Dir() + "/run/Trevalo.lock"));
    // flock belongs to the open file, so `second`, which opens the file anew, cannot take a name
    // `first` holds, even in one process.
    EXPECT_FALSE(second.TryAcquire("Trevalo"));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.TryAcquire("Other"));
    first.Release();
    // TryAcquire releases "Other" first, since one object holds at most one lock.
    EXPECT_TRUE(second.TryAcquire("Trevalo"));
    EXPECT_FALSE(first.TryAcquire("Trevalo"));
    // A name holding '/' is refused before any file is touched.
    EXPECT_FALSE(first.TryAcquire("../escape"));
}
