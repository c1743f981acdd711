// The messages of the virtual video bus's socket (VirtualVideoBus.h), one
// datagram each, in the machine's own byte order (both ends run on it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::video::vvideo {

// Requests, host to camera.
enum : uint32_t {
    kOpSetSize = 1,      // a = width, b = height
    kOpStart = 2,        // reply: a = slots, b = slot size, the ring's memfd
    kOpStop = 3,
    kOpGetProperty = 4,  // a = set, b = property; reply: a = value, b = flags
    kOpSetProperty = 5,  // a = set, b = property, c = value, d = flags
    kOpGetMaker = 6,     // a = number; reply: a = value
    kOpSetMaker = 7,     // a = number, b = value
    kOpRelease = 8,      // a = slot, b = the frame's id (low 32 bits); no reply
};

// Messages, camera to host.
enum : uint32_t {
    kMsgReply = 0x100,
    kMsgFrame = 0x101,
};

struct Request {
    uint32_t op = 0;
    uint32_t id = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;
};

struct ReplyMessage {
    uint32_t kind = kMsgReply;
    uint32_t id = 0;
    uint32_t status = 0;
    int32_t a = 0, b = 0;
};

struct FrameNotice {
    uint32_t kind = kMsgFrame;
    uint32_t slot = 0;
    uint64_t frameId = 0;   // counts every frame the camera ever sent (names it in the release)
    uint64_t sequence = 0;  // counts from 0 at each start
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t length = 0;
    double sampleTime = 0;
};

// Sends one datagram, with a descriptor as SCM_RIGHTS when fd >= 0, waiting
// at most waitMs for room in the socket (0: not at all).
bool SendMessage(int sock, const void* data, size_t size, uint32_t waitMs, int fd = -1);

} // namespace platform::video::vvideo
