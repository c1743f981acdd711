// regtool run as a program in a fresh machine root: what it prints, what it
// leaves in the registry, and its exit code.
#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed as the child's environment in posix_spawn, so regtool runs with the same variables as the
// test process; it is declared here because unistd.h need not declare it.
extern char** environ;

namespace {

using namespace platform::reg;

// Expected texts as regtool prints them, each ending in the newline that the tool adds after every
// line it writes.
const std::string kDone = "The operation completed successfully.\n";
const std::string kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";
const std::string kCancelled = "The operation was canceled by the user.\n";

// Owns one file descriptor, where -1 means none; it is closed on Reset or on destruction, and
// copying is deleted so that two owners can never close the same number.
class Fd {
public:
    Fd() = default;
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Closes the descriptor it holds before taking the new one; Reset() with no argument closes it
    // and marks the slot empty, which the poll loop in Regtool reads as "this stream is finished".
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Both ends are opened close-on-exec, so the child keeps only the ends that the spawn actions
// duplicate onto 0, 1 and 2. Without this the child would inherit a copy of its own stdin pipe's
// write end and never see end of input.
struct Pipe {
    Fd read, write;
    bool Open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.Reset(fds[0]);
        write.Reset(fds[1]);
        // If a later Open fails, the pipes already opened are closed by their Fd destructors when
        // the caller returns.
        return true;
    }
};

// write() with SIGPIPE held back for this thread: a child that exits before it
// reads its input must not end the test binary.
ssize_t WriteNoSignal(int fd, const void* data, size_t size)
{
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // Blocking SIGPIPE makes a write to a pipe with no reader fail with EPIPE instead of ending
    // the process; the signal is then left pending on this thread.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    const ssize_t n = write(fd, data, size);
    const int saved = errno;
    // The pending SIGPIPE is taken off with a zero-timeout sigtimedwait, retried on EINTR, so
    // restoring the old mask below cannot deliver it.
    if (n < 0 && saved == EPIPE) {
        const timespec none {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    // The caller's mask is restored whether or not the write failed.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The write's errno is put back because the signal calls above may overwrite it, and Regtool
    // checks errno after a negative return.
    errno = saved;
    return n;
}

// A code of -1 means the child never ran (pipe or spawn failure); otherwise it is the exit status,
// or 128 plus the signal number.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the built regtool with `args` (an argument vector, no shell), feeding
// `input` on its stdin and collecting stdout and stderr apart.
Result Regtool(const std::vector<std::string>& args, const std::string& input = "")
{
    Result result;
    Pipe in, out, err;
    // Failure here is recorded with ADD_FAILURE, so the test carries on and its checks then fail
    // against the empty Result.
    if (!in.Open() || !out.Open() || !err.Open()) {
        ADD_FAILURE() << "pipe: " << errno;
        return result;
    }
    // The child's stdin, stdout and stderr become the pipe ends; dup2 clears close-on-exec on the
    // targets, so these three survive the exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.Get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.Get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.Get(), 2);

    const std::string program = platform::testing::BinDirectory() + "/regtool";
    // argv[0] is the program path. The strings live in storage, which must outlive argv because
    // argv only points into them.
    std::vector<std::string> storage {program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, which is why rc is the value
    // reported.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << rc;
        return result;
    }
    // The parent closes the child's ends of the pipes. Otherwise the output pipes would never
    // report end of file, because the parent itself would still hold a writer.
    in.read.Reset();
    out.write.Reset();
    err.write.Reset();

    size_t written = 0;
    // With no input, stdin is closed at once, so a prompt reading it sees end of input; the "end
    // of input" answer case depends on this.
    if (input.empty())
        in.write.Reset();
    // sinks and sources use the same index as fds[0] and fds[1]: 0 is stdout and 1 is stderr.
    std::string* sinks[2] = {&result.out, &result.err};
    Fd* sources[2] = {&out.read, &err.read};
    // The loop ends only when both output streams have reached end of file. Unwritten input does
    // not keep it running; the stdin end is closed after the loop.
    while (out.read.Get() >= 0 || err.read.Get() >= 0) {
        // poll() skips negative descriptors: closed streams drop out by themselves.
        pollfd fds[3] = {{out.read.Get(), POLLIN, 0}, {err.read.Get(), POLLIN, 0},
                         {in.write.Get(), POLLOUT, 0}};
        // A timeout of -1 makes poll block until a stream is ready; a signal interruption just
        // polls again.
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll: " << errno;
            break;
        }
        // Any revents counts, not only POLLOUT. POLLERR or POLLHUP after the child closes stdin
        // makes the write fail with EPIPE, and that closes the end.
        if (fds[2].revents != 0) {
            // Writing resumes from the offset already written, so a partial write continues on the
            // next round.
            const ssize_t n = WriteNoSignal(in.write.Get(), input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // Closing when the input is used up gives the child end of file and removes the
            // descriptor from later polls. Closing on a real error stops POLLOUT or POLLERR from
            // waking poll forever.
            if ((n < 0 && errno != EINTR) || written == input.size())
                in.write.Reset();
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            char buf[4096];
            // One read of at most 4096 bytes per ready stream per round; a stream that hung up
            // with no data left reads 0 and is closed.
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                sinks[i]->append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                sources[i]->Reset();
        }
    }
    // Closes stdin if the child finished before taking all of its input.
    in.write.Reset();
    int status = 0;
    // waitpid is retried on EINTR, so the exit status always comes from the child that was
    // spawned.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is reported in the shell's manner: signal 11 gives 139.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The fixture's TempRoot member lives for the whole test; tests that need a file path take it from
// root.Dir().
class RegtoolTest : public ::testing::Test {
protected:
    platform::testing::TempRoot root;

    // Success means exit code 0, exactly the completion line on stdout and nothing on stderr.
    // stderr is streamed into the exit-code check so that a failure shows the tool's message.
    void ExpectDone(const std::vector<std::string>& args, const std::string& input = "")
    {
        const Result r = Regtool(args, input);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, kDone);
        EXPECT_EQ(r.err, "");
    }
};

// Two upper-case digits per byte, so {0x2A, 0, 0, 0} gives "2A000000"; buf holds two digits and
// the terminator.
std::string Hex(const std::vector<uint8_t>& data)
{
    std::string s;
    char buf[4];
    for (uint8_t b : data) {
        snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

// ------------------------------------------------------------- add and query

struct RoundTrip {
    // Label shown through SCOPED_TRACE when a check in that case fails.
    const char* what;
    std::vector<std::string> add; // after the key
    std::string line;             // the value line query prints
    std::string name;             // the value as stored
    // Compared with the type that GetBinary reports for the stored value.
    uint32_t type;
    // The stored bytes in Hex form: strings end in 00, multi-strings in 0000, and DWORDs are
    // little-endian, so 42 becomes 2A000000.
    std::string storedHex;
};

// Each case writes its own value; the names sort in table order, so one query
// of the key shows every line.
TEST_F(RegtoolTest, add_then_query_round_trips_every_type)
{
    const std::string key = "HKLM\\SOFTWARE\\Regtool";
    // Worked cases: "0x1A2b" prints as lower-case 0x1a2b and is stored as 2B1A0000. The odd-length
    // "abc" becomes bytes 0A BC. The last case's upper-case N must list after m, so the order
    // relied on here ignores case.
    const RoundTrip cases[] = {
        {"default value", {"/ve", "/d", "unnamed"}, "    (Default)    REG_SZ    unnamed", "",
         kRegSz, "756E6E616D656400"},
        {"sz is the default type", {"/v", "a sz", "/d", "hello world"},
         "    a sz    REG_SZ    hello world", "a sz", kRegSz, "68656C6C6F20776F726C6400"},
        {"sz without data is empty", {"/v", "b", "/t", "REG_SZ"}, "    b    REG_SZ    ", "b",
         kRegSz, "00"},
        {"expand sz kept unexpanded", {"/v", "c", "/t", "REG_EXPAND_SZ", "/d", "%Root%\\log"},
         "    c    REG_EXPAND_SZ    %Root%\\log", "c", kRegExpandSz, "25526F6F74255C6C6F6700"},
        {"multi sz split at \\0", {"/v", "d", "/t", "REG_MULTI_SZ", "/d", "one\\0two\\0three"},
         "    d    REG_MULTI_SZ    one\\0two\\0three", "d", kRegMultiSz,
         "6F6E650074776F0074687265650000"},
        {"multi sz with a final separator", {"/v", "e", "/t", "REG_MULTI_SZ", "/d", "one\\0"},
         "    e    REG_MULTI_SZ    one", "e", kRegMultiSz, "6F6E650000"},
        {"dword decimal", {"/v", "f", "/t", "REG_DWORD", "/d", "42"}, "    f    REG_DWORD    0x2a",
         "f", kRegDword, "2A000000"},
        {"dword largest decimal", {"/v", "g", "/t", "REG_DWORD", "/d", "4294967295"},
         "    g    REG_DWORD    0xffffffff", "g", kRegDword, "FFFFFFFF"},
        {"dword hex", {"/v", "h", "/t", "REG_DWORD", "/d", "0x1A2b"},
         "    h    REG_DWORD    0x1a2b", "h", kRegDword, "2B1A0000"},
        {"dword without data is zero", {"/v", "i", "/t", "REG_DWORD"}, "    i    REG_DWORD    0x0",
         "i", kRegDword, "00000000"},
        {"binary upper-case hex", {"/v", "j", "/t", "REG_BINARY", "/d", "00ff10Ab"},
         "    j    REG_BINARY    00FF10AB", "j", kRegBinary, "00FF10AB"},
        {"binary odd digit count", {"/v", "k", "/t", "REG_BINARY", "/d", "abc"},
         "    k    REG_BINARY    0ABC", "k", kRegBinary, "0ABC"},
        {"binary without data is empty", {"/v", "l", "/t", "REG_BINARY"},
         "    l    REG_BINARY    ", "l", kRegBinary, ""},
        {"none shown as hex", {"/v", "m", "/t", "REG_NONE", "/d", "ab"}, "    m    REG_NONE    616200",
         "m", kRegNone, "616200"},
        {"options in any case and with '-'", {"-V", "N", "-T", "reg_dword", "-D", "0X10", "-F"},
         "    N    REG_DWORD    0x10", "N", kRegDword, "10000000"},
    };
    // Collects each case's expected query line, in table order, for the whole-key query after the
    // loop.
    std::string lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> add {"add", key};
        add.insert(add.end(), c.add.begin(), c.add.end());
        ExpectDone(add);
        lines += c.line + "\n";

        // Each case reads the bytes back through the registry library rather than through regtool,
        // so what is stored is checked apart from how query prints it.
        Key k;
        ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Regtool", kKeyRead, k), kSuccess);
        std::vector<uint8_t> data;
        // 99 is not a type any case expects, so a GetBinary that left type untouched would fail
        // the check.
        uint32_t type = 99;
        ASSERT_EQ(k.GetBinary(c.name, data, &type), kSuccess);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Hex(data), c.storedHex);
    }
    // A whole-key query prints a blank line, the key, its value lines and a blank line; this key
    // has no subkeys, so nothing follows.
    const Result r = Regtool({"query", key});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Regtool\n" + lines + "\n");

    // One value alone, by name and as the default value.
    const Result one = Regtool({"query", key, "/v", "H"});
    // Asking for H finds the value stored as h, and the line shows the name as typed, because
    // query prints the requested name.
    EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Regtool\n    H    REG_DWORD    0x1a2b\n\n");
    const Result unnamed = Regtool({"query", key, "/ve"});
    EXPECT_EQ(unnamed.out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Regtool\n    (Default)    REG_SZ    unnamed\n\n");
}

TEST_F(RegtoolTest, add_of_a_key_alone_creates_it_with_its_parents)
{
    // One add of a key alone creates A, B and C in a single step.
    ExpectDone({"add", "HKCU\\Software\\A\\B\\C"});
    Key k;
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software\\A\\B\\C", kKeyRead, k), kSuccess);
    KeyInfo info;
    ASSERT_EQ(k.QueryInfo(info), kSuccess);
    // No /v, /ve or /d was given, so the key is created with no values at all.
    EXPECT_EQ(info.values, 0u);
}

TEST_F(RegtoolTest, query_of_a_key_lists_its_values_then_its_subkeys)
{
    ExpectDone({"add", "HKCU\\Software\\App", "/v", "name", "/d", "x"});
    ExpectDone({"add", "HKCU\\Software\\App", "/v", "Count", "/t", "REG_DWORD", "/d", "3"});
    ExpectDone({"add", "HKCU\\Software\\App", "/ve", "/d", "top"});
    // beta's own value must not appear: a query without /s lists subkeys by name only.
    ExpectDone({"add", "HKCU\\Software\\App\\beta", "/v", "deep", "/d", "not listed"});
    // Alpha is expected before beta, so subkeys are listed in an order that ignores case.
    ExpectDone({"add", "HKCU\\Software\\App\\Alpha"});
    ExpectDone({"add", "HKCU\\Software\\Empty"});

    Result r = Regtool({"query", "HKCU\\Software\\App"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\n"
                     "HKEY_CURRENT_USER\\Software\\App\n"
                     "    (Default)    REG_SZ    top\n"
                     "    Count    REG_DWORD    0x3\n"
                     "    name    REG_SZ    x\n"
                     "\n"
                     "HKEY_CURRENT_USER\\Software\\App\\Alpha\n"
                     "HKEY_CURRENT_USER\\Software\\App\\beta\n");

    // A key with neither values nor subkeys prints only its name between blank lines.
    r = Regtool({"query", "HKCU\\Software\\Empty"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\Empty\n\n");
}

TEST_F(RegtoolTest, query_of_an_unset_default_value_says_it_is_not_set)
{
    ExpectDone({"add", "HKCU\\Software\\App", "/v", "other", "/d", "x"});
    const Result r = Regtool({"query", "HKCU\\Software\\App", "/ve"});
    EXPECT_EQ(r.code, 0);
    // An unset default value still succeeds and prints "(value not set)" instead of the not-found
    // error.
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\App\n    (Default)    REG_SZ    (value not set)\n\n");
}

TEST_F(RegtoolTest, recursive_query_prints_every_key_with_its_values)
{
    ExpectDone({"add", "HKLM\\SOFTWARE\\Tree", "/v", "top", "/t", "REG_DWORD", "/d", "1"});
    ExpectDone({"add", "HKLM\\SOFTWARE\\Tree\\b\\inner", "/v", "leaf", "/d", "z"});
    ExpectDone({"add", "HKLM\\SOFTWARE\\Tree\\A", "/v", "top", "/d", "second"});

    // With /s every key prints its values and a blank line, even b, which has none. Children come
    // after their parent in case-insensitive order.
    const Result r = Regtool({"query", "HKLM\\SOFTWARE\\Tree", "/s"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\n"
                     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\n"
                     "    top    REG_DWORD    0x1\n"
                     "\n"
                     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\A\n"
                     "    top    REG_SZ    second\n"
                     "\n"
                     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\b\n"
                     "\n"
                     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\b\\inner\n"
                     "    leaf    REG_SZ    z\n"
                     "\n");

    // /v with /s prints only the keys holding that value, so b and inner are skipped and the count
    // is 2.
    const Result search = Regtool({"query", "HKLM\\SOFTWARE\\Tree", "/v", "top", "/s"});
    EXPECT_EQ(search.code, 0);
    EXPECT_EQ(search.out, "\n"
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\n"
                          "    top    REG_DWORD    0x1\n"
                          "\n"
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tree\\A\n"
                          "    top    REG_SZ    second\n"
                          "\n"
                          "End of search: 2 match(es) found.\n");
}

// ------------------------------------------------------------- errors

struct Failure {
    // Label for SCOPED_TRACE; out and err are the exact texts expected on stdout and stderr.
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

// Every case must exit with code 1 and match both streams exactly.
void ExpectFailures(const std::vector<Failure>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Regtool(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(RegtoolTest, missing_keys_and_values_are_errors)
{
    ExpectDone({"add", "HKCU\\Software\\App", "/v", "there", "/d", "x"});
    // The search with no match is the odd one: stderr stays empty and stdout carries the search
    // summary, yet the exit code is still 1.
    ExpectFailures({
        {"query of a missing key", {"query", "HKCU\\Software\\Nope"}, "", kNotFound},
        {"query of a missing value", {"query", "HKCU\\Software\\App", "/v", "nope"}, "", kNotFound},
        {"search with no match", {"query", "HKCU\\Software", "/v", "nope", "/s"},
         "\nEnd of search: 0 match(es) found.\n", ""},
        {"delete of a missing key", {"delete", "HKCU\\Software\\Nope", "/f"}, "", kNotFound},
        {"delete of a missing value", {"delete", "HKCU\\Software\\App", "/v", "nope", "/f"}, "",
         kNotFound},
        {"delete of an unset default", {"delete", "HKCU\\Software\\App", "/ve", "/f"}, "",
         kNotFound},
        {"delete of values of a missing key", {"delete", "HKCU\\Software\\Nope", "/va", "/f"}, "",
         kNotFound},
    });
    Key k;
    // A failed query or delete of the missing key must not have created it.
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software\\Nope", kKeyRead, k), kFileNotFound);
}

TEST_F(RegtoolTest, invalid_syntax_exits_one_and_changes_nothing)
{
    // With an empty operation there is no extra space, giving "REGTOOL /?" as printed for a
    // missing or unknown operation.
    auto syntax = [](const char* op) {
        return std::string("ERROR: Invalid syntax.\nType \"REGTOOL") + (op[0] ? " " : "") + op +
               " /?\" for usage.\n";
    };
    auto badKey = [](const char* op) {
        return std::string("ERROR: Invalid key name.\nType \"REGTOOL ") + op + " /?\" for usage.\n";
    };
    const std::string key = "HKCU\\Software\\Bad";
    // Keep exists before the failures so the last check can show that none of them removed
    // anything.
    ExpectDone({"add", "HKCU\\Keep"});
    // REG_QWORD is a known type name but not one add writes; 4294967296 is one more than the
    // largest DWORD. Bad hive names and whole-hive deletes report an invalid key name instead of
    // invalid syntax.
    ExpectFailures({
        {"no arguments", {}, "", syntax("")},
        {"unknown operation", {"copy", key}, "", syntax("")},
        {"query without a key", {"query"}, "", syntax("QUERY")},
        {"option before the key", {"query", "/s", key}, "", syntax("QUERY")},
        {"/v without a name", {"query", key, "/v"}, "", syntax("QUERY")},
        {"/v and /ve together", {"query", key, "/v", "x", "/ve"}, "", syntax("QUERY")},
        {"option given twice", {"query", key, "/s", "/s"}, "", syntax("QUERY")},
        {"unknown option", {"query", key, "/x"}, "", syntax("QUERY")},
        {"add option on query", {"query", key, "/f"}, "", syntax("QUERY")},
        {"unknown type", {"add", key, "/v", "x", "/t", "REG_TEXT", "/d", "1"}, "", syntax("ADD")},
        {"type add cannot write", {"add", key, "/v", "x", "/t", "REG_QWORD", "/d", "1"}, "",
         syntax("ADD")},
        {"dword not a number", {"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "12a"}, "",
         syntax("ADD")},
        {"dword negative", {"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "-1"}, "",
         syntax("ADD")},
        {"dword too large", {"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "",
         syntax("ADD")},
        {"dword hex too large", {"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "0x100000000"},
         "", syntax("ADD")},
        {"dword bare 0x", {"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "0x"}, "",
         syntax("ADD")},
        {"binary not hex", {"add", key, "/v", "x", "/t", "REG_BINARY", "/d", "0G"}, "",
         syntax("ADD")},
        {"multi sz with an empty string inside",
         {"add", key, "/v", "x", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"}, "", syntax("ADD")},
        {"delete /v with /va", {"delete", key, "/v", "x", "/va"}, "", syntax("DELETE")},
        {"unknown hive", {"query", "HKXX\\Software"}, "", badKey("QUERY")},
        {"delete of a whole hive", {"delete", "HKCU", "/f"}, "", badKey("DELETE")},
    });
    Key k;
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software\\Bad", kKeyRead, k), kFileNotFound);
    // No failing add created Software\Bad, and Keep survived every case.
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Keep", kKeyRead, k), kSuccess);
}

TEST_F(RegtoolTest, access_denied_is_reported)
{
    ExpectDone({"add", "HKLM\\SOFTWARE\\Locked", "/v", "x", "/d", "1"});
    // The key is marked as refusing access only after it has been written, so each of the three
    // commands below meets the denial.
    ASSERT_EQ(SetAccessDenied(Hive::LocalMachine, "SOFTWARE\\Locked", true), kSuccess);
    ExpectFailures({
        {"query", {"query", "HKLM\\SOFTWARE\\Locked"}, "", "ERROR: Access is denied.\n"},
        {"add", {"add", "HKLM\\SOFTWARE\\Locked", "/v", "y", "/d", "2", "/f"}, "",
         "ERROR: Access is denied.\n"},
        {"delete", {"delete", "HKLM\\SOFTWARE\\Locked", "/f"}, "", "ERROR: Access is denied.\n"},
    });
    // A search below a refusing key stops with the same error.
    const Result r = Regtool({"query", "HKLM\\SOFTWARE", "/s"});
    // The search reaches Locked while walking below SOFTWARE and exits 1 with that key's error.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ERROR: Access is denied.\n");
}

// ------------------------------------------------------------- delete

TEST_F(RegtoolTest, delete_with_force_removes_value_values_or_whole_key)
{
    ExpectDone({"add", "HKCU\\Software\\Del", "/v", "a", "/d", "1"});
    ExpectDone({"add", "HKCU\\Software\\Del", "/v", "b", "/d", "2"});
    ExpectDone({"add", "HKCU\\Software\\Del", "/ve", "/d", "3"});
    ExpectDone({"add", "HKCU\\Software\\Del\\Sub\\Deeper", "/v", "c", "/d", "4"});

    // "A" deletes the value stored as "a", so value names match in any case.
    ExpectDone({"delete", "HKCU\\Software\\Del", "/v", "A", "/f"});
    Result r = Regtool({"query", "HKCU\\Software\\Del"});
    // The non-recursive listing shows Sub but not Deeper.
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\Del\n"
                     "    (Default)    REG_SZ    3\n"
                     "    b    REG_SZ    2\n\n"
                     "HKEY_CURRENT_USER\\Software\\Del\\Sub\n");

    ExpectDone({"delete", "HKCU\\Software\\Del", "/ve", "/f"});
    // a is added again, so /va below removes more than one value.
    ExpectDone({"add", "HKCU\\Software\\Del", "/v", "a", "/d", "1"});
    ExpectDone({"delete", "HKCU\\Software\\Del", "/va", "/f"});
    r = Regtool({"query", "HKCU\\Software\\Del"});
    // /va clears the values but keeps the key and its subkey.
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\Del\n\nHKEY_CURRENT_USER\\Software\\Del\\Sub\n");

    // A key delete removes the whole subtree; Deeper is gone and the parent Software stays.
    ExpectDone({"delete", "HKCU\\Software\\Del", "/f"});
    r = Regtool({"query", "HKCU\\Software\\Del\\Sub\\Deeper"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kNotFound);
    Key k;
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software\\Del", kKeyRead, k), kFileNotFound);
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software", kKeyRead, k), kSuccess);
}

// input is fed to regtool's stdin; removed says whether the answer should lead to deletion.
struct Answer {
    const char* what;
    std::string input;
    bool removed;
};

TEST_F(RegtoolTest, delete_without_force_asks_first)
{
    const Answer answers[] = {
        {"yes", "y\n", true},
        {"no", "n\n", false},
        {"nonsense then no", "maybe\nNO\n", false},
        {"end of input", "", false},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.what);
        // /f avoids a prompt when an earlier "no" round left the value in place.
        ExpectDone({"add", "HKCU\\Software\\Ask\\Sub", "/v", "v", "/d", "1", "/f"});

        const std::string question = "Delete the registry value v (Yes/No)? ";
        Result r = Regtool({"delete", "HKCU\\Software\\Ask\\Sub", "/v", "v"}, a.input);
        EXPECT_EQ(r.code, 0);
        // "maybe" is not an answer, so the question is printed twice; every other input asks once,
        // including empty input, where end of input counts as no.
        const size_t asked = a.input.rfind("maybe", 0) == 0 ? 2 : 1;
        std::string questions;
        for (size_t i = 0; i < asked; ++i)
            questions += question;
        EXPECT_EQ(r.out, questions + (a.removed ? kDone : kCancelled));
        Key k;
        ASSERT_EQ(Key::Open(Hive::CurrentUser, "Software\\Ask\\Sub", kKeyRead, k), kSuccess);
        // Passing null pointers to QueryValue only tests whether the value exists.
        EXPECT_EQ(k.QueryValue("v", nullptr, nullptr, nullptr), a.removed ? kFileNotFound : kSuccess);

        // The key is typed in lower case to show that the question repeats it as typed, not in its
        // display form.
        r = Regtool({"delete", "hkcu\\Software\\Ask"}, a.input);
        EXPECT_EQ(r.code, 0);
        questions.clear();
        for (size_t i = 0; i < asked; ++i)
            questions += "Permanently delete the registry key hkcu\\Software\\Ask (Yes/No)? ";
        EXPECT_EQ(r.out, questions + (a.removed ? kDone : kCancelled));
        // After "yes" the key is removed together with its subkey Sub.
        EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software\\Ask\\Sub", kKeyRead, k),
                  a.removed ? kFileNotFound : kSuccess);
    }
}

// ------------------------------------------------------------- key names

TEST_F(RegtoolTest, keys_match_in_any_case_and_short_hives_match_long_ones)
{
    ExpectDone({"add", "HKLM\\SOFTWARE\\Maker\\Product", "/v", "Version", "/d", "1.2"});
    // A long hive name in lower case reaches the key created through HKLM as Maker.
    ExpectDone({"add", "hkey_local_machine\\software\\MAKER", "/v", "Site", "/d", "here"});

    // The key is shown as typed, with the hive spelled out; subkeys as stored.
    Result r = Regtool({"query", "hkey_local_machine\\software\\maker"});
    EXPECT_EQ(r.code, 0);
    // The queried key is shown with the typed path, while the subkey Product keeps its stored
    // spelling.
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\software\\maker\n"
                     "    Site    REG_SZ    here\n\n"
                     "HKEY_LOCAL_MACHINE\\software\\maker\\Product\n");

    // The operation and options are upper case, and the trailing backslash is dropped from the
    // display.
    r = Regtool({"QUERY", "hklm\\SOFTWARE\\MAKER\\PRODUCT\\", "/V", "version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\MAKER\\PRODUCT\n"
                     "    version    REG_SZ    1.2\n\n");

    // HKLM is already covered above; the others are written by short name and read back by long
    // name with a lower-case k.
    const std::pair<const char*, const char*> hives[] = {
        {"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKU", "HKEY_USERS"},
        {"HKCC", "HKEY_CURRENT_CONFIG"}};
    for (const auto& [shortName, longName] : hives) {
        SCOPED_TRACE(shortName);
        ExpectDone({"add", std::string(shortName) + "\\K", "/v", "v", "/d", shortName});
        r = Regtool({"query", std::string(longName) + "\\k", "/v", "v"});
        EXPECT_EQ(r.out, "\n" + std::string(longName) + "\\k\n    v    REG_SZ    " + shortName + "\n\n");
    }
    Key k;
    // The key written through HKU is the library's Hive::Users key.
    EXPECT_EQ(Key::Open(Hive::Users, "K", kKeyRead, k), kSuccess);
}

TEST_F(RegtoolTest, wow6432node_reads_back_from_software)
{
    ExpectDone({"add", "HKLM\\SOFTWARE\\Wow6432Node\\Maker", "/v", "Path", "/d", "/opt/maker"});
    // The value written under Wow6432Node is read back through the plain SOFTWARE path.
    const Result r = Regtool({"query", "HKLM\\SOFTWARE\\Maker", "/v", "Path"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\n    Path    REG_SZ    /opt/maker\n\n");
}

// ------------------------------------------------------------- overwriting

TEST_F(RegtoolTest, add_over_an_existing_value)
{
    const std::string key = "HKCU\\Software\\Over";
    ExpectDone({"add", key, "/v", "v", "/d", "first"});

    // With /f it is replaced, type and all, without a question.
    ExpectDone({"add", key, "/v", "V", "/t", "REG_DWORD", "/d", "7", "/f"});
    // V and v name the same value, and the /f add replaced its REG_SZ data with a DWORD.
    Result r = Regtool({"query", key, "/v", "v"});
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\Over\n    v    REG_DWORD    0x7\n\n");

    // Without /f the user is asked.
    r = Regtool({"add", key, "/v", "v", "/d", "kept?"}, "n\n");
    EXPECT_EQ(r.code, 0);
    // The question is followed directly by the cancel line because the prompt is printed with a
    // space and no newline.
    EXPECT_EQ(r.out, "Value v exists, overwrite(Yes/No)? " + kCancelled);
    Key k;
    ASSERT_EQ(Key::Open(Hive::CurrentUser, "Software\\Over", kKeyRead, k), kSuccess);
    uint32_t dword = 0;
    EXPECT_EQ(k.GetDword("v", dword), kSuccess);
    // The refused add left the earlier DWORD 7 untouched.
    EXPECT_EQ(dword, 7u);

    r = Regtool({"add", key, "/v", "v", "/d", "second"}, "y\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Value v exists, overwrite(Yes/No)? " + kDone);
    std::string text;
    // The handle opened before this add still reads the new string.
    EXPECT_EQ(k.GetString("v", text), kSuccess);
    EXPECT_EQ(text, "second");

    // A value that does not exist yet needs no question.
    ExpectDone({"add", key, "/v", "new", "/d", "x"});
}

// ------------------------------------------------------------- export and import

TEST_F(RegtoolTest, export_asks_before_overwriting_and_import_reads_it_back)
{
    {
        // The handle goes out of scope before regtool runs.
        Key key;
        ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\T\\S", kKeyAllAccess, key), kSuccess);
        ASSERT_EQ(key.SetDword("N", 7), kSuccess);
    }
    const std::string file = root.Dir() + "/t.reg";
    // The first export writes a new file, so nothing is asked.
    ExpectDone({"export", "HKLM\\SOFTWARE\\T", file});

    { std::ofstream(file, std::ios::trunc) << "keep"; }
    // The file now exists, so regtool asks; "n" must leave its contents as they were.
    Result r = Regtool({"export", "HKLM\\SOFTWARE\\T", file}, "n\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "File " + file + " already exists. Overwrite (Yes/No)? " + kCancelled);
    {
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    }
    r = Regtool({"export", "HKLM\\SOFTWARE\\T", file}, "y\n");
    EXPECT_EQ(r.out, "File " + file + " already exists. Overwrite (Yes/No)? " + kDone);
    // With /y an existing file is overwritten without a question.
    ExpectDone({"export", "HKLM\\SOFTWARE\\T", file, "/y"});

    Key parent;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE", kKeyAllAccess, parent), kSuccess);
    // The tree is removed so that the import below must recreate both T and S.
    ASSERT_EQ(parent.DeleteTree("T"), kSuccess);
    ExpectDone({"import", file});
    Key key;
    uint32_t n = 0;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\T\\S", kKeyRead, key), kSuccess);
    EXPECT_EQ(key.GetDword("N", n), kSuccess);
    EXPECT_EQ(n, 7u);

    // A missing file fails at open, before anything is parsed.
    r = Regtool({"import", root.Dir() + "/none.reg"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ERROR: Error opening the file. There may be a disk or file system error.\n");
    { std::ofstream(file, std::ios::trunc) << "not a registry file"; }
    r = Regtool({"import", file});
    EXPECT_EQ(r.code, 1);
    // Only the first line is fixed; rfind with position 0 checks for that prefix, because the
    // importer's own error text follows it.
    EXPECT_EQ(r.err.rfind("ERROR: Error accessing the registry.\n", 0), 0u) << r.err;
    // The export fails on the missing key before the file is touched.
    r = Regtool({"export", "HKLM\\SOFTWARE\\None", file, "/y"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kNotFound);
}

} // namespace
