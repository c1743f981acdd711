/*
 * Mirrors the virtual video and HID buses as USB devices in the kernel model. Follow reads each
 * bus directory and parses its descriptors by instance. It unplugs any device whose interface keys
 * disappeared or whose node reported itself gone, then plugs new devices and attaches nodes for
 * new interfaces. VirtualCameraNode opens the virtual camera on the first open of its node,
 * forwards format, streaming and control changes to it, and feeds its frames as YUYV through
 * Deliver. VirtualHidNode opens the HID device on the first open, runs a thread that pumps input
 * reports into the node, and writes output reports to the device. ForEachDevice calls Follow
 * first, so every enumeration sees the buses as they are now.
 */
#include "VirtualBusKernel.h"

#include "FrameEncoding.h"
#include "HidrawModel.h"
#include "V4l2CameraModel.h"

#include "hid/BusFiles.h"
#include "hid/VirtualBus.h"
#include "video/V4l2Formats.h"
#include "video/VirtualVideoBus.h"

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

namespace kernelmodel {

namespace {

namespace video = platform::video;
namespace hid = platform::hid;

// The camera's property behind a V4L2 control: the V4L2 backend's mapping
// read backwards; `automatic` when the control switches the camera's own
// setting on.
struct PropertyOf {
    video::PropertySet set = video::PropertySet::VideoProcAmp;
    // -1 marks a control that maps to no property; GetControl and SetControl answer EINVAL for it.
    int32_t property = -1;
    bool automatic = false;
};

PropertyOf PropertyOfControl(uint32_t id)
{
    // The first match wins, with VideoProcAmp searched before CameraControl and properties 0 to
    // kProcAmpGain inclusive. An automatic id counts only when nonzero, so a property without an
    // automatic control never matches id 0.
    for (const auto set : {video::PropertySet::VideoProcAmp, video::PropertySet::CameraControl})
        for (int32_t property = 0; property <= video::kProcAmpGain; ++property) {
            const video::ControlMap map = video::ControlOfProperty(set, property);
            if (map.value == id || (map.automatic != 0 && map.automatic == id))
                return {set, property, map.automatic == id};
        }
    return {};
}

// Maps to a negative errno for the V4L2 layer; both "not connected" and "file not found" become
// ENODEV, and any status not listed becomes EIO.
int ErrnoOf(video::VideoStatus s)
{
    switch (s) {
    case video::kVideoOk: return 0;
    case video::kVideoNotSupported: return -EINVAL;
    case video::kVideoDeviceNotConnected: return -ENODEV;
    case video::kVideoSharingViolation: return -EBUSY;
    case video::kVideoFileNotFound: return -ENODEV;
    case video::kVideoAccessDenied: return -EACCES;
    default: return -EIO;
    }
}

// A camera of the virtual video bus behind a V4L2 node: its sizes as YUYV.
class VirtualCameraNode : public V4l2CameraModel {
public:
    VirtualCameraNode(const video::VirtualCameraDescriptor& d) : V4l2CameraModel(Formats(d)), m_desc(d) {}
    ~VirtualCameraNode() override { Release(); }

    bool Gone()
    {
        std::lock_guard<std::mutex> g(m_cameraLock);
        return m_gone;
    }

    int OnOpen() override
    {
        // The base check runs first, so an unplugged node fails with its own error before the
        // camera is touched.
        const int r = V4l2CameraModel::OnOpen();
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> g(m_cameraLock);
        // Opens are counted: only the first one opens the virtual camera, and later ones share it.
        // A failed open resets the count to 0, so the next open tries again.
        if (m_opens++ > 0)
            return 0;
        const video::VideoStatus s = video::OpenVirtualCamera(video::VirtualCameraInfo(m_desc), m_camera);
        if (s != video::kVideoOk) {
            m_opens = 0;
            return ErrnoOf(s);
        }
        return 0;
    }

    void OnClose(int) override
    {
        std::lock_guard<std::mutex> g(m_cameraLock);
        // A close with no matching open is ignored; the handle is dropped only when the last open
        // closes.
        if (m_opens > 0 && --m_opens == 0)
            m_camera.reset();
    }

