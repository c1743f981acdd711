// libFuzzer target over CData::Parse: random rule programs over a few fixed
// messages (a passport, an identity card, a credit card, a boarding pass, a
// Hong Kong identity card's data group and an empty message), with every
// Format, UseDLE and OutputType. A run must end, and its output must stay
// within the output bound.
//
// Input: byte 0 picks the message, byte 1 the Format, byte 2 UseDLE (bit 0)
// and OutputType (bits 1-2); the rest is the program.

#include "CData.h"
#include "Calendar.h"
#include "Clock.h"
#include "ParseRun.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

const std::string STX = "\x02", ETX = "\x03", CR = "\r", SO = "\x0e", SI = "\x0f", FS = "\x1c", GS = "\x1d",
                  RS = "\x1e", US = "\x1f";

std::unique_ptr<CData> Build(platform::ManualClock& clock, const std::string& bytes)
{
    auto data = std::make_unique<CData>();
    for (char c : bytes) {
        clock.Advance(1);
        data->AddByte(static_cast<uint8_t>(c));
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static platform::ManualClock clock(1000);
    static const std::array<std::unique_ptr<CData>, 6> messages = [] {
        platform::SetClock(&clock);
        CalendarSetToday(CalendarDate {2026, 12, 13});
        return std::array<std::unique_ptr<CData>, 6> {
            Build(clock, FS + STX + "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<" + CR +
                             "L898902C36UTO7408122F1204159ZE184226B<<<<<10" + CR + ETX + GS),
            Build(clock, FS + STX + "I<UTOD231458907<<<<<<<<<<<<<<<" + CR + "7408122F1204159UTO<<<<<<<<<<<6" + CR +
                             "ERIKSSON<<ANNA<MARIA<<<<<<<<<<" + CR + ETX + GS),
            Build(clock, SO + STX + "C" + "\x11" + "B4111111111111111^DOE/JOHN A.MR^2512101123" + CR + "\x21" +
                             ";4111111111111111=25121011234?" + ETX + SI),
            Build(clock, RS + STX + "6" + "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100" + CR + ETX +
                             US),
            Build(clock, "\x82" + STX + "CA123456<<<<<150101<<800101<<<" + CR + ETX + GS),
            Build(clock, GS),
        };
    }();
    if (size < 3)
        return 0;
    const CData& data = *messages[input[0] % messages.size()];
    const uint32_t format = input[1] % 7;
    const uint32_t useDle = input[2] & 1;
    const uint32_t outputType = (input[2] >> 1) & 3;
    const ByteText out = data.Parse(input + 3, size - 3, useDle, format, outputType);
    if (out.size() > ParseRun::kMaxOutputBytes)
        __builtin_trap();
    return 0;
}
