/*
 * Tests the named pipe layer over Unix sockets. A NamedPipeServer is created on a name,
 * NamedPipe::Connect reaches it, and Accept hands back the server's end of that connection. Each
 * test runs in a fresh machine root, so the socket directory starts empty, and most build a
 * connected pair through the fixture's Connect before writing, reading or peeking across it. The
 * cases cover how names fold to socket paths and which are refused, time limits, what a closed
 * peer leaves behind, stale sockets, directory modes, and, as root, peers of another user and peer
 * process ids.
 */
#include "pipe/NamedPipe.h"

#include "Root.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::kPipeAccessDenied;
using platform::kPipeBroken;
using platform::kPipeBusy;
using platform::kPipeClosing;
using platform::kPipeInvalidName;
using platform::kPipeNotFound;
using platform::kPipeOk;
using platform::kPipeTimeout;
using platform::NamedPipe;
using platform::NamedPipeServer;
using platform::PipeStatus;

namespace {

// A step that should finish at once fails only after this long, so a loaded machine does not give
// false failures.
constexpr uint32_t kWaitMs = 2000; // generous bound for things that happen at once

// Reads exactly n bytes (or fails with the status that stopped it).
PipeStatus ReadExactly(NamedPipe& pipe, std::vector<uint8_t>& out, size_t n)
{
    out.assign(n, 0);
    size_t have = 0;
    while (have < n) {
        size_t got = 0;
        // Read may return fewer bytes than asked, so each pass asks only for what is still
        // missing. A timeout or a broken pipe ends the loop with that status and out only partly
        // filled.
        const PipeStatus st = pipe.Read(out.data() + have, n - have, got, kWaitMs);
        if (st != kPipeOk)
            return st;
        have += got;
    }
    return kPipeOk;
}

// Builds a frame as the tests send it: 0x02, then the kind and the body length each as four
// little-endian bytes, then the body, then 0x03. An empty body gives 1 + 4 + 4 + 1 = 10 bytes.
std::vector<uint8_t> Frame(int32_t kind, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> f;
    f.push_back(0x02);
    const auto put = [&f](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(static_cast<uint32_t>(kind));
    put(static_cast<uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0x03);
    return f;
}

// Maps a pipe name to its socket path and fails the current test when the name is refused,
// returning an empty path then.
std::string SocketPath(std::string_view name)
{
    std::string path;
    EXPECT_TRUE(platform::PipeSocketPath(name, path)) << name;
    return path;
}

// Leaves a socket file behind with nobody listening on it, as a server that
// crashed does.
void MakeStaleSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    // Closing the only listening descriptor leaves the bound file in place with no one accepting
    // on it.
    close(fd);
}

// Members are built in order: TempRoot sets up the machine root before the server and pipes exist,
// and is destroyed after them, so every socket closes before its directory is removed.
class NamedPipeTest : public ::testing::Test {
protected:
    // A server on `name` with one client connected to it by `clientName`.
    void Connect(const std::string& name, const std::string& clientName)
    {
        // Connect can return before Accept runs because the listening socket queues the client
        // until the server takes it.
        ASSERT_EQ(server.Create(name), kPipeOk);
        ASSERT_EQ(NamedPipe::Connect(clientName, kWaitMs, client), kPipeOk);
        ASSERT_EQ(server.Accept(serverEnd, kWaitMs), kPipeOk);
        ASSERT_TRUE(client.IsConnected());
        ASSERT_TRUE(serverEnd.IsConnected());
    }

    platform::testing::TempRoot root;
    NamedPipeServer server;
    NamedPipe client;
    NamedPipe serverEnd;
};

} // namespace

TEST_F(NamedPipeTest, frames_round_trip_both_ways)
{
    Connect("\\\\.\\pipe\\Tarsel_USB_FLATBED_B", "\\\\.\\pipe\\Tarsel_USB_FLATBED_B");

    // A frame with an empty body is 10 bytes and must arrive unchanged.
    const auto keepAlive = Frame(220, {});
    size_t written = 0;
    ASSERT_EQ(client.Write(keepAlive.data(), keepAlive.size(), kWaitMs, &written), kPipeOk);
    EXPECT_EQ(written, keepAlive.size());
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadExactly(serverEnd, got, keepAlive.size()), kPipeOk);
    EXPECT_EQ(got, keepAlive);

    // Two frames back to back, one of them with STX and ETX in its body.
    const auto attached = Frame(2, {'F', 'W', 0x02, 0x03, '\r', '\n', '7'});
    const auto reply = Frame(221, {});
    ASSERT_EQ(serverEnd.Write(attached.data(), attached.size(), kWaitMs), kPipeOk);
    ASSERT_EQ(serverEnd.Write(reply.data(), reply.size(), kWaitMs), kPipeOk);
    // Reading both lengths in one go shows the bytes stay in order, and that the STX and ETX
    // inside the first body are carried as plain data.
    ASSERT_EQ(ReadExactly(client, got, attached.size() + reply.size()), kPipeOk);
    std::vector<uint8_t> both = attached;
    both.insert(both.end(), reply.begin(), reply.end());
    EXPECT_EQ(got, both);
}