    // The host polls while it streams: a camera the simulator dropped is
    // found gone here.
    short OnPoll(int fd, short events) override
    {
        // Camera() takes the handle under m_cameraLock, so the camera is queried without that lock
        // held.
        const auto camera = Camera();
        if (camera && !camera->IsConnected())
            GoneNow();
        return V4l2CameraModel::OnPoll(fd, events);
    }

protected:
    void OnFormat(const v4l2_pix_format& format) override
    {
        const auto camera = Camera();
        // Only a "not connected" status marks the node gone; other SetFrameSize failures are
        // ignored.
        if (camera && camera->SetFrameSize(format.width, format.height) == video::kVideoDeviceNotConnected)
            GoneNow();
    }

    void OnStreaming(bool on) override
    {
        const auto camera = Camera();
        if (!camera)
            return;
        if (!on) {
            camera->StopStreaming();
            return;
        }
        // The format is captured once at stream start. Frames of any other size are dropped, for
        // example 640x480 frames still arriving after a switch to 1280x720.
        const v4l2_pix_format format = CurrentFormat();
        const video::VideoStatus s = camera->StartStreaming([this, format](const video::Frame& f) {
            if (f.width != format.width || f.height != format.height)
                return;
            // The converted rows use the node's bytesperline, so the frame matches the buffer
            // layout the host was given.
            Deliver(YuyvFromBgrBottomUp(f.data, f.width, f.height, format.bytesperline));
        });
        if (s == video::kVideoDeviceNotConnected)
            GoneNow();
    }

    // For an automatic control, the value comes from the property's flags (auto or not) through
    // AutoControlValue; for a plain control, it is the property value itself.
    int GetControl(uint32_t id, int32_t& value) override
    {
        const PropertyOf p = PropertyOfControl(id);
        const auto camera = Camera();
        if (p.property < 0 || !camera)
            return -EINVAL;
        int32_t v = 0, flags = 0;
        const int r = ErrnoOf(camera->GetProperty(p.set, p.property, v, flags));
        if (r == 0)
            value = p.automatic ? video::AutoControlValue(id, flags == video::kPropertyAuto) : v;
        return r;
    }

    int SetControl(uint32_t id, int32_t value) override
    {
        const PropertyOf p = PropertyOfControl(id);
        const auto camera = Camera();
        if (p.property < 0 || !camera)
            return -EINVAL;
        // A plain control sets the value in manual mode. An automatic control first reads the
        // current value so it stays unchanged, and only the flag switches: auto when the value
        // equals AutoControlValue(id, true), manual otherwise.
        int32_t v = value, flags = video::kPropertyManual;
        if (p.automatic) {
            int32_t ignored = 0;
            if (const int r = ErrnoOf(camera->GetProperty(p.set, p.property, v, ignored)); r < 0)
                return r;
            flags = value == video::AutoControlValue(id, true) ? video::kPropertyAuto : video::kPropertyManual;
        }
        return ErrnoOf(camera->SetProperty(p.set, p.property, v, flags));
    }

private:
    static std::vector<PixelFormatOffer> Formats(const video::VirtualCameraDescriptor& d)
    {
        // A single YUYV format is offered, with every descriptor size at 15 fps only.
        PixelFormatOffer yuyv{V4L2_PIX_FMT_YUYV, {}};
        for (const auto& s : d.sizes)
            yuyv.sizes.push_back({s.width, s.height, {15}});
        return {yuyv};
    }

    video::DeviceHandle Camera()
    {
        std::lock_guard<std::mutex> g(m_cameraLock);
        return m_camera;
    }

    // m_gone is set before Unplug, so Follow's Gone() check sees the node as gone even while
    // Unplug is still running.
    void GoneNow()
    {
        {
            std::lock_guard<std::mutex> g(m_cameraLock);
            m_gone = true;
        }
        Unplug();
    }

    void Release()
    {
        std::lock_guard<std::mutex> g(m_cameraLock);
        m_camera.reset();
    }

