// The stub firmware updater of the tests. Its extra export FirmwareStub
// scripts it and reads back what it was called with, a line per call:
// "GetFirmwareUpdater a b", then the slot and its arguments ("0 3509 8196",
// "5 7", "7").
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct FirmwareStubScript {
    int32_t results[10]; // each slot's result; 7: while no programming runs
    int32_t programMs;   // how long ProgramFirmware takes, the percentage climbing 0 to 100
    int32_t hold;        // non-zero: ProgramFirmware stops at 50 until a script with hold 0
};

// Takes `script` when not null, empties the record when clearRecord is
// non-zero, copies the record (cut to size, zero-ended) into `record` when
// not null; returns the record's length.
typedef size_t (*FirmwareStubFn)(const FirmwareStubScript* script, int clearRecord, char* record, size_t size);
}
