// A model of the kernel's device interfaces, for the hidraw and V4L2 backends
// to run against unchanged where the machine has no such device: a device
// tree as udev shows it (USB devices, their interfaces, hid devices and the
// hidraw and video4linux nodes), sysfs files, and device nodes whose calls
// (open, close, ioctl, mmap, poll, read, write, flock) go to a node model
// (V4l2CameraModel.h, HidrawModel.h). Paths and descriptors that are not the
// model's go to the kernel, so a process keeps its own files; only a video or
// hidraw node, or a path below the model's USB bus, that the model does not
// have is missing (ENOENT), as on a machine without it.
//
// Descriptors of the model's nodes are real descriptors (of an eventfd), so
// their numbers never clash with the process's own; a sysfs file opens as a
// memfd holding its text. Buffers a node hands to mmap are memfd pages, the
// same memory on both sides, as a driver's are.
#pragma once

#include "DeviceSystem.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kernelmodel {

// Wakes the callers of poll when any node's state changes.
class Waker {
public:
    void Notify();
    uint64_t Generation();
    // Waits until the generation is no longer `seen`, at most until the
    // deadline (timeoutMs < 0: no bound). False on time-out.
    bool WaitPast(uint64_t seen, int timeoutMs);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_generation = 0;
};

// A character device the model's driver serves. Calls answer 0 or more, or
// -errno; they come without the model's lock held, from any thread.
class Node {
public:
    virtual ~Node() = default;
    virtual int OnOpen() { return 0; }
    virtual void OnClose(int fd) { (void)fd; }
    virtual int OnIoctl(int fd, unsigned long request, void* arg)
    {
        (void)fd, (void)request, (void)arg;
        return -25;  // ENOTTY
    }
    // A mapping of the node's memory; MAP_FAILED with `error` set.
    virtual void* OnMmap(size_t length, int prot, int flags, off_t offset, int& error);
    virtual void OnMunmap(void* address) { (void)address; }
    virtual short OnPoll(int fd, short events) = 0;
    virtual ssize_t OnRead(int fd, void* buffer, size_t size);
    virtual ssize_t OnWrite(int fd, const void* data, size_t size);

    // The device is pulled out: every call on it fails from now on.
    virtual void Unplug() = 0;

    void AttachWaker(std::shared_ptr<Waker> waker) { m_waker = std::move(waker); }

protected:
    void Changed()
    {
        if (m_waker)
            m_waker->Notify();
    }

private:
    std::shared_ptr<Waker> m_waker;
};

// One device of the tree.
struct SysEntry {
    std::string subsystem;
    std::string devtype;
    std::string sysname;
    std::string syspath;
    std::string devnode;
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> files;  // name below syspath -> content
    std::shared_ptr<SysEntry> parent;
    std::shared_ptr<Node> node;
};

// What a simulated USB device says of itself.
struct UsbDeviceSpec {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0x0100;
    unsigned interfaces = 1;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::vector<uint8_t> descriptors;  // the configuration's descriptors (UVC units)
};

class KernelModel : public platform::DeviceSystem {
public:
    KernelModel();
    ~KernelModel() override;

    // A USB device on the next port of bus 1 ("1-1", "1-2", ...).
    std::shared_ptr<SysEntry> AddUsbDevice(const UsbDeviceSpec& spec);
    // A capture node /dev/videoN on interface `interfaceNumber` of the device;
    // `capture` false makes a node that cannot capture (uvcvideo's metadata
    // node). The node's name attribute is `name`.
    std::shared_ptr<SysEntry> AddVideoNode(const std::shared_ptr<SysEntry>& usb, int interfaceNumber,
                                           std::shared_ptr<Node> node, const std::string& name,
                                           bool capture = true);
    // A hid device with its /dev/hidrawN on interface `interfaceNumber`.
    std::shared_ptr<SysEntry> AddHidrawNode(const std::shared_ptr<SysEntry>& usb, int interfaceNumber,
                                            std::shared_ptr<Node> node,
                                            const std::vector<uint8_t>& reportDescriptor);
    // Pulls the USB device out: its entries leave the tree and its nodes
    // fail every call.
    void Unplug(const std::shared_ptr<SysEntry>& usb);

    // The open descriptors of the model's nodes.
    size_t OpenFiles();

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    ssize_t Read(int fd, void* buffer, size_t size) override;
    ssize_t Write(int fd, const void* data, size_t size) override;
    int Flock(int fd, int operation) override;
    void ForEachDevice(const char* subsystem,
                       const std::function<void(const platform::SysDevice& device)>& each) override;
    std::unique_ptr<platform::SysDevice> DeviceBySysname(const char* subsystem, const char* sysname) override;
    bool ShowsVirtualBuses() const override { return m_showsVirtualBuses; }

protected:
    bool m_showsVirtualBuses = false;

private:
    std::shared_ptr<SysEntry> AddInterface(const std::shared_ptr<SysEntry>& usb, int interfaceNumber);
    std::shared_ptr<Node> NodeOf(int fd);

    struct OpenFile {
        std::shared_ptr<Node> node;
    };

    std::shared_ptr<Waker> m_waker = std::make_shared<Waker>();
    std::mutex m_lock;  // guards what follows
    std::vector<std::shared_ptr<SysEntry>> m_entries;
    std::map<int, OpenFile> m_files;
    std::map<const Node*, int> m_flocks;       // node -> the descriptor holding its flock
    std::map<void*, std::shared_ptr<Node>> m_mappings;
    unsigned m_nextPort = 1;
    unsigned m_nextVideo = 0;
    unsigned m_nextHidraw = 0;
    unsigned m_nextHid = 1;
};

} // namespace kernelmodel
