// What a manager thread and device discovery use of the service object: the
// device count, the host link, the data queue, the device-information store,
// the service's flags and settings, its manager threads and the
// boarding-gate-reader module's discovery functions. CTrevalo is the one real
// host (its members of the same names); tests bring their own.
#pragma once

#include "CHIDInterface.h"
#include "ServiceSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CData;
class CDeviceInfoStore;

class ManagerHost {
public:
    virtual ~ManagerHost() = default;

    // Under the process-wide device-count lock; the new count.
    virtual int IncrementDeviceCount() = 0;
    virtual int DecrementDeviceCount() = 0;

    // CTS of host link 1, or a data kind routed to the keyboard-handler pipe.
    virtual bool IsHostReady() = 0;
    // One byte straight to host link 1 (pass-through).
    virtual uint32_t WriteHostByte(uint8_t byte) = 0;

    // Manager threads end when the stop or the busy flag is set.
    virtual bool WantStop() const = 0;
    virtual bool IsBusy() const = 0;
    // The PassThru switch as the host handler last read it.
    virtual uint32_t PassThru() const = 0;

    // Appends a complete message to the data queue under the data-queue lock;
    // the queue owns it from then on.
    virtual void AddData(std::unique_ptr<CData> message) = 0;

    virtual CDeviceInfoStore& DeviceInfoStore() = 0;

    // Sets the process-wide device-removed flag: the main loop runs discovery
    // again.
    virtual void SignalDeviceRemoved() = 0;

    // Runs a manager thread on the service's behalf, so the service can wait
    // for it before it frees what the thread uses; false once the service
    // is stopping.
    virtual bool StartManagerThread(const std::string& name, std::function<void()> body) = 0;

    virtual uint32_t ReadSetting(const DwordSetting& setting) const = 0;
    virtual std::string ReadSetting(const StringSetting& setting) const { return setting.defaultValue; }

    // The emulated imager option value the host sets ('0' or '1'; 0x80 and
    // above: none), passed on to the maker's light-swipe engines.
    virtual uint8_t EmulatedOptionValue() const { return 0xFF; }

    // The boarding-gate-reader module's IsBGRS and AttachBGR, when the module
    // is loaded, exports both and BGRCount is not 0.
    virtual bool HasBgrAttach() { return false; }
    virtual int IsBGRS(const std::string& /*devicePath*/) { return 0; }
    // The handle belongs to the module from then on.
    virtual int AttachBGR(const std::string& /*devicePath*/, CHIDInterface::HANDLE /*handle*/) { return 0; }

    // The firmware loader's remembered load: forgotten when its deadline has
    // passed (expiredOnly) or at the end of every discovery. By default the
    // process's remembered load (CRememberedLoad.h).
    virtual void ForgetFirmwareLoad(bool expiredOnly);
};
