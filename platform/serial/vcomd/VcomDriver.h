// vcomd's driver: serves every virtual port device of the registry as a pair
// of ptys, each end linked as ports/COMn, and carries what the ptys lack.
//
// - Data: bytes written to one end are read at the other while a program has
//   that other end open; with nobody there they are dropped, as on a cable
//   with nothing plugged in. A slow reader holds the writer back (the ptys'
//   own buffers and a small queue here), so nothing is lost on the way.
// - Modem lines: each end's RTS and DTR are set over the line channel and
//   read at the other end as CTS, DSR and DCD (null-modem wiring). An end's
//   lines drop when its last user closes it.
// - Pacing (optional): bytes go out one by one at the sender's character rate,
//   as on a real line.
// - Restart: the configuration program renames a port and then asks for the
//   device to be restarted; the driver reads the device's names again and
//   moves its links.
#pragma once

#include "pipe/NamedPipe.h"
#include "serial/VcomLines.h"
#include "serial/VirtualPortDevices.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcom {

class VcomDriver {
public:
    struct Options {
        bool pace = false;
    };

    explicit VcomDriver(Options options) : m_options(options) {}
    ~VcomDriver();
    VcomDriver(const VcomDriver&) = delete;
    VcomDriver& operator=(const VcomDriver&) = delete;

    // Serves until `stopFd` (a signalfd or any fd) becomes readable. The exit
    // code: 0 after a stop, 1 when it could not start.
    int Run(int stopFd);

private:
    struct End {
        std::string name;         // canonical COM name
        int master = -1;
        std::string slavePath;    // /dev/pts/N
        std::string linkPath;     // the ports/COMn link made for it, empty if none
        bool open = false;        // a program holds the port
        bool rts = false;
        bool dtr = false;
        std::vector<uint8_t> toward; // bytes from the other end on their way here
        size_t towardPos = 0;
        uint64_t dueNs = 0;       // pacing: when the next byte may go
    };
    struct Pair {
        std::string instanceId;
        End ends[2];
    };
    struct Restart {
        std::string instanceId;
        bool done = false;
        uint32_t result = 0;
    };

    bool StartPair(const platform::serial::devices::VirtualPortDevice& device);
    bool OpenEnd(End& end);
    void CloseEnd(End& end);
    bool Link(End& end);
    void Unlink(End& end);
    void RemovePair(size_t index);
    uint32_t RestartDevice(const std::string& instanceId);

    void Sync(Pair& pair, int i);
    void Hang(Pair& pair, int i);
    void ReadFrom(Pair& pair, int i);
    void WriteTo(Pair& pair, int i, uint64_t now);
    uint64_t CharacterNs(const End& sender) const;

    End* FindEnd(const std::string& name, End** other);
    std::string HandleRequest(const std::string& line);
    void LineThread(platform::NamedPipeServer& server);

    Options m_options;
    std::mutex m_lock; // guards m_pairs and m_restarts
    std::vector<std::unique_ptr<Pair>> m_pairs;
    std::deque<std::shared_ptr<Restart>> m_restarts;
    std::condition_variable m_restartDone;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop {false};
};

} // namespace vcom
