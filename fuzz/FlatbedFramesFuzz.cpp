// libFuzzer target over what the bridge sends the service on the flatbed
// pipe: the frame parser, then each frame as the bridge manager handles it
// (MRZ, bad decode, barcode, chip data groups, the attach record), and every
// message that makes through every output format and the customer format.
// Input: the pipe's bytes.

#include "CData.h"
#include "Clock.h"
#include "FakeManagerHost.h"
#include "FlatbedCallbacks.h"
#include "FlatbedDeviceInfo.h"
#include "FlatbedFrameParser.h"
#include "FlatbedPipeFrame.h"

#include <cstddef>
#include <cstdint>

namespace {

void Handle(FakeManagerHost& host, const FlatbedFrame& frame)
{
    const ByteText body(frame.body.begin(), frame.body.end());
    switch (frame.kind) {
    case FBBOMT_MRZDATARECEIVED: HandleMRZCallback(&host, body); break;
    case FBBOMT_BADDECODERECEIVED: HandleBadDecodeCallback(&host, ByteText(30, '*') + "\r"); break;
    case FBBOMT_BARCODEDATARECEIVED: HandleBarcodeCallback(&host, body); break;
    case FBBOMT_RFIDDG1RECEIVED_HKID: HandleRFIDCallback(&host, body, flatbed::kDataGroup1Hkid); break;
    case FBBOMT_DEVICEATTACHED: {
        FlatbedDeviceInfo device;
        device.Parse(body);
        const int slot = host.store.DeviceInfoStoreAppend("DocuvaneInterface.exe", "TARSEL", "OCR8xx",
                                                          device.StoredFirmware(), device.StoredSerialNo(),
                                                          device.Family(), device.Modes(), 1);
        host.store.DeviceInfoStoreRemove(slot);
        break;
    }
    default:
        if (frame.kind >= FBBOMT_RFIDDG1RECEIVED && frame.kind <= FBBOMT_RFIDDG15RECEIVED)
            HandleRFIDCallback(&host, body, frame.kind - 4);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::ManualClock clock(1000);
    static bool once = [] {
        platform::SetClock(&clock);
        return true;
    }();
    (void)once;
    FakeManagerHost host;
    FlatbedFrameParser parser;
    for (size_t i = 0; i < size; ++i) {
        clock.Advance(1);
        if (parser.Push(data[i]) == FlatbedFrameParser::Result::Frame) {
            const FlatbedFrame& frame = parser.GetFrame();
            if (frame.body.size() > static_cast<size_t>(kFlatbedMaxBody))
                __builtin_trap();
            Handle(host, frame);
        }
    }
    for (const auto& message : host.queue) {
        const int kind = message->GetDataKind();
        if (kind < 0 || kind > 6)
            __builtin_trap();
        for (uint32_t format = 0; format <= 5; ++format)
            for (uint32_t outputType = 0; outputType <= 2; ++outputType)
                for (uint32_t useDle = 0; useDle <= 1; ++useDle)
                    (void)message->FormatOutput(useDle, format, outputType);
        (void)message->FormatAurelan();
    }
    return 0;
}
