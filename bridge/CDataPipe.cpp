/*
 * A bridge that serves the flatbed engine over a named pipe to a fixed number of client slots.
 * CreatePipe opens the server, starts the engine and starts a connection thread. That thread
 * starts a read thread and a write thread, accepts clients, and ends everything when a watchdog
 * stalls or no client stays connected. The read thread queues each engine message as a frame for
 * every connected slot and writes part of each slot's queue per pass. Client bytes go into one
 * shared inbound queue and are fed to one command assembler by both the connection thread and the
 * write thread. Slot fields are guarded by slot.lock, the queue by m_inboundLock and the assembler
 * by m_assemblerLock.
 */
#include "CDataPipe.h"

#include "Clock.h"
#include "FlatbedPipeFrame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

using platform::GetTickCount;
using platform::TickDeadline;
using platform::TickReached;

CDataPipe::CDataPipe()
{
    // Each slot gets a zeroed read buffer of kReadBufferSize bytes.
    for (auto& slot : m_slots)
        slot.readBuffer.assign(kReadBufferSize, 0);
    m_log.ReadSettings(kLogKey, "DocuvaneInterface", "Flatbed");
}

CDataPipe::~CDataPipe()
{
    // m_close is set before the threads are stopped.
    m_close.store(1);
    ClosePipe();
    m_log.WriteStamped(255, "CLogFile::Close - Log Finished\n");
}

void CDataPipe::LogLine(const char* format, ...)
{
    char text[CLogFile::kTextBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates text that is too long, and the truncated text is still logged. A
    // negative n means a formatting failure, and then nothing is written.
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n >= 0)
        m_log.WriteStamped(1, "%s", text);
}

// ------------------------------------------------------------- create/close

bool CDataPipe::CreatePipe(std::string& pipeName)
{
    LogLine("CDataPipe::CreatePipe - Starting\n");
    // Cleared first, so a caller sees an empty name whenever false is returned.
    pipeName.clear();
    if (m_server.IsOpen())
        ClosePipe();

    m_pipeName = kFlatbedPipeName;
    if (m_server.Create(m_pipeName) != platform::kPipeOk) {
        // Among others: another bridge serves the pipe already.
        ClosePipe();
        m_pipeName.clear();
        pipeName.clear();
        return false;
    }

    m_flatbed.Start(&m_log); // a failed engine start still serves the pipe

    // A finished connection thread is joined before a new one is assigned, because assigning to a
    // joinable std::thread terminates the program.
    if (!m_connection.running.load()) {
        if (m_connection.thread.joinable())
            m_connection.thread.join();
        StartThread(m_connection, &CDataPipe::ClientConnectionHandler);
    }
    pipeName = m_pipeName;
    LogLine("CDataPipe::CreatePipe - Finished");
    return true;
}

void CDataPipe::ClosePipe()
{
    LogLine("CDataPipe::ClosePipe - Starting");
    // All three stop flags are set first. The connection thread, once stopped, itself stops the
    // read and write threads.
    m_connection.stop.store(true);
    m_read.stop.store(true);
    m_write.stop.store(true);
    StopThread(m_connection, "ClientConnectionHandler");
    for (auto& slot : m_slots) {
        std::lock_guard<std::mutex> lock(slot.lock);
        slot.connected.store(false);
        slot.pipe.Close();
        slot.readBuffer.assign(kReadBufferSize, 0);
        slot.out.Clear();
    }
    m_server.Close();
    {
        // Taking m_workersLock here keeps the connection thread from starting new workers while
        // they are being stopped.
        std::lock_guard<std::mutex> lock(m_workersLock);
        StopThread(m_read, "ClientFlatbedReadThread");
        StopThread(m_write, "ClientFlatbedWriteThread");
    }
    {
        std::lock_guard<std::mutex> lock(m_inboundLock);
        m_inbound.clear();
    }
    LogLine("CDataPipe::ClosePipe - Finished");
}

// ------------------------------------------------------------------ threads

void CDataPipe::StartThread(WorkerThread& worker, void (CDataPipe::*body)())
{
    // The flags are set before the thread exists, so a StopThread right after this call still sees
    // it running. The lambda swallows exceptions and clears running on the way out, which is what
    // StopThread polls for.
    worker.stop.store(false);
    worker.running.store(true);
    worker.thread = std::thread([this, &worker, body] {
        try {
            (this->*body)();
        } catch (...) {
        }
        worker.running.store(false);
    });
}

