// The kernel model over the machine root's virtual buses: each simulated
// device that camsim or hidsim plugs in (run/vvideo, run/vhid) is shown as
// the USB device it stands for, its camera as a V4L2 capture node and its HID
// interfaces as hidraw nodes, and the virtual buses list none of them. The
// camera's frames (packed BGR from camsim's renderer) reach the node's
// buffers as YUYV at every size it offers; its controls and the HID reports
// pass through. (The maker's property set of the head without a HID channel
// is not passed: that head's descriptors name no extension unit here.) This is what a process started with TARSEL_DEVICE_MODEL set
// runs on (DeviceSystem.h), so that the real backends meet simulated devices.
#pragma once

#include "KernelModel.h"

#include <map>

namespace kernelmodel {

class VirtualBusKernel : public KernelModel {
public:
    VirtualBusKernel() { m_showsVirtualBuses = true; }

    void ForEachDevice(const char* subsystem,
                       const std::function<void(const platform::SysDevice& device)>& each) override;

private:
    // Brings the tree in line with the virtual buses: new devices plugged,
    // gone ones unplugged.
    void Follow();

    struct Plugged {
        std::shared_ptr<SysEntry> usb;
        // Each interface's key (its bus directory and descriptor), and
        // whether its node found the device gone.
        std::map<std::string, std::function<bool()>> interfaces;
    };
    std::mutex m_followLock;
    std::map<uint32_t, Plugged> m_devices;  // by instance
};

} // namespace kernelmodel
