/*
 * Moves fixed-size Packet values over a socket. Send writes one whole packet. Receive waits with
 * poll, then reads and checks one packet. PeerCredentials reads the process and user on the other
 * end of the socket.
 */
#include "ServiceProtocol.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace platform::scm::protocol {

bool Send(int fd, const Packet& packet)
{
    for (;;) {
        // MSG_NOSIGNAL makes a vanished peer fail the send instead of raising SIGPIPE; a partial
        // send counts as failure.
        const ssize_t n = send(fd, &packet, sizeof packet, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == static_cast<ssize_t>(sizeof packet);
    }
}

int Receive(int fd, Packet& packet, int timeoutMs)
{
    pollfd p {fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        break;
    }
    // One byte more than a packet, so a longer one shows as such.
    std::vector<uint8_t> buf(sizeof(Packet) + 1);
    ssize_t n;
    do {
        // poll has already reported data, so MSG_DONTWAIT cannot block here. A closed peer reads 0
        // bytes, and an oversized packet reads sizeof(Packet)+1; both give -1.
        n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof(Packet)))
        return -1;
    std::memcpy(&packet, buf.data(), sizeof packet);
    if (packet.kind < kHello || packet.kind > kReply || packet.dataSize > kMaxEventData ||
        std::memchr(packet.name, '\0', sizeof packet.name) == nullptr)
        return -1;
    return 1;
}

bool PeerCredentials(int fd, pid_t& pid, uid_t& uid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    pid = cred.pid;
    uid = cred.uid;
    return true;
}

} // namespace platform::scm::protocol
