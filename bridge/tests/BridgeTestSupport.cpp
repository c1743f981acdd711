/*
 * Implements the bridge's test fixtures. BridgeRoot builds a temporary program directory, points
 * CFlatbed's module directory at it, and writes settings through the registry layer. Bridge spawns
 * the bridge program from that directory and reaps it. ServiceClient connects to the flatbed pipe,
 * sends bare frames and parses the replies into frames. A test usually prepares the root, starts a
 * Bridge, then connects a client; Connect waits up to its timeout for the pipe.
 */
#include "BridgeTestSupport.h"

#include "CFlatbed.h"
#include "FlatbedPipeFrame.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace bridgetest {

namespace {

// A failed ASSERT here returns only from this helper. The test goes on, with the failure recorded.
void SetDword(const char* key, const std::string& name, uint32_t value)
{
    reg::Key k;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, key, reg::kKeyAllAccess, k), reg::kSuccess);
    ASSERT_EQ(k.SetDword(name, value), reg::kSuccess);
}

} // namespace

// m_program is built from m_root, which works because m_root is declared first.
BridgeRoot::BridgeRoot(bool withEngine) : m_program(m_root.Dir() + "/prog")
{
    fs::create_directories(m_program);
    if (withEngine)
        Link("libDocuvaneTestEngine.so", CFlatbed::kEngineLibrary);
    // The in-process binding now looks in prog; the destructor sets the directory back to empty.
    CFlatbed::SetModuleDirectory(m_program);
}

BridgeRoot::~BridgeRoot()
{
    // The fake is never unloaded, so its state outlives this root. It is reset here only if it was
    // bound.
    if (m_fakeLoaded)
        m_fake.Reset();
    CFlatbed::SetModuleDirectory("");
}

void BridgeRoot::Link(const std::string& buildName, const std::string& name) const
{
    // create_symlink throws if `name` already exists in the program directory. copy_file below
    // does the same.
    fs::create_symlink(fs::path(platform::testing::BinDirectory()) / buildName, fs::path(m_program) / name);
}

void BridgeRoot::CopyProgram(const std::string& name) const
{
    fs::copy_file(fs::path(platform::testing::BinDirectory()) / name, fs::path(m_program) / name);
}

void BridgeRoot::PrepareProgram() const
{
    CopyProgram("DocuvaneInterface");
    Link("libplatform.so", "libplatform.so");
    Link("libDocuvaneInterfaceDlg.so", "libDocuvaneInterfaceDlg.so");
    EnableLog();
}

FakeEngine& BridgeRoot::Fake()
{
    if (!m_fakeLoaded) {
        const std::string path = platform::testing::BinDirectory() + "/libDocuvaneTestEngine.so";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // On failure the controls stay null and m_fakeLoaded stays false, so the next call tries
        // again.
        if (module == nullptr) {
            ADD_FAILURE() << "fake engine: " << dlerror();
            return m_fake;
        }
// Each control is dlsym's result cast to its field's type. A missing symbol leaves that field
// null.
#define BIND(field, name) m_fake.field = reinterpret_cast<decltype(m_fake.field)>(dlsym(module, name))
        BIND(Reset, "FakeEngine_Reset");
        BIND(SetCameraReady, "FakeEngine_SetCameraReady");
        BIND(SetChipPresent, "FakeEngine_SetChipPresent");
        BIND(SetStartReadResult, "FakeEngine_SetStartReadResult");
        BIND(SetBarcodeStatus, "FakeEngine_SetBarcodeStatus");
        BIND(Value, "FakeEngine_Value");
        BIND(FireMrz, "FakeEngine_FireMrz");
        BIND(FireBarcode, "FakeEngine_FireBarcode");
        BIND(FireRfid, "FakeEngine_FireRfid");
        BIND(FireBadDecode, "FakeEngine_FireBadDecode");
#undef BIND
        m_fakeLoaded = true;
        // Each root's first use of the fake starts from its reset state.
        m_fake.Reset();
    }
    return m_fake;
}

void BridgeRoot::SetFlatbed(const std::string& name, uint32_t value) const
{
    SetDword(CFlatbed::kFlatbedKey, name, value);
}

