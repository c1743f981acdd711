// Plug-in modules bound by name at run time, the stand-in for LoadLibrary and
// GetProcAddress. A module name "Name.DLL" (any letter case in the extension,
// or none) loads <program directory>/libName.so by absolute path, so modules
// come only from the program directory. A missing export answers null and the
// caller skips that call; it is never fatal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class Module {
public:
    // Win32 error codes that Load leaves in LastError().
    static constexpr uint32_t kModNotFound = 126;     // no such file in the program directory
    static constexpr uint32_t kBadExeFormat = 193;    // the file is there but does not load
    static constexpr uint32_t kInvalidName = 123;     // a path or an empty name

    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;

    // Loads the module (unloading one loaded before); false on failure, with
    // the reason in LastError() and LastErrorText().
    bool Load(const std::string& name);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }

    // The export's address, or null when the module lacks it or is not loaded.
    void* Symbol(const char* exportName) const;

    template <typename Fn>
    Fn Function(const char* exportName) const
    {
        return reinterpret_cast<Fn>(Symbol(exportName));
    }

    uint32_t LastError() const { return m_lastError; }
    const std::string& LastErrorText() const { return m_lastErrorText; }
    const std::string& Path() const { return m_path; }

    // "Name.DLL" -> "libName.so"; empty when the name is no plain module name
    // (empty, or holding a path separator).
    static std::string FileName(const std::string& name);

    // The absolute path a module name loads from: the program directory and
    // FileName(name); empty for names FileName refuses.
    static std::string PathOf(const std::string& name);

private:
    void* m_handle = nullptr;
    uint32_t m_lastError = 0;
    std::string m_lastErrorText;
    std::string m_path;
};

} // namespace platform
