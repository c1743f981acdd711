// The CRC of the loader's XMODEM packets: polynomial 0x1021, initial value 0,
// no reflection, no final XOR ("123456789" gives 0x31C3). Not the readers'
// message CRC (Crc16.h), which is another variant.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t Crc16Xmodem(const uint8_t* data, size_t length);
