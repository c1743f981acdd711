// The line speed through the kernel's termios2 calls, which take any rate
// (BOTHER) where the classic interface knows only the B* constants. This file
// must not see <termios.h>: its struct termios differs from the kernel's.
#include <asm/termbits.h>
#include <asm/ioctls.h>
#include <cerrno>
#include <cstdint>

#include <sys/ioctl.h>

namespace platform::serial {

bool SetLineSpeed(int fd, uint32_t baud)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    while (ioctl(fd, TCSETS2, &t) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool GetLineSpeed(int fd, uint32_t& baud)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    baud = t.c_ospeed;
    return true;
}

} // namespace platform::serial