TEST_F(NamedPipeTest, frame_larger_than_socket_buffer_arrives_whole)
{
    Connect("bulk", "bulk");
    std::vector<uint8_t> frame(1u << 20); // the socket holds about 200 KiB
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 131u + (i >> 13));

    PipeStatus writeStatus = kPipeTimeout;
    size_t written = 0;
    // The writer needs its own thread because a 1 MiB write cannot finish until the client drains
    // the socket; its 20 s limit only bounds a hang.
    std::thread writer([&] { writeStatus = serverEnd.Write(frame.data(), frame.size(), 20000, &written); });
    std::vector<uint8_t> got;
    const PipeStatus readStatus = ReadExactly(client, got, frame.size());
    writer.join();

    EXPECT_EQ(writeStatus, kPipeOk);
    EXPECT_EQ(written, frame.size());
    ASSERT_EQ(readStatus, kPipeOk);
    EXPECT_TRUE(got == frame);
}

TEST_F(NamedPipeTest, write_that_finds_no_room_in_time_reports_the_bytes_sent)
{
    Connect("full", "full");
    std::vector<uint8_t> frame(1u << 20, 0x55); // far more than the socket holds
    size_t written = 0;
    // With a zero wait, the write sends what the socket buffer takes and stops. It returns a
    // timeout but still reports the partial count, which Peek on the client sees in full.
    EXPECT_EQ(serverEnd.Write(frame.data(), frame.size(), 0, &written), kPipeTimeout);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, frame.size());
    size_t available = 0;
    ASSERT_EQ(client.Peek(available), kPipeOk);
    EXPECT_EQ(available, written);
}

TEST_F(NamedPipeTest, peek_reports_available_bytes_until_the_closed_peer_is_drained)
{
    Connect("peek", "peek");
    // Starts at 99, so a Peek that left the count alone would fail the check.
    size_t available = 99;
    ASSERT_EQ(serverEnd.Peek(available), kPipeOk);
    EXPECT_EQ(available, 0u);

    const std::vector<uint8_t> bytes(37, 0xA5);
    ASSERT_EQ(client.Write(bytes.data(), bytes.size(), kWaitMs), kPipeOk);
    ASSERT_EQ(serverEnd.Peek(available), kPipeOk);
    EXPECT_EQ(available, 37u);
    ASSERT_EQ(serverEnd.Peek(available), kPipeOk);
    EXPECT_EQ(available, 37u) << "a peek takes nothing";

    uint8_t buf[10];
    size_t got = 0;
    // Reading 10 of the 37 bytes leaves 27.
    ASSERT_EQ(serverEnd.Read(buf, sizeof buf, got, kWaitMs), kPipeOk);
    EXPECT_EQ(got, 10u);
    ASSERT_EQ(serverEnd.Peek(available), kPipeOk);
    EXPECT_EQ(available, 27u);

    // What the peer sent before it closed is still there.
    client.Close();
    EXPECT_FALSE(serverEnd.IsConnected());
    ASSERT_EQ(serverEnd.Peek(available), kPipeOk);
    EXPECT_EQ(available, 27u);
    std::vector<uint8_t> rest;
    ASSERT_EQ(ReadExactly(serverEnd, rest, 27), kPipeOk);
    // Once everything the closed peer sent is read, Peek and Read report a broken pipe, and Peek
    // sets the count to 0.
    EXPECT_EQ(serverEnd.Peek(available), kPipeBroken);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(serverEnd.Read(buf, sizeof buf, got, kWaitMs), kPipeBroken);
}