    const video::VirtualCameraDescriptor m_desc;
    std::mutex m_cameraLock;  // guards what follows
    video::DeviceHandle m_camera;
    unsigned m_opens = 0;
    bool m_gone = false;
};

// A device of the virtual HID bus behind a hidraw node: its input reports
// pumped into the node's queue (without the report id byte: the bus's devices
// number no reports), its output reports written to it.
class VirtualHidNode : public HidrawModel {
public:
    explicit VirtualHidNode(const hid::VirtualDescriptor& d) : m_desc(d)
    {
        // Output reports are written with a 1000 ms timeout; a timeout becomes ETIMEDOUT, a
        // disconnect ENODEV, and any other failure EPIPE.
        SetOutputHandler([this](const std::vector<uint8_t>& report) {
            const auto device = Device();
            if (!device)
                return -ENODEV;
            switch (device->Write(report.data(), report.size(), 1000)) {
            case hid::kHidOk: return 0;
            case hid::kHidTimeout: return -ETIMEDOUT;
            case hid::kHidDeviceNotConnected: return -ENODEV;
            default: return -EPIPE;
            }
        });
    }
    ~VirtualHidNode() override { Close(); }

    bool Gone() { return m_gone; }

    int OnOpen() override
    {
        const int r = HidrawModel::OnOpen();
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> g(m_deviceLock);
        // As with the camera, only the first open opens the device. It clears m_stop and starts
        // the pump on its own copy of the handle.
        if (m_opens++ > 0)
            return 0;
        hid::DeviceHandle device;
        const hid::HidStatus s = hid::OpenVirtualDevice(hid::VirtualDeviceInfo(m_desc), device);
        if (s != hid::kHidOk) {
            m_opens = 0;
            return s == hid::kHidSharingViolation ? -EBUSY : -ENODEV;
        }
        m_device = device;
        m_stop = false;
        m_pump = std::thread([this, device] { Pump(device); });
        return 0;
    }

    void OnClose(int) override
    {
        {
            std::lock_guard<std::mutex> g(m_deviceLock);
            // Returns unless this is the last close; Close then runs outside m_deviceLock.
            if (m_opens == 0 || --m_opens > 0)
                return;
        }
        Close();
    }

private:
    hid::DeviceHandle Device()
    {
        std::lock_guard<std::mutex> g(m_deviceLock);
        return m_device;
    }

    void Close()
    {
        // The pump checks m_stop after each read, and each read waits at most 100 (the timeout
        // passed to Read), so the join is bounded by one read.
        m_stop = true;
        if (m_pump.joinable())
            m_pump.join();
        std::lock_guard<std::mutex> g(m_deviceLock);
        m_device.reset();
    }

    void Pump(const hid::DeviceHandle& device)
    {
        // The buffer is one byte longer than the input report length because the first byte read
        // is the report id, which is dropped before SendInput.
        std::vector<uint8_t> report(device->GetCaps().inputReportByteLength + 1u);
        while (!m_stop) {
            size_t got = 0;
            const hid::HidStatus s = device->Read(report.data(), report.size(), got, 100);
            // got > 1 requires at least one data byte; for example, got = 9 sends 8 bytes.
            if (s == hid::kHidOk && got > 1) {
                SendInput(std::vector<uint8_t>(report.begin() + 1, report.begin() + static_cast<long>(got)));
            } else if (s == hid::kHidDeviceNotConnected) {
                // The pump ends for good here; a later open starts a new pump only after the count
                // has returned to zero.
                m_gone = true;
                Unplug();
                return;
            }
        }
    }

