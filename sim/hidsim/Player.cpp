/*
 * Plays a script against a DeviceModel on the virtual HID bus, with one endpoint per interface the
 * model lists, numbered from the first instance. Serve reads output reports from each plugged
 * endpoint, logs and keeps them, sends the model's answers and Poll reports, and swaps in a
 * successor model when one appears. Expect consumes the kept and newly served reports. Run carries
 * out the commands in order and stops at the first failed expect or plug. The constructor does not
 * plug.
 */
#include "Player.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace hidsim {

namespace hid = platform::hid;

namespace {

constexpr size_t kMaxKept = 1000;   // output reports kept for a later expect
constexpr uint32_t kSliceMs = 20;   // how often waits look at the stop flag

using SteadyClock = std::chrono::steady_clock;

// Clamped at zero, so a passed deadline reads as no time left.
uint32_t LeftMs(SteadyClock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count());
}

} // namespace

bool ReportMatches(const Bytes& report, const Bytes& expected)
{
    // The expected bytes must be a prefix and every later byte zero, so an expected longer than
    // the report never matches and an empty one matches only an all-zero report.
    if (report.size() < expected.size() || !std::equal(expected.begin(), expected.end(), report.begin()))
        return false;
    return std::all_of(report.begin() + static_cast<long>(expected.size()), report.end(),
                       [](uint8_t b) { return b == 0; });
}

Player::Player(DeviceModel& model, uint32_t firstInstance, std::FILE* log, const std::atomic<bool>& stop)
    : m_model(&model), m_firstInstance(firstInstance), m_log(log), m_stop(stop)
{
    SetInterfaces();
}

void Player::SetInterfaces()
{
    m_interfaces = m_model->Interfaces();
    m_endpoints.clear();
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
        // Instance numbers run on from the first, and a successor gets the same ones, so it takes
        // the device's place.
        m_interfaces[i].instance = m_firstInstance + static_cast<uint32_t>(i);
        m_endpoints.push_back(std::make_unique<hid::VirtualDeviceEndpoint>());
        // A refused report is logged and is not passed to OnOutputReport.
        m_endpoints.back()->SetOutputReportFilter([this, i](const Bytes& report) {
            if (m_model->AcceptsOutputReport(i, report))
                return true;
            Log("refused " + std::to_string(m_interfaces[i].interfaceNumber) + " " + FormatHex(report));
            return false;
        });
    }
}

void Player::BecomeSuccessor(std::unique_ptr<DeviceModel> next)
{
    Log("re-enumerate");
    Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(kReenumerateMs));
    // Replacing m_successor destroys the previous successor; the model passed to the constructor
    // is never owned. Kept reports are cleared so an expect cannot match reports the old device
    // received.
    m_successor = std::move(next);
    m_model = m_successor.get();
    m_received.clear();
    SetInterfaces();
    if (!Plug())
        Log("plug failed");
}

Player::~Player()
{
    Unplug();
}

void Player::Log(const std::string& line)
{
    if (m_log == nullptr)
        return;
    std::fputs((line + "\n").c_str(), m_log);
    std::fflush(m_log);
}

bool Player::Plug()
{
    // All or nothing: a failing endpoint unplugs those already plugged.
    for (size_t i = 0; i < m_endpoints.size(); ++i)
        if (!m_endpoints[i]->Plug(m_interfaces[i])) {
            Unplug();
            return false;
        }
    Log("plug");
    return true;
}

void Player::Unplug()
{
    bool any = false;
    for (auto& e : m_endpoints) {
        any = any || e->IsPlugged();
        e->Unplug();
    }
    if (any)
        Log("unplug");
}