void CDataPipe::StopThread(WorkerThread& worker, const char* name)
{
    // Waits 100 ms, then up to 100 times 10 ms more, about 1.1 s in all, for the body to return.
    if (worker.running.load()) {
        worker.stop.store(true);
        platform::SleepMs(100);
        for (int i = 0; i < 100 && worker.running.load(); ++i)
            platform::SleepMs(10);
        if (worker.running.load()) {
            // No thread can be ended by force safely: leave the process, and
            // the service starts a new bridge.
            LogLine("CDataPipe::StopThread - %s did not end - EXITING", name);
            _exit(kStuckThreadExitCode);
        }
    }
    // join is skipped when called on the calling thread's own worker, since std::thread throws on
    // a self-join.
    if (worker.thread.joinable() && worker.thread.get_id() != std::this_thread::get_id())
        worker.thread.join();
    // Both flags are reset so the worker can be started again.
    worker.stop.store(false);
    worker.running.store(false);
}

void CDataPipe::ClientConnectionHandler()
{
    LogLine("CDataPipe::ClientConnectionHandler - Starting");
    for (auto& slot : m_slots)
        slot.connected.store(false);
    {
        std::lock_guard<std::mutex> lock(m_workersLock);
        // Workers are started only if not already running, under m_workersLock, the same lock
        // ClosePipe holds while stopping them.
        if (!m_read.running.load()) {
            if (m_read.thread.joinable())
                m_read.thread.join();
            StartThread(m_read, &CDataPipe::ClientFlatbedReadThread);
        }
        if (!m_write.running.load()) {
            if (m_write.thread.joinable())
                m_write.thread.join();
            // Emptied before the thread starts, never by it: a client may
            // connect, and its bytes be queued, before the new thread runs.
            {
                std::lock_guard<std::mutex> queueLock(m_inboundLock);
                m_inbound.clear();
            }
            StartThread(m_write, &CDataPipe::ClientFlatbedWriteThread);
        }
    }

    // The first deadline uses kNoClientAtStartMs; after any connection it becomes kNoClientMs.
    uint32_t noClientDeadline = TickDeadline(GetTickCount(), kNoClientAtStartMs);
    try {
        while (!m_connection.stop.load())
            ConnectionPass(noClientDeadline);
    } catch (...) {
    }

    // The loop ends on a stop request, a stalled watchdog or a lack of clients. In each case the
    // workers are stopped, the connected pipes closed and the engine killed.
    m_read.stop.store(true);
    m_write.stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_workersLock);
        StopThread(m_read, "ClientFlatbedReadThread");
        StopThread(m_write, "ClientFlatbedWriteThread");
    }
    for (auto& slot : m_slots) {
        std::lock_guard<std::mutex> lock(slot.lock);
        if (slot.connected.load()) {
            slot.connected.store(false);
            slot.pipe.Close();
        }
    }
    m_flatbed.Kill();
    LogLine("CDataPipe::ClientConnectionHandler - Finished");
}

