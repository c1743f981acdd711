// A temporary root with a test service installed as Trevalo (the program
// qels_test_service), and the waits the tests around it share.
#pragma once

#include "Clock.h"
#include "Root.h"
#include "TempRoot.h"
#include "TrevaloServiceControl.h"
#include "scm/ServiceControl.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace scm = platform::scm;

namespace qels::testing {

// Waits (a bound, not a measure) for a condition.
inline bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A root with a test service installed as Trevalo, stopped at the end if it
// still runs.
class TestServiceRoot {
public:
    explicit TestServiceRoot(const std::string& mode)
    {
        m_scm = scm::OpenSCManager(nullptr, nullptr, scm::kScManagerAllAccess);
        const std::string image = "\"" + platform::testing::BinDirectory() + "/qels_test_service\" " + mode;
        m_service = scm::CreateService(m_scm, "Trevalo", "Tarsel Serial Ports", scm::kServiceAllAccess,
                                       scm::kServiceWin32OwnProcess, scm::kServiceDemandStart,
                                       scm::kServiceErrorIgnore, image.c_str(), nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
    }
    ~TestServiceRoot()
    {
        scm::ServiceStatus s;
        for (int i = 0; i < 1000 && scm::HostRunning("Trevalo"); ++i) {
            scm::ControlService(m_service, scm::kControlStop, s);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        scm::CloseServiceHandle(m_service);
        scm::CloseServiceHandle(m_scm);
    }
    bool Installed() const { return m_service != 0; }
    bool Start() { return scm::StartService(m_service, 0, nullptr); }
    uint32_t State()
    {
        scm::ServiceStatus s;
        return scm::QueryServiceStatus(m_service, s) ? s.currentState : 0;
    }
    bool WaitForState(uint32_t state)
    {
        return WaitFor([&] {
            return State() == state && (state != scm::kServiceStopped || !scm::HostRunning("Trevalo"));
        });
    }
    std::vector<std::string> Calls() const { return Lines(platform::RootDirectory() + "/service-calls.log"); }

private:
    platform::testing::TempRoot m_root;
    scm::ScHandle m_scm = 0;
    scm::ScHandle m_service = 0;
};

// The service control of the running system, keeping each stop and start
// request with its time.
class TimedServiceControl : public TrevaloServiceControl {
public:
    std::vector<std::pair<std::string, uint64_t>> requests;

protected:
    bool RequestStop() override
    {
        requests.emplace_back("stop", platform::NowMs());
        return TrevaloServiceControl::RequestStop();
    }
    bool RequestStart() override
    {
        requests.emplace_back("start", platform::NowMs());
        return TrevaloServiceControl::RequestStart();
    }
};

} // namespace qels::testing