void Player::Serve(uint32_t ms)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
    // A do-while: even 0 ms makes one pass, reading each plugged endpoint and calling Poll once.
    do {
        bool any = false;
        for (size_t i = 0; i < m_endpoints.size() && !m_stop; ++i) {
            if (!m_endpoints[i]->IsPlugged())
                continue;
            any = true;
            // One interface may wait the whole slice; several share it.
            const uint32_t wait = std::min(LeftMs(end), m_endpoints.size() == 1 ? kSliceMs : 2u);
            Bytes report;
            if (m_endpoints[i]->ReceiveOutput(report, wait) != hid::kHidOk)
                continue;
            Log("out " + std::to_string(m_interfaces[i].interfaceNumber) + " " + FormatHex(report));
            m_received.push_back(report);
            if (m_received.size() > kMaxKept)
                m_received.pop_front();
            for (const auto& [index, answer] : m_model->OnOutputReport(i, report))
                if (index < m_endpoints.size())
                    SendReport(index, answer);
            for (const std::string& line : m_model->TakeLogLines())
                Log(line);
            if (std::unique_ptr<DeviceModel> next = m_model->TakeSuccessor()) {
                BecomeSuccessor(std::move(next));
                // The endpoint list has been rebuilt, so the loop over the old one must stop.
                break;
            }
        }
        // Spontaneous reports go out only to a plugged endpoint that a host has open; others are
        // discarded, not queued.
        for (const auto& [index, report] : m_model->Poll(SteadyMs()))
            if (index < m_endpoints.size() && m_endpoints[index]->IsPlugged() && m_endpoints[index]->IsConnected())
                SendReport(index, report);
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(LeftMs(end), kSliceMs)));
    } while (!m_stop && LeftMs(end) > 0);
}

bool Player::SendReport(size_t index, const Bytes& report)
{
    hid::VirtualDeviceEndpoint& e = *m_endpoints[index];
    if (!e.IsPlugged()) {
        Log("dropped (unplugged) " + FormatHex(report));
        return false;
    }
    const auto end = SteadyClock::now() + std::chrono::milliseconds(kHostWaitMs);
    // Waits up to kHostWaitMs for a host, in steps of at most 100 ms so a stop is seen; if no host
    // comes, the report is dropped.
    while (!e.WaitConnected(std::min(LeftMs(end), 100u))) {
        if (m_stop || LeftMs(end) == 0) {
            Log("dropped (no host) " + FormatHex(report));
            return false;
        }
    }
    const hid::HidStatus status = e.SendInput(report.data(), report.size());
    if (status != hid::kHidOk) {
        Log("dropped (" + hid::ErrorText(status) + ") " + FormatHex(report));
        return false;
    }
    return true;
}

bool Player::Expect(const Bytes& expected, uint32_t ms)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (!m_received.empty()) {
            // Each report before the match is consumed and lost, so a later expect cannot match
            // it.
            const Bytes report = std::move(m_received.front());
            m_received.pop_front();
            if (ReportMatches(report, expected))
                return true;
        }
        if (m_stop || LeftMs(end) == 0)
            return false;
        Serve(std::min(LeftMs(end), kSliceMs));
    }
}

bool Player::Run(const std::vector<Command>& commands)
{
    // A data interface the model does not list fails the whole run before any command.
    if (m_model->DataInterface() >= m_endpoints.size())
        return false;
    for (const Command& c : commands) {
        if (m_stop)
            return false;
        switch (c.kind) {
        case Command::Kind::Send:
            // Send and Report ignore a dropped report; only Expect and Plug end the run.
            for (const Bytes& report : m_model->Frame(c.data))
                SendReport(m_model->DataInterface(), report);
            break;
        case Command::Kind::Report:
            SendReport(m_model->DataInterface(), c.data);
            break;
        case Command::Kind::Wait:
            Serve(c.ms);
            break;
        case Command::Kind::Expect:
            if (!Expect(c.data, c.ms)) {
                Log("expect failed (line " + std::to_string(c.line) + ") " + FormatHex(c.data));
                return false;
            }
            break;
        case Command::Kind::Unplug:
            Unplug();
            break;
        case Command::Kind::Plug:
            if (!Plug()) {
                Log("plug failed");
                return false;
            }
            break;
        }
    }
    return true;
}

} // namespace hidsim
