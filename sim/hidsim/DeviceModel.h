// A simulated HID device: the interfaces it shows on the virtual bus, how it
// frames the bytes it emits into input reports, and how it answers output
// reports. hidsim plays a model with a script; the reader models derive from
// this class.
#pragma once

#include "hid/VirtualBus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hidsim {

using Bytes = std::vector<uint8_t>;

class DeviceModel {
public:
    virtual ~DeviceModel() = default;

    // One descriptor per interface; hidsim fills in the instance numbers.
    virtual std::vector<platform::hid::VirtualDescriptor> Interfaces() const = 0;

    // The interface (index into Interfaces) that carries the device's data.
    virtual size_t DataInterface() const { return 0; }

    // The input reports that carry `data` on the data interface.
    virtual std::vector<Bytes> Frame(const Bytes& data) const = 0;

    // The device's answer to one output report on interface `index`: input
    // reports, each with the interface it goes out on.
    virtual std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report)
    {
        (void)index;
        (void)report;
        return {};
    }

    // Whether the device takes an output report set through its control
    // channel (the host's set-output-report); a refused one fails on the
    // host's side and is not answered.
    virtual bool AcceptsOutputReport(size_t index, const Bytes& report)
    {
        (void)index;
        (void)report;
        return true;
    }

    // Lines for the player's log that the device noted since it was last
    // asked.
    virtual std::vector<std::string> TakeLogLines() { return {}; }

    // Asked every pass of the player (at least every 20 ms) with the time in
    // milliseconds: input reports the device sends of its own accord. They go
    // out only while a host has the device open.
    virtual std::vector<std::pair<size_t, Bytes>> Poll(uint64_t nowMs)
    {
        (void)nowMs;
        return {};
    }

    // Asked after each answer: the device this one has become (an engine
    // that went into its boot loader, a loader that started the application),
    // or null. The player unplugs, waits the re-enumeration time and plugs the
    // successor's interfaces under the same instance numbers.
    virtual std::unique_ptr<DeviceModel> TakeSuccessor() { return nullptr; }
};

} // namespace hidsim
