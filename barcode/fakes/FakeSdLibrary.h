// The script of the fake outside decoder libraries built for the tests
// (libSD2.so without a destroy function, libAD.so with one). Tests bind these
// exports by name from the same module the adapter loaded.
#pragma once

#include <cstdint>

extern "C" {
// Forgets the script and everything recorded.
void FakeSd_Reset();
// 1: SD_Create returns no handle.
void FakeSd_FailCreate(int fail);
// One more result for every decode: symbology and `length` bytes of text.
void FakeSd_AddResult(int32_t symbology, const char* text, int32_t length);
// 1: the decode goes on through every scripted result even when asked to stop.
void FakeSd_IgnoreStop(int ignore);
// 1: SD_Set refuses the property id (returns 0).
void FakeSd_RefuseId(uint32_t id);
// How often each was called or done.
int FakeSd_Decodes();
int FakeSd_ResultsDelivered();
int FakeSd_Destroys();
// The ids set, in order.
int FakeSd_SetCount();
uint32_t FakeSd_SetId(int index);
// 1 when the id was set, with its last value.
int FakeSd_LastValue(uint32_t id, intptr_t* value);
}

using FakeSdResetFn = void (*)();
using FakeSdFailCreateFn = void (*)(int);
using FakeSdAddResultFn = void (*)(int32_t, const char*, int32_t);
using FakeSdIgnoreStopFn = void (*)(int);
using FakeSdRefuseIdFn = void (*)(uint32_t);
using FakeSdCountFn = int (*)();
using FakeSdSetIdFn = uint32_t (*)(int);
using FakeSdLastValueFn = int (*)(uint32_t, intptr_t*);