void BridgeRoot::SetEngineKey(const std::string& name, uint32_t value) const
{
    SetDword(CFlatbed::kEngineKey, name, value);
}

void BridgeRoot::EnableLog() const
{
    SetFlatbed("Log Enabled", 1);
    reg::Key k;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, CFlatbed::kFlatbedKey, reg::kKeyAllAccess, k),
              reg::kSuccess);
    // The trailing slash matters: ReadLog builds <root>/log/<baseName>.LOG from the same
    // directory.
    ASSERT_EQ(k.SetString("Log Directory", Dir() + "/log/"), reg::kSuccess);
}

std::string BridgeRoot::ReadLog(const std::string& baseName) const
{
    // If the log does not exist, the result is an empty string.
    std::ifstream in(Dir() + "/log/" + baseName + ".LOG", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bridge::Bridge(const BridgeRoot& root, std::vector<std::string> args, const char* session)
{
    const std::string path = root.ProgramDir() + "/DocuvaneInterface";
    // argStore and envStore own the strings, so the char* arrays stay valid through posix_spawn.
    std::vector<std::string> argStore {path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    // The child gets the test's own environment, plus the fake's session variable when one is
    // given.
    for (char** e = environ; *e != nullptr; ++e)
        envStore.emplace_back(*e);
    if (session != nullptr)
        envStore.emplace_back(std::string("DOCUVANE_FAKE_SESSION=") + session);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // If the spawn fails, m_pid is -1, so Started() is false and the destructor kills nothing.
    if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
}

Bridge::~Bridge()
{
    if (m_pid > 0) {
        // SIGKILL, then waitpid to reap, so no zombie outlives the test.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool Bridge::Signal(int signal) const
{
    return m_pid > 0 && kill(m_pid, signal) == 0;
}

int Bridge::WaitExit(uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 20 ms with WNOHANG. When there is no pid, because it was never started or
    // already reaped, this returns -1000 at once.
    while (m_pid > 0) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            // For example, a normal exit(0) gives 0, and a death by SIGKILL gives -2000.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1000;
}

bool ServiceClient::Connect(uint32_t timeoutMs)
{
    return platform::NamedPipe::Connect(kFlatbedPipeName, timeoutMs, m_pipe) == platform::kPipeOk;
}

bool ServiceClient::Send(int32_t kind)
{
    return SendBytes(EncodeFlatbedFrame(kind));
}

bool ServiceClient::SendBytes(const std::vector<uint8_t>& bytes)
{
    return m_pipe.Write(bytes.data(), bytes.size(), 1000) == platform::kPipeOk;
}

bool ServiceClient::ReadUntil(const std::function<bool(const std::vector<FlatbedFrame>&)>& done,
                              uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buf[256];
    while (!done(m_frames)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        size_t got = 0;
        // Each read waits at most 50 ms, so the deadline is checked often.
        const auto st = m_pipe.Read(buf, sizeof buf, got, static_cast<uint32_t>(std::min<long>(left, 50)));
        // When the pipe breaks, the answer rests on the frames gathered so far.
        if (st == platform::kPipeBroken || st == platform::kPipeInvalidHandle)
            return done(m_frames);
        for (size_t i = 0; i < got; ++i) {
            // The parser is fed one byte at a time. Any result other than Frame or Pending counts
            // as a bad frame.
            switch (m_parser.Push(buf[i])) {
            case FlatbedFrameParser::Result::Frame: m_frames.push_back(m_parser.TakeFrame()); break;
            case FlatbedFrameParser::Result::Pending: break;
            default: ++m_bad; break;
            }
        }
    }
    return true;
}

bool ServiceClient::WaitFor(int32_t kind, uint32_t timeoutMs)
{
    return ReadUntil(
        [kind](const std::vector<FlatbedFrame>& frames) {
            for (const auto& f : frames)
                if (f.kind == kind)
                    return true;
            return false;
        },
        timeoutMs);
}

std::vector<int32_t> ServiceClient::Kinds() const
{
    std::vector<int32_t> kinds;
    for (const auto& f : m_frames)
        kinds.push_back(f.kind);
    return kinds;
}

bool WaitUntil(const std::function<bool()>& condition, uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // The condition is checked first, so one that is already true returns at once, even with a
        // zero timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace bridgetest
