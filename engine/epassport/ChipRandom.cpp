/*
 * Fills a buffer from getrandom in a loop, since a call may return fewer bytes than asked,
 * retrying interruptions and returning false on any other error.
 */
#include "ChipRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace epassport {

bool SystemRandom(uint8_t* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = getrandom(out + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace epassport
