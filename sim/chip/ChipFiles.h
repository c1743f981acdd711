// The files of the simulated passport: EF.COM, DG1 with the ICAO specimen
// MRZ, DG2 with a small JPEG face, DG3 (listed only when asked for) and an
// EF.SOD of our own.
#pragma once

#include "SimCrypto.h"

#include <cstdint>
#include <map>
#include <string>

namespace chipsim {

// The specimen's MRZ (two lines of 44 characters) and its access-control
// fields, each with its check digit.
extern const char* const kSpecimenMrzLine1;
extern const char* const kSpecimenMrzLine2;
extern const char* const kSpecimenDocumentNumber;
extern const char* const kSpecimenDateOfBirth;
extern const char* const kSpecimenDateOfExpiry;

// Face image size.
constexpr int kFaceWidth = 60;
constexpr int kFaceHeight = 80;

// A grey face drawn on a plain background, JPEG-encoded; always the same.
Bytes FaceJpeg();

// A BER-TLV element.
Bytes Tlv(const Bytes& tag, const Bytes& value);

struct FileOptions {
    bool listDg3 = false;      // EF.COM lists DG3 (fingerprints, access-controlled)
    size_t dg2Padding = 0;     // extra bytes after the JPEG inside the face record
};

// The files by file identifier (0x011E EF.COM, 0x0101 DG1, 0x0102 DG2,
// 0x0103 DG3 when listed, 0x011D EF.SOD).
std::map<uint16_t, Bytes> BuildFiles(const FileOptions& options);

} // namespace chipsim
