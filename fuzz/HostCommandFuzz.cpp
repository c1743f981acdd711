// libFuzzer target over the host command machine: every byte the host
// software sends on the serial port, in any order and split anywhere. Input:
// byte 0 holds the machine's start (bit 0: a stripe read waits for polled
// mode), the rest are the host's bytes. Replies stay bounded and the machine
// stays in one of its states.

#include "CData.h"
#include "CDeviceInfoStore.h"
#include "Clock.h"
#include "HostCommandMachine.h"
#include "HostReplies.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

class Port : public HostCommandPort {
public:
    explicit Port(const CDeviceInfoStore& store) : m_store(store) {}
    void WriteHost(const ByteText& bytes) override
    {
        if (bytes.size() > 4096)
            __builtin_trap();
        written += bytes.size();
    }
    ByteText DeviceInfoReply(uint8_t wrapper) override { return hostlink::DeviceInfoReply(m_store, wrapper, "1.0"); }
    size_t written = 0;

private:
    const CDeviceInfoStore& m_store;
};

std::unique_ptr<CData> StripeRead(platform::ManualClock& clock)
{
    const std::string bytes = "\x0e\x02" "C\x11" "B4111111111111111^DOE/JOHN^2512\r\x03\x0f";
    auto message = std::make_unique<CData>();
    for (char c : bytes) {
        clock.Advance(1);
        message->AddByte(static_cast<uint8_t>(c));
    }
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::ManualClock clock(1000);
    static COwnedDeviceInfoStore* store = [] {
        platform::SetClock(&clock);
        auto* s = new COwnedDeviceInfoStore;
        s->DeviceInfoStoreAppend("\\\\?\\hid#vid_1234&pid_0120&mi_00#1", "TARSEL", "OCR/MSR", "2.04", "42", "MFD",
                                 "MSR/OCR", 1);
        return s;
    }();
    if (size < 1)
        return 0;
    HostCommandMachine machine;
    Port port(*store);
    for (size_t i = 1; i < size; ++i) {
        machine.Feed(data[i], port);
        if (machine.State() > HostCommandMachine::kImagerCommand)
            __builtin_trap();
        if ((data[0] & 1) != 0 && machine.PolledMode() && machine.HeldMessage() == nullptr) {
            std::unique_ptr<CData> read = StripeRead(clock);
            machine.TakePolledMessage(read);
        }
    }
    const uint8_t option = machine.OptionValue();
    if (option != '0' && option != '1')
        __builtin_trap();
    return 0;
}
