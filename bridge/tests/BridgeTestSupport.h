// Shared pieces of the bridge's tests: a program directory with the fake
// engine in place of the engine, the fake's controls, settings, the log, and
// a pipe client that speaks the service's side.
#pragma once

#include "FakeEngineControl.h"
#include "FlatbedFrameParser.h"
#include "TempRoot.h"
#include "pipe/NamedPipe.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bridgetest {

constexpr uint32_t kWaitMs = 15000; // bounds of waits, never expectations of speed

// The fake's controls, bound from the loaded fake.
struct FakeEngine {
    decltype(&FakeEngine_Reset) Reset = nullptr;
    decltype(&FakeEngine_SetCameraReady) SetCameraReady = nullptr;
    decltype(&FakeEngine_SetChipPresent) SetChipPresent = nullptr;
    decltype(&FakeEngine_SetStartReadResult) SetStartReadResult = nullptr;
    decltype(&FakeEngine_SetBarcodeStatus) SetBarcodeStatus = nullptr;
    decltype(&FakeEngine_Value) Value = nullptr;
    decltype(&FakeEngine_FireMrz) FireMrz = nullptr;
    decltype(&FakeEngine_FireBarcode) FireBarcode = nullptr;
    decltype(&FakeEngine_FireRfid) FireRfid = nullptr;
    decltype(&FakeEngine_FireBadDecode) FireBadDecode = nullptr;
};

// A fresh machine root with a program directory <root>/prog in which the fake
// engine stands as the engine library; the binding looks there.
class BridgeRoot {
public:
    explicit BridgeRoot(bool withEngine = true);
    ~BridgeRoot();

    const std::string& Dir() const { return m_root.Dir(); }
    const std::string& ProgramDir() const { return m_program; }
    // Links a file of the build's program directory into ours under `name`.
    void Link(const std::string& buildName, const std::string& name) const;
    // Copies a program of the build's program directory into ours.
    void CopyProgram(const std::string& name) const;
    // The bridge program, the libraries it loads from its directory, and the
    // log switched on.
    void PrepareProgram() const;

    // The fake, loaded here (the binding then finds the same module).
    FakeEngine& Fake();

    void SetFlatbed(const std::string& name, uint32_t value) const;
    void SetEngineKey(const std::string& name, uint32_t value) const;
    // Switches the Flatbed log on, into <root>/log/.
    void EnableLog() const;
    // The log <root>/log/<baseName>.LOG.
    std::string ReadLog(const std::string& baseName = "Flatbed") const;

private:
    platform::testing::TempRoot m_root;
    std::string m_program;
    FakeEngine m_fake;
    bool m_fakeLoaded = false;
};

// One run of the bridge program from the root's program directory; killed by
// pid if still running at the end.
class Bridge {
public:
    // `session`: DOCUVANE_FAKE_SESSION for the fake engine; none when null.
    Bridge(const BridgeRoot& root, std::vector<std::string> args, const char* session = "1");
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Signal(int signal) const;
    // The exit code, -2000 after a signal, or -1000 when it has not ended
    // within timeoutMs.
    int WaitExit(uint32_t timeoutMs);

private:
    pid_t m_pid = -1;
};

// The service's end of the flatbed pipe.
class ServiceClient {
public:
    // Connects, waiting up to timeoutMs for the pipe to appear.
    bool Connect(uint32_t timeoutMs);
    bool Send(int32_t kind);
    bool SendBytes(const std::vector<uint8_t>& bytes);
    // Reads frames until `done` says so or timeoutMs passes; true when done.
    bool ReadUntil(const std::function<bool(const std::vector<FlatbedFrame>&)>& done,
                   uint32_t timeoutMs);
    // Reads until a frame of `kind` arrived.
    bool WaitFor(int32_t kind, uint32_t timeoutMs);
    const std::vector<FlatbedFrame>& Frames() const { return m_frames; }
    std::vector<int32_t> Kinds() const;
    size_t BadFrames() const { return m_bad; }
    void Close() { m_pipe.Close(); }

private:
    platform::NamedPipe m_pipe;
    FlatbedFrameParser m_parser;
    std::vector<FlatbedFrame> m_frames;
    size_t m_bad = 0;
};

// True when the log shows a client taken into either slot.
inline bool AClientConnected(const std::string& log)
{
    return log.find("CLIENT 0 Connected") != std::string::npos || log.find("CLIENT 1 Connected") != std::string::npos;
}

// Polls `condition` every 10 ms for up to timeoutMs (real time).
bool WaitUntil(const std::function<bool()>& condition, uint32_t timeoutMs);

} // namespace bridgetest
