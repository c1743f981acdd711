// Named pipes: "\\.\pipe\NAME" is a Unix stream socket in the machine root's
// pipe directory (<root>/run/pipe, mode 0700), its name folded to lower case,
// so "\\.\pipe\Flatbed" and "flatbed" are the same pipe. Both ends check who
// is on the other side: only our own user or root is served.
//
// A server listens on one name and accepts any number of clients; each accepted
// client, and each client's end, is a NamedPipe: a byte stream with reads that
// wait at most a given time, a count of the bytes waiting, and writes that put
// a whole frame on the wire or say why not. No call raises SIGPIPE.
//
// Calls answer with the Win32 error codes the system logs. Waits run on the
// monotonic system clock, since they are kernel waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

using PipeStatus = uint32_t;
constexpr PipeStatus kPipeOk = 0;             // ERROR_SUCCESS
constexpr PipeStatus kPipeNotFound = 2;       // ERROR_FILE_NOT_FOUND: no pipe of that name
constexpr PipeStatus kPipeAccessDenied = 5;   // ERROR_ACCESS_DENIED: a peer of another user, or a file in the way
constexpr PipeStatus kPipeInvalidHandle = 6;  // ERROR_INVALID_HANDLE: the object is not open
constexpr PipeStatus kPipeFailure = 31;       // ERROR_GEN_FAILURE: any other system error
constexpr PipeStatus kPipeBroken = 109;       // ERROR_BROKEN_PIPE: the peer closed and nothing is left to read
constexpr PipeStatus kPipeTimeout = 121;      // ERROR_SEM_TIMEOUT: nothing happened within the time given
constexpr PipeStatus kPipeInvalidName = 123;  // ERROR_INVALID_NAME: a name that cannot be a pipe
constexpr PipeStatus kPipeBusy = 231;         // ERROR_PIPE_BUSY: a live server holds the name, or it refuses clients
constexpr PipeStatus kPipeClosing = 232;      // ERROR_NO_DATA: a write to a peer that has closed its end

// Maps a pipe name ("\\.\pipe\NAME" with the prefix in any case, or "NAME"
// alone) to its socket path PipeDirectory() + "/" + name in lower case (ASCII).
// False for a name that is empty, "." or "..", holds '/' or a zero byte, or
// whose path would not fit a socket address.
bool PipeSocketPath(std::string_view name, std::string& path);

// One end of a connection; closes itself. Move-only.
//
// One thread may read or peek while another writes; Close must not race any
// other call on the same object.
class NamedPipe {
public:
    NamedPipe() = default;
    ~NamedPipe() { Close(); }
    NamedPipe(NamedPipe&& other) noexcept;
    NamedPipe& operator=(NamedPipe&& other) noexcept;
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Connects to the server of `name`, as a client does who waits for a busy
    // pipe: while the socket does not exist yet or refuses, tries again until
    // timeoutMs has passed (0: one try). kPipeNotFound when nothing of that name
    // appeared, kPipeBusy when something was there but would not take us,
    // kPipeAccessDenied when the server runs as another user (not root),
    // kPipeInvalidName for a name PipeSocketPath refuses.
    static PipeStatus Connect(std::string_view name, uint32_t timeoutMs, NamedPipe& out);

    // Reads up to `size` bytes, waiting at most timeoutMs for the first of them
    // (0: do not wait). kPipeOk with got > 0; kPipeTimeout with got = 0 when
    // nothing came; kPipeBroken once the peer has closed and every byte it sent
    // has been read.
    PipeStatus Read(void* buf, size_t size, size_t& got, uint32_t timeoutMs);

    // The number of bytes waiting to be read, without taking them. kPipeBroken
    // when the peer has closed and none are left.
    PipeStatus Peek(size_t& available) const;

    // Writes all `size` bytes, waiting at most timeoutMs in total for room (0:
    // what fits now). kPipeOk when all went; kPipeTimeout when only part went
    // in time; kPipeClosing when the peer has closed its end. `written`, when
    // given, receives the bytes sent in every case.
    PipeStatus Write(const void* data, size_t size, uint32_t timeoutMs, size_t* written = nullptr);

    // True while open and the peer has not closed its end (bytes it sent
    // before closing can still be read).
    bool IsConnected() const;
    bool IsOpen() const { return m_fd >= 0; }
    // The process on the other end: the one that listened (for a client's
    // end) or connected (for an accepted one). -1 when it cannot be learnt.
    pid_t PeerProcessId() const;
    void Close();

private:
    explicit NamedPipe(int fd) : m_fd(fd) {}
    friend class NamedPipeServer;

    int m_fd = -1;
};

// The listening side of one pipe name; closes itself and removes its socket.
class NamedPipeServer {
public:
    NamedPipeServer() = default;
    ~NamedPipeServer() { Close(); }
    NamedPipeServer(const NamedPipeServer&) = delete;
    NamedPipeServer& operator=(const NamedPipeServer&) = delete;

    // Creates the pipe directory when missing and listens on `name`. A socket
    // left behind by a server that is gone is replaced; a live server of the
    // same name makes this fail with kPipeBusy; anything other than a socket in
    // the way gives kPipeAccessDenied. An open server is closed first.
    PipeStatus Create(std::string_view name);

    // Waits at most timeoutMs for a client. kPipeOk with `out` connected;
    // kPipeTimeout when none came; kPipeAccessDenied when a client of another
    // user (not root) came and was turned away (its connection is closed).
    PipeStatus Accept(NamedPipe& out, uint32_t timeoutMs);

    bool IsOpen() const { return m_fd >= 0; }
    // The socket path, empty while closed.
    const std::string& Path() const { return m_path; }

    // Stops listening and removes the socket file when it is still ours.
    // Connections already accepted stay open.
    void Close();

private:
    int m_fd = -1;
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

} // namespace platform
