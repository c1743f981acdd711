// Control exports of the fake engine library that the bridge's tests load in
// place of the real engine. Tests reach them with dlsym on the loaded module.
//
// With DOCUVANE_FAKE_SESSION=1 in the environment at rdInitialiseReader, the
// fake plays one scripted session on a thread of its own once reading starts:
// an MRZ, a barcode, the chip's data group 1, a bad decode, then the camera
// goes away. With DOCUVANE_FAKE_SESSION=hang, rdStartRead never returns.
#pragma once

#include <cstdint>

extern "C" {
// Forgets every registration, count and setting.
void FakeEngine_Reset();
// Status words and answers.
void FakeEngine_SetCameraReady(int ready);
void FakeEngine_SetChipPresent(int present);
void FakeEngine_SetStartReadResult(int result);
void FakeEngine_SetBarcodeStatus(int status);
// Calls of an export ("rdStartRead", ...) or the last value given to an
// option ("Sounder", "DataGroups", "InitRfid", "EnableBarcode", "DecodeOrder",
// "StateMachine", "AirportMode", "CropAndRotate", "MRZValidation",
// "TrevaloSounder"); -1 when never called.
int FakeEngine_Value(const char* name);
// The callbacks, fired on the caller's thread, as the engine's threads do.
void FakeEngine_FireMrz(const char* text);
void FakeEngine_FireBarcode(int32_t symbology, const char* text);
void FakeEngine_FireRfid(const uint8_t* data, int count, unsigned groupBit);
void FakeEngine_FireBadDecode();
}

// The 93-byte data group 1 of the scripted session's passport.
inline constexpr const char* kFakePassportMrz =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\n"
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10\n";