void CDataPipe::ConnectionPass(uint32_t& noClientDeadline)
{
    for (int i = 0; i < kSlots; ++i) {
        ClientSlot& slot = m_slots[i];
        if (!slot.connected.load()) {
            platform::NamedPipe client;
            // A timeout of 0 means a free slot only takes a client already waiting; the pass is
            // never held up.
            if (m_server.Accept(client, 0) == platform::kPipeOk) {
                {
                    std::lock_guard<std::mutex> lock(slot.lock);
                    slot.pipe = std::move(client);
                    slot.out.Clear();
                    slot.drop.store(false);
                    slot.connected.store(true);
                }
                // Bytes the client sent while connecting are handled at once.
                ProcessClientWrite(i);
                LogLine("CDataPipe::ClientConnectionHandler - CLIENT %d Connected", i);
                noClientDeadline = TickDeadline(GetTickCount(), kNoClientMs);
            }
        } else if (slot.drop.load()) {
            Disconnect(i);
        } else if (!slot.pipe.IsConnected()) {
            // The client has closed its end; what it sent last is read first.
            ProcessClientWrite(i);
            Disconnect(i);
        }
        std::this_thread::yield();
    }

    platform::SleepMs(kPassMs);

    const uint32_t now = GetTickCount();
    // The read thread pushes its deadline kWatchdogMs ahead on every pass; a deadline passed means
    // it stopped passing. Setting all stop flags ends the handler's loop, which then stops the
    // workers.
    if (TickReached(now, m_readWatchdog.load())) {
        LogLine("CDataPipe::ClientConnectionHandler - ClientFlatbedReadWatchdogTimer Fired - RESTARTING - START");
        m_connection.stop.store(true);
        m_read.stop.store(true);
        m_write.stop.store(true);
        platform::SleepMs(200);
        LogLine("CDataPipe::ClientConnectionHandler - ClientFlatbedReadWatchdogTimer Fired - RESTARTING - END");
        return;
    }
    if (TickReached(now, m_writeWatchdog.load())) {
        LogLine("CDataPipe::ClientConnectionHandler - ClientFlatbedWriteWatchdogTimer Fired - RESTARTING - START");
        m_connection.stop.store(true);
        m_read.stop.store(true);
        m_write.stop.store(true);
        platform::SleepMs(200);
        LogLine("CDataPipe::ClientConnectionHandler - ClientFlatbedWriteWatchdogTimer Fired - RESTARTING - END");
        return;
    }

    // Any connected slot pushes the no-client deadline forward again.
    for (auto& slot : m_slots) {
        if (slot.connected.load())
            noClientDeadline = TickDeadline(GetTickCount(), kNoClientMs);
    }
    if (TickReached(GetTickCount(), noClientDeadline)) {
        LogLine("CDataPipe::ClientConnectionHandler - No Clients Connected - CLOSING");
        // With no client for the whole interval, m_close is set and the handler stops.
        m_close.store(1);
        m_connection.stop.store(true);
    }
}

void CDataPipe::Disconnect(int i)
{
    ClientSlot& slot = m_slots[i];
    std::lock_guard<std::mutex> lock(slot.lock);
    slot.connected.store(false);
    slot.drop.store(false);
    slot.pipe.Close();
    // The out buffer is emptied so frames meant for the old client are not sent to the next one in
    // this slot.
    slot.out.Clear();
    LogLine("CDataPipe::ClientConnectionHandler - CLIENT %d Disconnected", i);
}

void CDataPipe::ClientFlatbedReadThread()
{
    try {
        while (!m_read.stop.load())
            ReadThreadPass();
    } catch (...) {
    }
    // On exit the watchdog is zeroed and every slot's pending frames are discarded.
    m_readWatchdog.store(0);
    for (auto& slot : m_slots) {
        std::lock_guard<std::mutex> lock(slot.lock);
        slot.out.Clear();
    }
}

void CDataPipe::ReadThreadPass()
{
    m_flatbed.Monitor();
    // The watchdog is refreshed after Monitor returns, so a Monitor call that never returns lets
    // the deadline pass.
    m_readWatchdog.store(TickDeadline(GetTickCount(), kWatchdogMs));

    // One message per pass, to every connected client; with none connected
    // it is dropped.
    if (auto message = m_flatbed.GetMessage()) {
        for (auto& slot : m_slots) {
            if (!slot.connected.load())
                continue;
            std::lock_guard<std::mutex> lock(slot.lock);
            // A frame that does not fit is not queued for that client, and the failure is logged.
            if (!AppendFrame(slot.out, message.get()))
                LogLine("CDataPipe::AppendFrame - ERROR - Frame too long: %d", message->Length());
        }
    }

    for (auto& slot : m_slots) {
        if (slot.connected.load()) {
            std::lock_guard<std::mutex> lock(slot.lock);
            if (slot.out.Used() > 0) {
                // What fits now; the rest goes in a later pass.
                size_t written = 0;
                // A timeout of 0 with at most kMaxWritePerPass bytes per slot means one slow
                // client does not hold up the others. Only the bytes actually written are dropped
                // from the buffer.
                slot.pipe.Write(slot.out.Data(), std::min(slot.out.Used(), kMaxWritePerPass), 0,
                                &written);
                DropSentBytes(slot.out, static_cast<uint32_t>(written));
            }
        }
        std::this_thread::yield();
    }
    platform::SleepMs(kPassMs);
}

void CDataPipe::ClientFlatbedWriteThread()
{
    try {
        while (!m_write.stop.load()) {
            // The watchdog is refreshed once per round over all slots.
            m_writeWatchdog.store(TickDeadline(GetTickCount(), kWatchdogMs));
            for (int i = 0; i < kSlots; ++i) {
                if (m_slots[i].connected.load())
                    ProcessClientWrite(i);
                std::this_thread::yield();
            }
            platform::SleepMs(kPassMs);
        }
    } catch (...) {
    }
    m_writeWatchdog.store(0);
}

