// The virtual reader driver's protocol over TCP: every message is a 2-byte
// big-endian length and that many bytes. A 1-byte message is a control: 0
// power off, 1 power on, 2 reset, 4 asks for the ATR (answered with it);
// anything longer is a command APDU, answered with the card's answer.
#pragma once

#include "ChipCard.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace chipsim {

// An open socket, closed when it goes.
class SocketFd {
public:
    explicit SocketFd(int fd = -1) : m_fd(fd) {}
    ~SocketFd();
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    SocketFd(SocketFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    SocketFd& operator=(SocketFd&& other) noexcept;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A TCP connection to host:port; invalid on failure.
SocketFd ConnectTcp(const std::string& host, uint16_t port);

enum class LinkEnd {
    PeerClosed, // the driver went away (or sent something malformed)
    CardGone,   // the card left the field: the link is dropped
    Stopped,    // `stop` was set
};

// Serves the card on the connected socket. Looks at `stop` at least every
// 100 ms.
LinkEnd ServeVpcd(int fd, ChipCard& card, const std::atomic<bool>& stop);

// Reads or writes one message (payload at most 65535 bytes). False when the
// peer closed, on an error, or when `stop` was set while waiting.
bool ReadMessage(int fd, Bytes& payload, const std::atomic<bool>& stop);
bool WriteMessage(int fd, const Bytes& payload);

} // namespace chipsim
