/*
 * Loads shared libraries by module name with dlopen from the program directory and hands out their
 * exports with dlsym. Load turns the name into an absolute path, checks the file and opens it,
 * recording a Win32-style error code and text on failure; the handle belongs to one object at a
 * time, moves with it and is closed by Unload or the destructor.
 */
#include "module/Module.h"

#include "Root.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <utility>

namespace platform {

Module::~Module() { Unload(); }

// The source is left without a handle, so only one object ever closes the library.
Module::Module(Module&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_lastError(other.m_lastError),
      m_lastErrorText(std::move(other.m_lastErrorText)),
      m_path(std::move(other.m_path))
{
}

Module& Module::operator=(Module&& other) noexcept
{
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_lastError = other.m_lastError;
        m_lastErrorText = std::move(other.m_lastErrorText);
        m_path = std::move(other.m_path);
    }
    return *this;
}

// Traced: "barcode.DLL" loses its extension to "barcode" and becomes "libbarcode.so"; "...DLL"
// leaves "..", and ".DLL" leaves nothing, so both are refused.
std::string Module::FileName(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return {};
    std::string base = name;
    if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    if (base.empty() || base == "." || base == "..")
        return {};
    return "lib" + base + ".so";
}

std::string Module::PathOf(const std::string& name)
{
    const std::string file = FileName(name);
    return file.empty() ? std::string() : ProgramPath(file);
}

bool Module::Load(const std::string& name)
{
    // A failed load leaves nothing loaded and only this attempt's error.
    Unload();
    m_lastError = 0;
    m_lastErrorText.clear();
    m_path = PathOf(name);
    if (m_path.empty()) {
        m_lastError = kInvalidName;
        m_lastErrorText = "not a module name: " + name;
        return false;
    }
    struct stat st {};
    // Checked before dlopen, so a missing file or a directory gets kModNotFound, kept apart from a
    // file that fails to load.
    if (stat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_lastError = kModNotFound;
        m_lastErrorText = "no module " + m_path;
        return false;
    }
    // RTLD_NOW resolves every undefined symbol now, so unresolved dependencies fail here rather
    // than at a later call; RTLD_LOCAL keeps the module's symbols out of the global scope.
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = dlerror();
        m_lastError = kBadExeFormat;
        m_lastErrorText = why != nullptr ? why : "dlopen failed";
        return false;
    }
    return true;
}

void Module::Unload()
{
    if (m_handle != nullptr) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* Module::Symbol(const char* exportName) const
{
    if (m_handle == nullptr || exportName == nullptr)
        return nullptr;
    return dlsym(m_handle, exportName);
}

} // namespace platform
