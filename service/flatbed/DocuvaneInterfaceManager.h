// The flatbed bridge manager: the service thread that keeps one bridge
// process (DocuvaneInterface /pipe) running, talks to it over the flatbed
// pipe and turns its events into reader messages, the device count and the
// flatbed's device-information entry.
//
// Per round: the bridge is started from its path with an argument vector; 2 s
// later the pipe is opened, up to 20 times 1 s apart, and taken only when the
// process serving it is that bridge. The connection then runs in 25 ms rounds
// (host-ready changes as ENABLE or DISABLE, keep-alive pings, reads of up to
// 256 bytes through the frame parser) until the keep-alive deadline passes,
// the pipe goes or the service stops. Then CLOSE is written, the pipe closed,
// the flatbed detached, and the bridge given 11 x 100 ms to end before it is
// terminated. Rounds repeat without limit until the service stops.
#pragma once

#include "ByteText.h"
#include "FlatbedDeviceInfo.h"
#include "FlatbedFrameParser.h"
#include "FlatbedKeepAlive.h"

#include "pipe/NamedPipe.h"
#include "process/Process.h"

#include <cstdint>
#include <string>

class ManagerHost;

class DocuvaneInterfaceManager {
public:
    // The bridge's image name, also the device path of its store entry.
    static constexpr const char* kBridgeImageName = "DocuvaneInterface.exe";

    // The waits of the manager; tests shorten them.
    struct Timings {
        uint32_t startMs = 1000;          // before the first round
        uint32_t afterTerminateMs = 200;  // after a bridge was ended by force
        uint32_t spawnFailedMs = 2000;    // after the bridge would not start
        uint32_t firstConnectMs = 2000;   // from the start to the first attempt
        uint32_t connectRetryMs = 1000;   // between two attempts
        int connectAttempts = 20;
        uint32_t roundMs = 25;            // one round of the connection loop
        uint32_t readyChangeMs = 50;      // after ENABLE or DISABLE went
        uint32_t disconnectedMs = 1000;   // after the pipe went away
        uint32_t closeSentMs = 500;       // after CLOSE went
        int exitChecks = 11;              // checks of the bridge's exit ...
        uint32_t exitCheckMs = 100;       // ... this far apart
    };

    DocuvaneInterfaceManager(ManagerHost& host, std::string bridgePath);
    DocuvaneInterfaceManager(ManagerHost& host, std::string bridgePath, const Timings& timings);
    ~DocuvaneInterfaceManager();
    DocuvaneInterfaceManager(const DocuvaneInterfaceManager&) = delete;
    DocuvaneInterfaceManager& operator=(const DocuvaneInterfaceManager&) = delete;

    // The thread's body: runs until the service's stop flag is set. 0 when
    // no bridge path was given, else 1.
    int Run();

    // One whole frame from the bridge.
    void HandleFrame(int32_t kind, const ByteText& body);

    bool Attached() const { return m_attached; }
    int Slot() const { return m_slot; }

private:
    bool Stopping() const;
    // Sleeps up to ms in short slices; false once the service stops.
    bool Pause(uint32_t ms) const;
    void TerminateStaleBridge();
    bool StartBridge();
    bool ConnectPipe();
    void ConnectionLoop();
    void CloseConnection();
    void EndBridge();
    bool WriteFrame(int32_t kind);
    void Feed(const uint8_t* bytes, size_t count);
    void Attach(const ByteText& body);
    void Detach();
    void Shutdown();

    ManagerHost& m_host;
    std::string m_bridgePath;
    Timings m_timings;

    platform::process::Process m_bridge;
    platform::NamedPipe m_pipe;
    FlatbedFrameParser m_parser;
    FlatbedKeepAlive m_keepAlive;

    bool m_attached = false;
    int m_slot = -1;
    FlatbedDeviceInfo m_device;
};
