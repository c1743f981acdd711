// The configuration program's hold on the service: stop, start and delete, the
// process-wide stopped-by-us flag, and the protocol the command line and the
// property pages follow around their writes. The service reads its start-up
// settings once, so a writer stops it first and starts it again afterwards.
//
// Implementations give the three requests and the state query; the flag and
// the pauses live here, on the injectable clock. Only the UI thread calls.
#pragma once

#include <cstdint>

class IServiceControl {
public:
    virtual ~IServiceControl() = default;

    // True when the stop request was accepted; sets the stopped-by-us flag.
    bool StopTrevaloService();
    // True when the start request was accepted; clears the flag.
    bool StartTrevaloService();
    // True when the service was marked for deletion.
    bool DeleteTrevaloService();

    bool StoppedByUs() const { return m_stoppedByUs; }

    // Stop, 2000 ms, start. A stop refused because the service is still
    // starting (1061) is asked again; after an accepted stop it waits until
    // the service has stopped, and a start refused because the service still
    // runs (1056) is asked again; all within 30 s of the first stop. Otherwise
    // a service slower to stop than the pause refuses the start and stays
    // stopped, and one still starting keeps running on the settings it read
    // before the write.
    void Restart();

    // Before a page writes: stop and wait 1000 ms unless we stopped it already.
    void StopBeforeApply();
    // When a page becomes active: when we stopped it, wait `waitMs` and start.
    void StartOnActivation(uint32_t waitMs);

    static constexpr uint32_t kRestartPauseMs = 2000;
    static constexpr uint32_t kApplyPauseMs = 1000;
    static constexpr uint32_t kStopBoundMs = 30000;
    static constexpr uint32_t kPollMs = 100;

protected:
    virtual bool RequestStop() = 0;
    virtual bool RequestStart() = 0;
    virtual bool RequestDelete() = 0;
    // The error code of the last refused request.
    virtual uint32_t LastError() const = 0;
    // The service's current state (the service manager's values: 1 stopped
    // ... 4 running); false when it cannot be asked.
    virtual bool QueryState(uint32_t& state) = 0;

private:
    bool m_stoppedByUs = false;
};
