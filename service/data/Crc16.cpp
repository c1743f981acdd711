/*
 * Runs Crc16Update over a buffer from 0; InitCrcTables has nothing to build.
 */
#include "Crc16.h"

void InitCrcTables() {}

uint16_t Crc16OfBuffer(const void* bytes, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint16_t running = 0;
    for (size_t i = 0; i < count; ++i)
        running = Crc16Update(p[i], running);
    return running;
}
