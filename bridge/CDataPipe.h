// The bridge's pipe server: two client slots on the flatbed pipe, a
// connection thread that accepts and drops clients and enforces the closing
// rules, and two workers: ClientFlatbedReadThread carries the engine's
// messages to the clients (at most one message framed and 128 bytes written
// per client per 30 ms pass), ClientFlatbedWriteThread carries the clients'
// commands to the engine binding. Each worker renews a 3000 ms watchdog that
// the connection thread checks.
//
// Closing rules: no client within 10 s of the connection thread's start, or
// 1 s after the last pass in which a client was connected, sets the close
// flag; so does the service's CLOSE frame.
//
// A thread that does not end within about 1100 ms of being asked cannot be
// ended by force here: the bridge logs it and leaves the process (the service
// starts a new bridge).
#pragma once

#include "CFlatbed.h"
#include "CLogFile.h"
#include "FlatbedCommandAssembler.h"
#include "FlatbedMessage.h"
#include "FlatbedOutBuffer.h"
#include "FlatbedPipeFrame.h"
#include "pipe/NamedPipe.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDataPipe {
public:
    static constexpr int kSlots = 2;
    static constexpr size_t kReadBufferSize = 1024;
    static constexpr size_t kMaxWritePerPass = 128;
    static constexpr uint32_t kPassMs = 30;
    static constexpr uint32_t kWatchdogMs = 3000;
    static constexpr uint32_t kNoClientAtStartMs = 10000;
    static constexpr uint32_t kNoClientMs = 1000;
    static constexpr int kMaxBytesPerCall = 102;
    // The most the inbound byte queue holds: one frame of the longest body
    // either side accepts. A client that sends more than the bridge parses is
    // dropped, with a log line.
    static constexpr size_t kMaxInboundBytes = kFlatbedMaxBody + kFlatbedFrameOverhead;
    // The exit code when a thread would not end.
    static constexpr int kStuckThreadExitCode = 3;
    static constexpr const char* kLogKey =
        "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings\\Flatbed";

    CDataPipe();
    ~CDataPipe();
    CDataPipe(const CDataPipe&) = delete;
    CDataPipe& operator=(const CDataPipe&) = delete;

    bool CreatePipe(std::string& pipeName);
    void ClosePipe();

    void ProcessClientWrite(int slot);
    bool ReadClientByte(int slot, uint8_t& byte);

    // False when the message's body is longer than the pipe's frame bound.
    static bool AppendFrame(FlatbedOutBuffer& out, const FlatbedMessage* message);
    static void DropSentBytes(FlatbedOutBuffer& out, uint32_t count);

    bool IsClosing() const { return m_close.load() != 0; }
    bool IsConnectionThreadRunning() const { return m_connection.running.load(); }
    CFlatbed& Flatbed() { return m_flatbed; }
    CLogFile& Log() { return m_log; }

private:
    struct ClientSlot {
        std::mutex lock; // the slot's pipe reads and writes, its out buffer, its disconnection
        platform::NamedPipe pipe;
        std::atomic<bool> connected {false};
        std::atomic<bool> drop {false}; // overran the inbound queue: the connection thread drops it
        std::vector<uint8_t> readBuffer;
        FlatbedOutBuffer out;
    };

    struct WorkerThread {
        std::thread thread;
        std::atomic<bool> running {false};
        std::atomic<bool> stop {false};
    };

    void ClientConnectionHandler();
    void ClientFlatbedReadThread();
    void ClientFlatbedWriteThread();
    void ConnectionPass(uint32_t& noClientDeadline);
    void ReadThreadPass();
    void Disconnect(int slot);
    void ActOnCommand(int32_t kind);
    void StartThread(WorkerThread& worker, void (CDataPipe::*body)());
    void StopThread(WorkerThread& worker, const char* name);
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Declared first, so it outlives the engine binding and its callbacks.
    CLogFile m_log;
    CFlatbed m_flatbed;

    platform::NamedPipeServer m_server;
    ClientSlot m_slots[kSlots];
    std::string m_pipeName;
    std::atomic<int32_t> m_close {0};
    std::atomic<uint32_t> m_readWatchdog {0};
    std::atomic<uint32_t> m_writeWatchdog {0};

    WorkerThread m_connection;
    WorkerThread m_read;
    WorkerThread m_write;
    std::mutex m_workersLock; // starting and joining the two workers

    // Both the connection thread and the write thread assemble frames.
    std::mutex m_assemblerLock;
    FlatbedCommandAssembler m_assembler;

    std::mutex m_inboundLock;
    std::deque<uint8_t> m_inbound; // bytes read from the clients, oldest first
    std::atomic<bool> m_inboundDropped {false}; // the queue was emptied: the assembler starts afresh
};