TEST_F(NamedPipeTest, read_with_nothing_waiting_times_out)
{
    Connect("quiet", "quiet");
    uint8_t buf[16];
    // Starts at 7 to show that a timed-out read clears the count. A 0 ms and a 20 ms wait both
    // time out, and the connection stays up.
    size_t got = 7;
    EXPECT_EQ(client.Read(buf, sizeof buf, got, 0), kPipeTimeout);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(client.Read(buf, sizeof buf, got, 20), kPipeTimeout);
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(NamedPipeTest, names_fold_to_one_socket_in_the_pipe_directory)
{
    // The local prefix is dropped whatever its case and the rest is lowercased, so all four names
    // give the same socket.
    const std::string expected = platform::PipeDirectory() + "/flatbed";
    for (const char* name : {"\\\\.\\pipe\\Flatbed", "\\\\.\\PIPE\\FLATBED", "flatbed", "FlatBed"})
        EXPECT_EQ(SocketPath(name), expected) << name;
    // Only the local prefix is taken off; other backslashes belong to the name.
    EXPECT_EQ(SocketPath("\\\\.\\pipe\\A\\B"), platform::PipeDirectory() + "/a\\b");

    Connect("\\\\.\\pipe\\Flatbed", "flatbed");
    NamedPipeServer second;
    // While the first server listens, a second server on a name that folds to the same socket is
    // refused as busy.
    EXPECT_EQ(second.Create("FLATBED"), kPipeBusy);
}

TEST_F(NamedPipeTest, hostile_names_are_refused)
{
    const std::string dir = platform::PipeDirectory();
    // sun_path holds 108 bytes with the closing zero.
    const size_t longest = sizeof(sockaddr_un::sun_path) - 1 - dir.size() - 1;
    ASSERT_GT(longest, 1u);
    // A name of exactly the longest length still fits.
    EXPECT_EQ(SocketPath(std::string(longest, 'x')), dir + "/" + std::string(longest, 'x'));

    // Each of these must be refused without writing the output path, without opening a server and
    // without connecting: empty names, the bare prefix, dot names, names with a slash, an embedded
    // zero, and a name one byte too long.
    const std::vector<std::string> hostile = {
        "",
        "\\\\.\\pipe\\",
        ".",
        "..",
        "\\\\.\\pipe\\.",
        "\\\\.\\pipe\\..",
        "../registry.db",
        "\\\\.\\pipe\\../../x",
        "a/b",
        "/tmp/x",
        std::string("ok\0../x", 7),
        std::string(longest + 1, 'x'),
    };
    for (const auto& name : hostile) {
        std::string path = "untouched";
        EXPECT_FALSE(platform::PipeSocketPath(name, path)) << name;
        EXPECT_EQ(path, "untouched");
        NamedPipeServer s;
        EXPECT_EQ(s.Create(name), kPipeInvalidName) << name;
        EXPECT_FALSE(s.IsOpen());
        NamedPipe c;
        EXPECT_EQ(NamedPipe::Connect(name, 0, c), kPipeInvalidName) << name;
    }
}

TEST_F(NamedPipeTest, connect_times_out_when_no_server)
{
    NamedPipe c;
    // A zero wait reports a missing server at once, while a 120 ms wait keeps trying for the whole
    // time before giving up.
    EXPECT_EQ(NamedPipe::Connect("nobody_home", 0, c), kPipeNotFound);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NamedPipe::Connect("nobody_home", 120, c), kPipeNotFound);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120))
        << "the connect waited for the pipe to appear";
    EXPECT_FALSE(c.IsOpen());

    // A socket that nobody listens on is a pipe that refuses clients.
    MakeStaleSocket(SocketPath("refusing"));
    EXPECT_EQ(NamedPipe::Connect("refusing", 30, c), kPipeBusy);
    EXPECT_FALSE(c.IsOpen());
}

TEST_F(NamedPipeTest, client_that_connects_before_the_server_appears_gets_through)
{
    std::atomic<PipeStatus> created {kPipeTimeout};
    // The server appears 100 ms after the client starts waiting, well within the client's 5000 ms,
    // under a name that differs from the client's only in case.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        created = server.Create("\\\\.\\pipe\\QEL_KEYBOARD_HANDLER");
    });
    const PipeStatus st = NamedPipe::Connect("\\\\.\\PIPE\\QEL_KEYBOARD_HANDLER", 5000, client);
    late.join();
    ASSERT_EQ(created.load(), kPipeOk);
    ASSERT_EQ(st, kPipeOk);

    ASSERT_EQ(server.Accept(serverEnd, kWaitMs), kPipeOk);
    std::vector<uint8_t> record(1280, 0);
    std::memcpy(record.data(), "Notepad", 7);
    std::memcpy(record.data() + 256, "P<UTOERIKSSON", 13);
    ASSERT_EQ(client.Write(record.data(), record.size(), kWaitMs), kPipeOk);
    // The client closes before the server reads, and the whole 1280-byte record must still arrive.
    client.Close();
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadExactly(serverEnd, got, record.size()), kPipeOk);
    EXPECT_EQ(got, record);
}

