// Single-instance locks: a lock file in <root>/run held with flock. The lock
// is the kernel's, so it goes with the process however that ends, and nothing
// else (a folder or program of the same name) can hold it by accident.
#pragma once

#include <string>

namespace platform {

class LockFile {
public:
    LockFile() = default;
    ~LockFile() { Release(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes <root>/run/<name>.lock without waiting; false when another holder
    // has it (or the file cannot be made). A lock already held by this object
    // is released first.
    bool TryAcquire(const std::string& name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace platform
