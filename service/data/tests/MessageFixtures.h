// Bytes the readers send, for the tests of messages, formats and rules.
#pragma once

#include "CData.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace messagetest {

using namespace std::string_literals;

const std::string STX = "\x02", ETX = "\x03", CR = "\r", LF = "\n", SO = "\x0e", SI = "\x0f", DLE = "\x10",
                  DC1 = "\x11", FS = "\x1c", GS = "\x1d", RS = "\x1e", US = "\x1f", SOH = "\x01", NUL = "\0"s;

// The specimen passport of ICAO Doc 9303 (TD3).
const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

inline std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// CRC-16/ARC, bit by bit.
inline uint16_t Arc(const std::string& bytes)
{
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// An ARINC frame: STX, the body with every control byte escaped by DLE, ETX,
// and the CRC of STX + body + ETX, high byte first.
inline std::string Arinc(const std::string& body)
{
    std::string frame = STX;
    for (char c : body) {
        if (static_cast<unsigned char>(c) < 0x20)
            frame += DLE;
        frame += c;
    }
    const uint16_t crc = Arc(STX + body + ETX);
    return frame + ETX + Byte(crc >> 8) + Byte(crc & 0xFF);
}

// A message fed byte by byte, 1 ms apart on the clock; it must complete on
// its last byte.
inline std::unique_ptr<CData> FeedMessage(platform::ManualClock& clock, const std::string& bytes)
{
    auto data = std::make_unique<CData>();
    for (size_t i = 0; i < bytes.size(); ++i) {
        clock.Advance(1);
        const int done = data->AddByte(static_cast<uint8_t>(bytes[i]));
        EXPECT_EQ(done != 0, i + 1 == bytes.size()) << "byte " << i;
    }
    return data;
}

} // namespace messagetest