TEST_F(NamedPipeTest, write_to_a_closed_peer_fails_without_sigpipe)
{
    // The default action of SIGPIPE ends the process: the test would die.
    struct sigaction dfl {}, old {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);

    Connect("gone", "gone");
    client.Close();
    EXPECT_FALSE(serverEnd.IsConnected());
    const auto frame = Frame(221, {});
    size_t written = 99;
    // With the peer gone, the write fails as closing with nothing sent, both with a wait and with
    // none, and a read reports a broken pipe.
    EXPECT_EQ(serverEnd.Write(frame.data(), frame.size(), kWaitMs, &written), kPipeClosing);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(serverEnd.Write(frame.data(), frame.size(), 0), kPipeClosing);
    uint8_t b;
    size_t got = 0;
    EXPECT_EQ(serverEnd.Read(&b, 1, got, kWaitMs), kPipeBroken);

    // Puts back the process's earlier SIGPIPE action for the tests that follow.
    sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(NamedPipeTest, stale_socket_is_replaced_but_live_servers_and_other_files_are_not)
{
    const std::string path = SocketPath("stale");
    MakeStaleSocket(path);
    // Creating the server over the stale socket replaces it, so the fixture's connect succeeds.
    Connect("stale", "stale");

    // The live one stays, and keeps serving.
    NamedPipeServer second;
    // A live server is not replaced: a differently cased name on its socket is busy, and the first
    // server still accepts a second client.
    EXPECT_EQ(second.Create("Stale"), kPipeBusy);
    NamedPipe another;
    EXPECT_EQ(NamedPipe::Connect("stale", kWaitMs, another), kPipeOk);
    NamedPipe anotherEnd;
    EXPECT_EQ(server.Accept(anotherEnd, kWaitMs), kPipeOk);

    // Closing removes the socket; a file that is no socket is left alone.
    server.Close();
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    const std::string file = SocketPath("plainfile");
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "keep", 4), 4);
    close(fd);
    // A regular file at the socket path is refused as access denied and kept, still holding its 4
    // bytes.
    EXPECT_EQ(second.Create("plainfile"), kPipeAccessDenied);
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 4);
}

TEST_F(NamedPipeTest, closing_a_replaced_server_leaves_the_new_socket)
{
    ASSERT_EQ(server.Create("swap"), kPipeOk);
    const std::string path = server.Path();
    // Unlinking the path lets a second server bind the same name. The first server's Close must
    // not remove the socket that now belongs to its successor, as the connect afterwards shows.
    ASSERT_EQ(unlink(path.c_str()), 0); // someone removed it; a new server took the name
    NamedPipeServer successor;
    ASSERT_EQ(successor.Create("swap"), kPipeOk);
    server.Close();
    EXPECT_EQ(NamedPipe::Connect("swap", kWaitMs, client), kPipeOk);
}

