// The service object. This is the frame's minimal service: it reports start
// pending, running and, once asked to stop, stop pending and stopped, with the
// started and stopped events, and answers the user control. The full service
// object (readers, host port, bridge) replaces it.
#pragma once

#include "CNTService.h"

#include <atomic>
#include <cstdint>

class CTrevalo : public CNTService {
public:
    CTrevalo();

    void Main(uint32_t argc, char** argv) override;
    void OnStop() override;
    void OnPause() override;
    void OnContinue() override;
    void OnShutdown() override;
    void OnUserControl(uint32_t code) override;
    void ShowUsage() override;
    void ShowStatus() override;

    bool WantStop() const { return m_stop.load() != 0; }
    uint32_t UserControlCounter() const { return m_userControlCounter; }

private:
    std::atomic<uint32_t> m_stop {0};
    uint32_t m_userControlCounter = 1;
    uint32_t m_status = 0;
};
