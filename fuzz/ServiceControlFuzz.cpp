// libFuzzer target over the service-control packets that pass over a service
// host's socket (from other processes): the receiver's checks, the start
// arguments as the dispatcher splits them, and the failure actions read back
// from a service's record. Input: the packet's bytes (sent whole, at the size
// given), or with byte 0 odd, the failure-action data after it.

#include "scm/ServiceControl.h"
#include "scm/ServiceProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace platform::scm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if ((data[0] & 1) != 0) {
        FailureActions actions;
        if (DecodeFailureActions(std::vector<uint8_t>(data + 1, data + size), actions) && actions.actions.size() > size)
            __builtin_trap();
        return 0;
    }
    static int fds[2] = {-1, -1};
    if (fds[0] < 0 && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    // Short inputs stand for a whole packet with zeros after them.
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 2) != 0 && bytes.size() < sizeof(protocol::Packet))
        bytes.resize(sizeof(protocol::Packet), 0);
    if (bytes.empty() || send(fds[0], bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
        return 0;
    protocol::Packet packet;
    if (protocol::Receive(fds[1], packet, 0) != 1)
        return 0;
    if (packet.dataSize > kMaxEventData || std::memchr(packet.name, '\0', sizeof packet.name) == nullptr)
        __builtin_trap();
    // The start arguments, each ending with its zero.
    std::vector<std::string> args;
    const char* p = reinterpret_cast<const char*>(packet.data);
    const char* end = p + packet.dataSize;
    for (uint32_t i = 0; i < packet.value && p < end; ++i) {
        const void* zero = std::memchr(p, '\0', static_cast<size_t>(end - p));
        if (zero == nullptr)
            break;
        args.emplace_back(p);
        p = static_cast<const char*>(zero) + 1;
    }
    (void)std::string(packet.name);
    return 0;
}
