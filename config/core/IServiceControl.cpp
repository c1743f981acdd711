/*
 * Stop and start requests keep a flag saying the program stopped the service, so pages stop it
 * before their first write only once and start it again when they become active; Restart retries
 * within one time bound.
 */
#include "IServiceControl.h"

#include "Clock.h"
#include "scm/ServiceControl.h"

bool IServiceControl::StopTrevaloService()
{
    if (!RequestStop())
        return false;
    // StopBeforeApply and StartOnActivation act on this flag.
    m_stoppedByUs = true;
    return true;
}

bool IServiceControl::StartTrevaloService()
{
    if (!RequestStart())
        return false;
    m_stoppedByUs = false;
    return true;
}

bool IServiceControl::DeleteTrevaloService() { return RequestDelete(); }

void IServiceControl::Restart()
{
    const uint64_t stopAt = platform::NowMs();
    // One bound from the first stop covers the stop retries, the wait for the stopped state and
    // the start retries.
    auto withinBound = [stopAt] { return platform::NowMs() - stopAt < kStopBoundMs; };
    bool stopped = StopTrevaloService();
    // A service still starting (from the restart before) takes no stop yet.
    while (!stopped && LastError() == platform::scm::kErrorServiceCannotAcceptCtrl && withinBound()) {
        platform::SleepMs(kPollMs);
        stopped = StopTrevaloService();
    }
    if (stopped) {
        uint32_t state = 0;
        while (withinBound() && QueryState(state) && state != platform::scm::kServiceStopped)
            platform::SleepMs(kPollMs);
    }
    platform::SleepMs(kRestartPauseMs);
    // Start is retried only after this program's stop and while the service reports already
    // running.
    while (!StartTrevaloService() && stopped && LastError() == platform::scm::kErrorServiceAlreadyRunning &&
           withinBound())
        platform::SleepMs(kPollMs);
}

void IServiceControl::StopBeforeApply()
{
    if (m_stoppedByUs)
        return;
    StopTrevaloService();
    platform::SleepMs(kApplyPauseMs);
}

void IServiceControl::StartOnActivation(uint32_t waitMs)
{
    if (!m_stoppedByUs)
        return;
    platform::SleepMs(waitMs);
    StartTrevaloService();
}
