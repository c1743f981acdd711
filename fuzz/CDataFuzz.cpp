// libFuzzer target over CData::AddByte: arbitrary reader bytes through both
// framers, the records, the data kind, the AuxPort treatment and every output
// format.
//
// Input: byte 0 is the ETX guard (0: none), byte 1 the milliseconds between two
// bytes (above 250 every byte starts a new message), the rest the byte stream.

#include "CData.h"
#include "Clock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static platform::ManualClock clock(1000);
    platform::SetClock(&clock);

    const int guard = data[0] == 0 ? -1 : data[0];
    const uint32_t step = data[1];
    auto message = std::make_unique<CData>("", guard);
    unsigned completed = 0;
    for (size_t i = 2; i < size; ++i) {
        clock.Advance(step);
        if (message->AddByte(data[i]) == 0)
            continue;
        const int kind = message->GetDataKind();
        if (kind < 0 || kind > 6 || message->GetLineCount() < 0 || message->GetLineCount() > CData::kMaxLines)
            __builtin_trap();
        (void)message->GetLinesText();
        message->ApplyAuxPort(completed++ & 1);
        for (uint32_t format = 0; format <= 5; ++format)
            (void)message->FormatOutput(completed & 2, format, 0);
        (void)message->FormatAurelan();
        (void)message->OcrData().FormatDateOfBirth(3, '/');
        (void)message->MsrData().FormatExpiry(3, '/');
        (void)message->BarcodeData().FormatFlightDate(3, '/');
        message = std::make_unique<CData>("", guard);
    }
    return 0;
}
