/*
 * Opens a manager's link with the start record's handle and tracks what the manager adds to the
 * service: the device count, a store slot and the message being built. End returns all of it and,
 * unless the frame was told not to, sleeps out the restart back-off before raising the
 * device-removed flag. LoopStarts before End gives the back-off the length of the run.
 */
#include "ManagerFrame.h"

#include "Clock.h"
#include "Log.h"
#include "ManagerCommon.h"

namespace managers {

ManagerFrame::ManagerFrame(ManagerStartRecord& record, bool signalRemoved)
    : host(*record.service),
      store(record.service->DeviceInfoStore()),
      path(record.devicePath),
      message(NewMessage()),
      m_record(record),
      m_signalRemoved(signalRemoved)
{
}

bool ManagerFrame::Open(const char* unableLine)
{
    link.SetDevicePath(path);
    // The record's handle is moved into the link here.
    if (link.OpenDevice(std::move(m_record.handle)))
        return true;
    LogPrint(1, unableLine, path.c_str());
    link.CloseDevice();
    if (m_signalRemoved)
        SignalDeviceRemoved(m_record, 0);
    return false;
}

void ManagerFrame::Count()
{
    host.IncrementDeviceCount();
    m_counted = true;
}

void ManagerFrame::LoopStarts()
{
    m_loopStart = platform::NowMs();
}

void ManagerFrame::End()
{
    // When LoopStarts was never called, the run length is 0, the same as for a failed Open.
    const uint64_t loopMs = m_loopStart != 0 ? platform::NowMs() - m_loopStart : 0;
    link.CloseDevice();
    if (m_counted)
        host.DecrementDeviceCount();
    // Clearing the flag keeps a second End from lowering the device count twice.
    m_counted = false;
    store.DeviceInfoStoreRemove(slot);
    slot = -1;
    message.reset();
    if (m_signalRemoved)
        SignalDeviceRemoved(m_record, loopMs);
}

} // namespace managers
