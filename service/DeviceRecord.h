// One record of the device-information store: what a manager thread learnt of
// its reader, reported to the host's identification query. Texts are
// zero-terminated and cut to their fields.
#pragma once

#include <cstdint>

struct DeviceRecord {
    char Make[8] = {};
    char Model[9] = {};
    char Version[11] = {};
    char SerialNo[11] = {};
    char HardwareFamily[4] = {}; // SFD, MFD or KYB
    char PossibleModes[13] = {}; // such as MSR/OCR/GLR
    int32_t AddToQuery = 0;      // non-zero: reported to the host's query
};
