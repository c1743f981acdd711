// The packets that pass over a service host's socket (SOCK_SEQPACKET, one
// packet per message). Every packet has the same fixed size; the receiver
// refuses a packet of another size, an unknown kind, a data size above
// kMaxEventData or a name without its terminating zero.
#pragma once

#include "ServiceControl.h"

#include <cstddef>
#include <cstdint>

namespace platform::scm::protocol {

enum Kind : uint32_t {
    kHello = 1,       // dispatcher -> host: name = the service the program serves
    kStart = 2,       // host -> dispatcher: data = the start arguments, each with its zero; value = their count
    kStatus = 3,      // dispatcher -> host: status
    kControl = 4,     // host -> dispatcher, or controller -> host: control, eventType, data
    kControlDone = 5, // dispatcher -> host: value = the handler's result
    kReply = 6,       // host -> controller: value = error code, status
};

constexpr size_t kNameSize = 260;

struct Packet {
    uint32_t kind = 0;
    uint32_t seq = 0; // of a control the host forwards; its kControlDone carries it back
    uint32_t control = 0;
    uint32_t eventType = 0;
    uint32_t value = 0;
    ServiceStatus status {};
    char name[kNameSize] {};
    uint32_t dataSize = 0;
    uint8_t data[kMaxEventData] {};
};

// Sends one packet; false when it could not be sent whole.
bool Send(int fd, const Packet& packet);

// Waits at most timeoutMs (negative: no limit) for one packet. 1 with a valid
// packet, 0 on time-out, -1 when the peer closed or sent something invalid.
int Receive(int fd, Packet& packet, int timeoutMs);

// The peer's credentials; false when they cannot be read.
bool PeerCredentials(int fd, pid_t& pid, uid_t& uid);

} // namespace platform::scm::protocol
