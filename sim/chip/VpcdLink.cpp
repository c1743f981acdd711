/*
 * Serves a card over the driver's length-prefixed TCP framing. ReadExactly and HoldAnswer wait in
 * steps of at most 100 ms so a set stop flag is noticed quickly. ServeVpcd reads one frame at a
 * time: it handles 1-byte control frames itself, passes longer ones to the card, delays the answer
 * if the card asks, and writes it back. Its LinkEnd result tells the caller why the loop ended.
 * SocketFd owns the descriptor and closes it on destruction.
 */
#include "VpcdLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chipsim {

namespace {

// Reads exactly n bytes, waking every 100 ms to look at `stop`.
bool ReadExactly(int fd, uint8_t* out, size_t n, const std::atomic<bool>& stop)
{
    size_t done = 0;
    while (done < n) {
        if (stop.load())
            return false;
        pollfd p{fd, POLLIN, 0};
        // The 100 ms timeout is what bounds the delay in seeing stop; a timeout or EINTR simply
        // loops.
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0)
            continue;
        const ssize_t got = recv(fd, out + done, n - done, 0);
        // Zero from recv means the peer closed the connection.
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Holds an answer back as the card's delay faults ask, looking at `stop`
// every 100 ms. False when `stop` was set first.
bool HoldAnswer(uint32_t delayMs, const std::atomic<bool>& stop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(delayMs);
    // With kNeverAnswered the answer is held until stop is set, and until is ignored.
    while (delayMs == kNeverAnswered || Clock::now() < until) {
        if (stop.load())
            return false;
        Clock::duration step = std::chrono::milliseconds(100);
        // The last step is cut to the time remaining, so the hold does not overshoot by up to 100
        // ms.
        if (delayMs != kNeverAnswered)
            step = std::min(step, until - Clock::now());
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace

SocketFd::~SocketFd()
{
    if (m_fd >= 0)
        close(m_fd);
}

SocketFd& SocketFd::operator=(SocketFd&& other) noexcept
{
    // The self-move guard keeps the descriptor from being closed and then kept.
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

SocketFd ConnectTcp(const std::string& host, uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // The port is passed as a decimal service string; AF_UNSPEC lets both IPv4 and IPv6 addresses
    // be tried in the resolver's order.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return SocketFd();
    SocketFd result;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // A socket that fails to connect is closed by its SocketFd at the end of the iteration;
        // SOCK_CLOEXEC keeps it out of programs this process execs.
        SocketFd s(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (s.valid() && connect(s.get(), a->ai_addr, a->ai_addrlen) == 0) {
            result = std::move(s);
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

bool ReadMessage(int fd, Bytes& payload, const std::atomic<bool>& stop)
{
    uint8_t head[2];
    if (!ReadExactly(fd, head, 2, stop))
        return false;
    // Big-endian length: head bytes 01 05 give a 261-byte payload, and a zero length gives an
    // empty message that counts as read.
    payload.assign((size_t(head[0]) << 8) | head[1], 0);
    return payload.empty() || ReadExactly(fd, payload.data(), payload.size(), stop);
}

bool WriteMessage(int fd, const Bytes& payload)
{
    if (payload.size() > 0xFFFF)
        return false;
    Bytes frame = {static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

LinkEnd ServeVpcd(int fd, ChipCard& card, const std::atomic<bool>& stop)
{
    Bytes message;
    while (true) {
        // Checked before each read, so a removed card ends the link at the next frame.
        if (!card.Present())
            return LinkEnd::CardGone;
        if (!ReadMessage(fd, message, stop))
            return stop.load() ? LinkEnd::Stopped : LinkEnd::PeerClosed;
        if (message.size() == 1) {
            switch (message[0]) {
            case 0:
                card.PowerOff();
                break;
            case 1:
            // Reset is treated the same as power on.
            case 2:
                card.PowerOn();
                break;
            case 4:
                if (!WriteMessage(fd, card.Atr()))
                    return LinkEnd::PeerClosed;
                break;
            default:
                break;
            }
            continue;
        }
        if (message.empty())
            continue;
        const Bytes answer = card.Process(message);
        // An empty answer ends the link: CardGone if the card left the field, otherwise
        // PeerClosed.
        if (answer.empty())
            return card.Present() ? LinkEnd::PeerClosed : LinkEnd::CardGone;
        if (card.AnswerDelayMs() != 0 && !HoldAnswer(card.AnswerDelayMs(), stop))
            return LinkEnd::Stopped;
        if (!WriteMessage(fd, answer))
            return LinkEnd::PeerClosed;
    }
}

} // namespace chipsim
