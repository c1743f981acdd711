// A fresh machine root for one test: a temporary directory that becomes the
// process's root (and $TARSEL_ROOT for the programs a test starts), removed
// with everything in it when the test ends.
#pragma once

#include "Root.h"
#include "registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace platform::testing {

class TempRoot {
public:
    TempRoot()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarsel-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        m_dir = tmpl;
        reg::CloseStore();
        SetRootDirectory(m_dir);
        setenv("TARSEL_ROOT", m_dir.c_str(), 1);
        EnsureRootLayout();
    }
    ~TempRoot()
    {
        reg::CloseStore();
        SetRootDirectory("");
        unsetenv("TARSEL_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

// The build's program directory for tests that start programs ($TARSEL_BIN,
// set by ctest), else the directory of the test binary.
inline std::string BinDirectory()
{
    const char* bin = std::getenv("TARSEL_BIN");
    return bin != nullptr && *bin != '\0' ? std::string(bin) : ProgramDirectory();
}

} // namespace platform::testing