// ----------------------------------------------------------- client frames

bool CDataPipe::ReadClientByte(int i, uint8_t& byte)
{
    // Reads whatever the slot's pipe holds now into the shared queue, then returns the oldest
    // queued byte, whichever slot sent it. An index out of range returns false and takes no byte.
    if (i < 0 || i >= kSlots)
        return false;
    ClientSlot& slot = m_slots[i];
    if (slot.connected.load() && !slot.drop.load()) {
        std::lock_guard<std::mutex> lock(slot.lock);
        size_t got = 0;
        if (slot.pipe.Read(slot.readBuffer.data(), slot.readBuffer.size(), got, 0) ==
                platform::kPipeOk &&
            got > 0) {
            std::lock_guard<std::mutex> queueLock(m_inboundLock);
            // On overflow the whole queue is emptied, including bytes from other clients.
            // m_inboundDropped tells ProcessClientWrite to reset the assembler, and drop makes the
            // connection thread disconnect this slot.
            if (m_inbound.size() + got > kMaxInboundBytes) {
                // The client writes faster than its frames are taken: what
                // it sent is dropped with it.
                m_inbound.clear();
                m_inboundDropped.store(true);
                slot.drop.store(true);
                LogLine("CDataPipe::ReadClientByte - ERROR - CLIENT %d sent more than %zu unread bytes - "
                        "dropping it",
                        i, kMaxInboundBytes);
            } else {
                m_inbound.insert(m_inbound.end(), slot.readBuffer.begin(),
                                 slot.readBuffer.begin() + static_cast<std::ptrdiff_t>(got));
            }
        }
    }
    // The queue is drained even when this slot is disconnected or dropped.
    std::lock_guard<std::mutex> queueLock(m_inboundLock);
    if (m_inbound.empty())
        return false;
    byte = m_inbound.front();
    m_inbound.pop_front();
    return true;
}

void CDataPipe::ProcessClientWrite(int slot)
{
    try {
        // Both the connection thread and the write thread call this method, so the assembler lock
        // keeps them from feeding it at once.
        std::lock_guard<std::mutex> lock(m_assemblerLock);
        // At most kMaxBytesPerCall bytes are taken per call. The call also ends after an ETX byte,
        // so it stops at a frame's end.
        for (int handled = 0; handled < kMaxBytesPerCall; ++handled) {
            uint8_t byte = 0;
            if (!ReadClientByte(slot, byte)) {
                // A dropped client's half frame must not join the next bytes.
                if (m_inboundDropped.exchange(false))
                    m_assembler.Reset();
                return;
            }
            int32_t kind = 0;
            if (m_assembler.Push(byte, kind) == FlatbedCommandAssembler::Result::Command)
                ActOnCommand(kind);
            if (byte == kFlatbedEtx)
                return;
        }
    } catch (...) {
    }
}

void CDataPipe::ActOnCommand(int32_t kind)
{
    switch (kind) {
    // CLOSE only sets m_close here; nothing else is stopped by this method.
    case FBBIMT_CLOSE:
        m_close.store(1);
        LogLine("CDataPipe::ProcessClientWrite - Trevalo Message Rx - CLOSE");
        break;
    case FBBIMT_ENABLE:
        LogLine("CDataPipe::ProcessClientWrite - Trevalo Message Rx - ENABLE");
        m_flatbed.Enable(true);
        break;
    case FBBIMT_DISABLE:
        LogLine("CDataPipe::ProcessClientWrite - Trevalo Message Rx - DISABLE");
        m_flatbed.Enable(false);
        break;
    case FBBIMT_KEEPALIVE:
        m_flatbed.CreateMessage(FBBOMT_KEEPALIVEREPLY);
        break;
    // Unknown kinds are logged in hex and otherwise ignored.
    default:
        LogLine("CDataPipe::ProcessClientWrite - Trevalo Message Rx - %02x", static_cast<unsigned>(kind));
        break;
    }
}

bool CDataPipe::AppendFrame(FlatbedOutBuffer& out, const FlatbedMessage* message)
{
    // A null message counts as appended and adds nothing.
    if (message == nullptr)
        return true;
    return out.Append(message->kind, message->data.data(), message->data.size());
}

void CDataPipe::DropSentBytes(FlatbedOutBuffer& out, uint32_t count)
{
    // Only the count given is removed from the front; bytes not yet written stay queued.
    out.DropSent(count);
}
