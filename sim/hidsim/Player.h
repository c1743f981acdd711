// Plays a device model on the virtual bus: plugs its interfaces, runs a
// script, answers output reports through the model and logs every output
// report it receives ("out <interface number> <HEX>", one line each).
#pragma once

#include "DeviceModel.h"
#include "Script.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace hidsim {

class Player {
public:
    static constexpr uint32_t kHostWaitMs = 10000;  // how long a report waits for the host to open the device
    static constexpr uint32_t kReenumerateMs = 100; // off the bus between a device and its successor

    // `stop` ends every wait early; `log` may be null.
    Player(DeviceModel& model, uint32_t firstInstance, std::FILE* log, const std::atomic<bool>& stop);
    ~Player();

    bool Plug();
    void Unplug();

    // Runs the commands in order. False when an expect was not met (the
    // failure is logged) or playing was stopped.
    bool Run(const std::vector<Command>& commands);

    // Serves output reports for `ms` milliseconds (or until stopped).
    void Serve(uint32_t ms);

    // The model now played: the one given, or the last successor it became.
    DeviceModel& Model() const { return *m_model; }

private:
    bool SendReport(size_t index, const Bytes& report);
    bool Expect(const Bytes& expected, uint32_t ms);
    void Log(const std::string& line);
    void SetInterfaces();
    void BecomeSuccessor(std::unique_ptr<DeviceModel> next);

    DeviceModel* m_model;
    std::unique_ptr<DeviceModel> m_successor;  // owned once the first model was replaced
    uint32_t m_firstInstance;
    std::vector<platform::hid::VirtualDescriptor> m_interfaces;
    std::vector<std::unique_ptr<platform::hid::VirtualDeviceEndpoint>> m_endpoints;
    std::deque<Bytes> m_received;  // output reports no expect has taken yet
    std::FILE* m_log;
    const std::atomic<bool>& m_stop;
};

// True when the report is the expected bytes followed by zeros only.
bool ReportMatches(const Bytes& report, const Bytes& expected);

} // namespace hidsim
