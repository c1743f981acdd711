// The service control of the running system: each request connects to the
// service control manager, opens the service "TREVALO" and asks, reporting a
// failed connection (0xC0000007) or open (0xC0000008) to the event log under
// the source "Trevalo" with the service's message table. A refused request
// is not reported.
#pragma once

#include "IServiceControl.h"

#include <cstdint>

class TrevaloServiceControl : public IServiceControl {
public:
    // Rights of the service handle: delete, stop and query status; start.
    static constexpr uint32_t kStopDeleteRights = 0x10024;
    static constexpr uint32_t kStartRights = 0x10;
    static constexpr const char* kServiceName = "TREVALO";
    static constexpr const char* kEventSource = "Trevalo";

    // Makes the service's message table the process's, for the event texts.
    TrevaloServiceControl();

protected:
    bool RequestStop() override;
    bool RequestStart() override;
    bool RequestDelete() override;
    uint32_t LastError() const override { return m_lastError; }
    bool QueryState(uint32_t& state) override;

private:
    enum class Request { Stop, Start, Delete };
    bool Ask(Request request);

    uint32_t m_lastError = 0;
};
