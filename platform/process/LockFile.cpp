/*
 * Takes and drops one named lock. TryAcquire opens or creates <root>/run/<name>.lock and keeps an
 * exclusive flock on that descriptor until Release unlocks and closes it.
 */
#include "process/LockFile.h"

#include "Root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool LockFile::TryAcquire(const std::string& name)
{
    Release();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    MakeDirectory(RunDirectory(), 0700);
    const std::string path = RunDirectory() + "/" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // With LOCK_NB, a lock held through another open of the file fails at once instead of waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void LockFile::Release()
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}

} // namespace platform