    const hid::VirtualDescriptor m_desc;
    std::mutex m_deviceLock;  // guards what follows
    hid::DeviceHandle m_device;
    unsigned m_opens = 0;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gone{false};
};

// The interfaces one instance has on the buses now, each with its key: the
// bus's directory and its descriptor (another key, another interface).
struct Interfaces {
    std::vector<std::pair<std::string, video::VirtualCameraDescriptor>> cameras;
    std::vector<std::pair<std::string, hid::VirtualDescriptor>> hids;
};

} // namespace

void VirtualBusKernel::ForEachDevice(const char* subsystem,
                                     const std::function<void(const platform::SysDevice& device)>& each)
{
    // Following the buses before each listing lets devices appear and vanish between enumerations.
    Follow();
    KernelModel::ForEachDevice(subsystem, each);
}

void VirtualBusKernel::Follow()
{
    // What the buses hold now, by instance.
    std::map<uint32_t, Interfaces> present;
    const std::string videoDir = video::VirtualVideoBusDirectory();
    // An entry whose descriptor does not parse, or whose descriptor names an instance other than
    // its slot, is skipped. The key joins the directory and the full descriptor text, so any
    // change to either yields a new key.
    for (const auto& [instance, text] : hid::bus::ListDevices(videoDir, video::kMaxVirtualCameraInstance)) {
        video::VirtualCameraDescriptor d;
        if (video::ParseCameraDescriptor(text, d) && d.instance == instance)
            present[instance].cameras.emplace_back(videoDir + "\n" + text, d);
    }
    const std::string hidDir = hid::VirtualBusDirectory();
    for (const auto& [instance, text] : hid::bus::ListDevices(hidDir, hid::kMaxVirtualInstance)) {
        hid::VirtualDescriptor d;
        if (hid::ParseDescriptor(text, d) && d.instance == instance)
            present[instance].hids.emplace_back(hidDir + "\n" + text, d);
    }

    // The buses are read without the lock; only the reconciliation of m_devices is serialized.
    std::lock_guard<std::mutex> g(m_followLock);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        // A device one of whose interfaces went or changed (another machine
        // root, another descriptor), or whose connection the simulator
        // dropped, is pulled out; what is there now comes as a new device.
        std::set<std::string> keys;
        if (const auto now = present.find(it->first); now != present.end()) {
            for (const auto& c : now->second.cameras)
                keys.insert(c.first);
            for (const auto& h : now->second.hids)
                keys.insert(h.first);
        }
        bool gone = false;
        for (const auto& [key, nodeGone] : it->second.interfaces)
            gone = gone || keys.count(key) == 0 || nodeGone();
        if (gone) {
            Unplug(it->second.usb);
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
    // The simulators plug a device's interfaces one after another: each joins
    // its USB device as it comes, as the kernel binds a composite device's
    // interfaces one by one.
    for (const auto& [instance, i] : present) {
        // operator[] creates the entry for an instance seen for the first time.
        Plugged& p = m_devices[instance];
        if (!p.usb) {
            UsbDeviceSpec spec;
            // The spec is built only when the USB device is first created, so interfaces arriving
            // later do not change it. HID descriptors, applied after the cameras, override the ids
            // and product name; the interface count is the largest any descriptor gives.
            for (const auto& [key, d] : i.cameras) {
                spec.vendorId = d.vendorId, spec.productId = d.productId, spec.product = d.name;
                spec.interfaces = std::max(spec.interfaces, d.interfaceCount);
            }
            for (const auto& [key, d] : i.hids) {
                spec.vendorId = d.vendorId, spec.productId = d.productId, spec.bcdDevice = d.versionNumber;
                spec.manufacturer = d.manufacturer, spec.product = d.product, spec.serial = d.serialNumber;
                spec.interfaces = std::max(spec.interfaces, d.interfaceCount);
            }
            p.usb = AddUsbDevice(spec);
        }
        for (const auto& [key, d] : i.cameras) {
            // Only interfaces not yet attached get a node, so a device plugged interface by
            // interface gains nodes over successive Follow calls.
            if (p.interfaces.count(key) != 0)
                continue;
            auto node = std::make_shared<VirtualCameraNode>(d);
            AddVideoNode(p.usb, d.interfaceNumber, node, d.name);
            // The closure holds the node's shared pointer, which keeps the node alive as long as
            // the entry exists.
            p.interfaces[key] = [node] { return node->Gone(); };
        }
        for (const auto& [key, d] : i.hids) {
            if (p.interfaces.count(key) != 0)
                continue;
            auto node = std::make_shared<VirtualHidNode>(d);
            AddHidrawNode(p.usb, d.interfaceNumber, node,
                          VendorReportDescriptor(d.inputReportLength, d.outputReportLength));
            p.interfaces[key] = [node] { return node->Gone(); };
        }
    }
}

} // namespace kernelmodel