TEST_F(NamedPipeTest, pipe_directory_is_private)
{
    // The pipe directory is removed and the run directory loosened, and umask 0 masks nothing, so
    // Create itself must make the pipe directory and set both directories to 0700.
    ASSERT_EQ(rmdir(platform::PipeDirectory().c_str()), 0);
    ASSERT_EQ(chmod(platform::RunDirectory().c_str(), 0755), 0);
    const mode_t oldMask = umask(0);
    const PipeStatus st = server.Create("private");
    umask(oldMask);
    ASSERT_EQ(st, kPipeOk);
    for (const std::string& dir : {platform::RunDirectory(), platform::PipeDirectory()}) {
        struct stat info {};
        ASSERT_EQ(stat(dir.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
    }
}

TEST_F(NamedPipeTest, accept_returns_in_time_for_a_stop_flag)
{
    ASSERT_EQ(server.Create("idle"), kPipeOk);
    // A zero wait with no client times out and leaves the end closed.
    EXPECT_EQ(server.Accept(serverEnd, 0), kPipeTimeout);
    EXPECT_FALSE(serverEnd.IsOpen());

    // A connection thread polls its stop flag between accepts of 50 ms.
    std::atomic<bool> stop {false};
    std::atomic<int> accepted {0};
    std::atomic<int> timeouts {0};
    std::thread loop([&] {
        while (!stop) {
            NamedPipe conn;
            const PipeStatus st = server.Accept(conn, 50);
            if (st == kPipeOk)
                ++accepted;
            else if (st == kPipeTimeout)
                ++timeouts;
        }
    });
    ASSERT_EQ(NamedPipe::Connect("idle", kWaitMs, client), kPipeOk);
    // Waits up to 400 × 5 ms = 2 s for the loop to have accepted the one client and also timed out
    // at least once.
    for (int i = 0; i < 400 && (accepted == 0 || timeouts == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    loop.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_GT(timeouts.load(), 0) << "an idle accept came back to look at the flag";
}

// The two tests below need another user on the other end; only root can make one.
namespace {

constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

void BecomeOtherUser()
{
    // Groups go first and the gid before the uid, because once the uid is dropped the process can
    // no longer change the others. Any failure ends the child with 90.
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGid) != 0 || setuid(kOtherUid) != 0)
        _exit(90);
}

// A child process that sets up a listener with `setUp` (false: it exits 91)
// and then waits until it is ended. The child's pid once it listens, else -1.
pid_t ForkListener(const std::function<bool()>& setUp)
{
    // The child writes one byte here once it listens; if it exits first, the parent's read sees
    // end of file instead.
    int sync[2];
    if (pipe2(sync, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The alarm ends a child that nobody kills within 10 s.
        alarm(10);
        close(sync[0]);
        if (!setUp())
            _exit(91);
        char b = 'r';
        if (write(sync[1], &b, 1) != 1)
            _exit(93);
        pause(); // until the test ends us
        _exit(0);
    }
    close(sync[1]);
    char b = 0;
    const bool ready = read(sync[0], &b, 1) == 1;
    close(sync[0]);
    // A child that never got ready is killed and reaped, so no process is left behind.
    if (!ready) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

} // namespace

TEST_F(NamedPipeTest, server_turns_away_a_client_of_another_user)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(server.Create("guarded"), kPipeOk);
    // Let the other user reach the socket, so only the credential check stands.
    for (const std::string& p : {root.Dir(), platform::RunDirectory(), platform::PipeDirectory()})
        ASSERT_EQ(chmod(p.c_str(), 0711), 0);
    ASSERT_EQ(chmod(server.Path().c_str(), 0666), 0);

    const std::string path = server.Path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child drops to the other user, connects and waits for one byte. End of file means the
    // server hung up, which exit code 0 reports.
    if (child == 0) {
        alarm(10);
        BecomeOtherUser();
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            _exit(91);
        char b;
        _exit(read(fd, &b, 1) == 0 ? 0 : 92); // 0: the server hung up on us
    }
    // The server sees the other user's credentials, refuses the connection and leaves the end
    // unopened.
    EXPECT_EQ(server.Accept(serverEnd, 5000), kPipeAccessDenied);
    EXPECT_FALSE(serverEnd.IsOpen());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Our own user still gets in.
    ASSERT_EQ(NamedPipe::Connect("guarded", kWaitMs, client), kPipeOk);
    EXPECT_EQ(server.Accept(serverEnd, kWaitMs), kPipeOk);
}

TEST_F(NamedPipeTest, client_refuses_a_server_of_another_user)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string path = SocketPath("impostor");
    const pid_t child = ForkListener([&] {
        // The listener's credentials are taken when it starts listening.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        // Dropping the user between bind and listen gives a socket file made by root but a
        // listener owned by the other user.
        BecomeOtherUser();
        return listen(fd, 4) == 0;
    });
    const bool ready = child > 0;
    const PipeStatus st = ready ? NamedPipe::Connect("impostor", kWaitMs, client) : kPipeOk;
    // The child is killed and reaped before the assertions, because a failing ASSERT returns at
    // once and would leave it running.
    if (ready) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(ready);
    // The client checks the listener's user and refuses it.
    EXPECT_EQ(st, kPipeAccessDenied);
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(NamedPipeTest, peer_process_id_names_the_process_that_listens_or_connects)
{
    const pid_t child = ForkListener([] {
        // Static, so the server outlives the lambda and keeps listening while the child pauses.
        static NamedPipeServer own;
        return own.Create("listener") == kPipeOk;
    });
    ASSERT_GT(child, 0);
    const PipeStatus st = NamedPipe::Connect("listener", kWaitMs, client);
    const pid_t peer = client.PeerProcessId();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(st, kPipeOk);
    EXPECT_EQ(peer, child);

    // An accepted end names the client; a closed one nobody.
    Connect("both", "both");
    // Both ends live in this process, so the accepted end names this process's own id; after Close
    // it names -1.
    EXPECT_EQ(serverEnd.PeerProcessId(), getpid());
    serverEnd.Close();
    EXPECT_EQ(serverEnd.PeerProcessId(), -1);
}
