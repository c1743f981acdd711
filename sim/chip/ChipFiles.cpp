/*
 * Builds the simulated chip's files as nested BER-TLV byte strings, keyed by file identifier.
 * BuildFiles wraps every file in Tlv and joins parts with Concat. DG2 holds a face record that
 * FaceRecord lays out around the grey JPEG from FaceJpeg, with any requested zero padding.
 * EF.COM's tag list gains DG3's tag under the same option that builds DG3, so the list always
 * matches the files present. FaceJpeg drives libjpeg with an error handler that longjmps back, so
 * an encoder failure yields an empty vector instead of exiting.
 */
#include "ChipFiles.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace chipsim {

const char* const kSpecimenMrzLine1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const char* const kSpecimenMrzLine2 = "L898902C<3UTO6908061F9406236ZE184226B<<<<<14";
const char* const kSpecimenDocumentNumber = "L898902C<3";
const char* const kSpecimenDateOfBirth = "6908061";
const char* const kSpecimenDateOfExpiry = "9406236";

namespace {

// The string's bytes, without its terminating NUL.
Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// mgr must stay the first member: OnJpegError casts cinfo->err, which points at mgr, back to the
// whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo)
{
    // libjpeg's error_exit must not return, so control jumps back to the setjmp in FaceJpeg.
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// The low n bytes of v, most significant first; Be(0x0102, 2) gives {0x01, 0x02}, and bits above n
// bytes are dropped.
Bytes Be(uint32_t v, int n)
{
    Bytes out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// ISO/IEC 19794-5 facial record with two feature points and the image.
Bytes FaceRecord(const Bytes& image)
{
    const uint16_t points = 2;
    // 20 bytes of facial information, 8 per feature point and 12 of image information, matching
    // the three Concat steps below; a 1000-byte image gives 20 + 16 + 12 + 1000 = 1048.
    const uint32_t blockLength = 20 + 8 * points + 12 + static_cast<uint32_t>(image.size());
    // The 14 header bytes are the two 4-byte texts, the 4-byte record length and the 2-byte field;
    // 1048 becomes 1062.
    const uint32_t recordLength = 14 + blockLength;
    Bytes r = Concat({Text("FAC"), {0x00}, Text("010"), {0x00}, Be(recordLength, 4), Be(1, 2)});
    // Facial information: block length, feature points, gender, eyes, hair,
    // feature mask, expression, pose angles and their uncertainty.
    r = Concat({r, Be(blockLength, 4), Be(points, 2), {0x02, 0x01, 0x01}, {0x00, 0x00, 0x00}, {0x00, 0x01},
                {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}});
    // Feature points: type, code, x, y, reserved.
    r = Concat({r, {0x01, 0x31}, Be(20, 2), Be(32, 2), Be(0, 2), {0x01, 0x32}, Be(40, 2), Be(32, 2), Be(0, 2)});
    // Image information: full frontal, JPEG, width, height, 24-bit RGB,
    // unknown source and device, quality unspecified.
    r = Concat({r, {0x01, 0x00}, Be(kFaceWidth, 2), Be(kFaceHeight, 2), {0x01, 0x00}, Be(0, 2), Be(0, 2)});
    return Concat({r, image});
}

} // namespace

// Definite-length encoding: one byte below 128, 0x81 plus one byte below 256, else 0x82 plus two
// bytes. A 200-byte value gets 81 C8, a 300-byte one 82 01 2C.
Bytes Tlv(const Bytes& tag, const Bytes& value)
{
    Bytes out = tag;
    const size_t n = value.size();
    if (n < 0x80)
        out.push_back(static_cast<uint8_t>(n));
    else if (n < 0x100)
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    else
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Draws an 8-bit grey image row by row, where later shapes overwrite earlier ones: an ellipse
// centred at (30, 42) with radii 22 and 30, two eyes of radius 4 and a mouth bar, then encodes it
// at quality 80.
Bytes FaceJpeg()
{
    std::vector<uint8_t> pixels(kFaceWidth * kFaceHeight);
    for (int y = 0; y < kFaceHeight; ++y) {
        for (int x = 0; x < kFaceWidth; ++x) {
            const double fx = (x - 30.0) / 22.0;
            const double fy = (y - 42.0) / 30.0;
            uint8_t v = 210; // background
            if (fx * fx + fy * fy <= 1.0)
                v = 160; // face
            if ((std::hypot(x - 21.0, y - 34.0) < 4.0) || (std::hypot(x - 39.0, y - 34.0) < 4.0))
                v = 40; // eyes
            if (y >= 55 && y <= 58 && x >= 22 && x <= 38)
                v = 70; // mouth
            pixels[y * kFaceWidth + x] = v;
        }
    }
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Set before any libjpeg call, so an error at any later step lands here and the memory buffer
    // is freed.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates buffer and sets size when compression finishes; the buffer is released
    // with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kFaceWidth;
    cinfo.image_height = kFaceHeight;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // Must follow in_color_space, since the defaults are chosen from the colour space.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which moves this row pointer through
        // pixels.
        JSAMPROW row = &pixels[cinfo.next_scanline * kFaceWidth];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

std::map<uint16_t, Bytes> BuildFiles(const FileOptions& options)
{
    std::map<uint16_t, Bytes> files;
    // EF.COM's list uses the outer tags DG1 and DG2 get below.
    Bytes tags = {0x61, 0x75};
    if (options.listDg3)
        tags.push_back(0x63);
    files[0x011E] = Tlv({0x60}, Concat({Tlv({0x5F, 0x01}, Text("0107")), Tlv({0x5F, 0x36}, Text("040000")),
                                        Tlv({0x5C}, tags)}));
    files[0x0101] = Tlv({0x61}, Tlv({0x5F, 0x1F}, Concat({Text(kSpecimenMrzLine1), Text(kSpecimenMrzLine2)})));

    Bytes image = FaceJpeg();
    // The padding sits inside the face record, so FaceRecord's lengths and every enclosing Tlv
    // length count it.
    image.insert(image.end(), options.dg2Padding, 0x00);
    const Bytes header = Tlv({0xA1}, {0x80, 0x02, 0x01, 0x01, 0x81, 0x01, 0x02, 0x87, 0x02, 0x01, 0x01,
                                      0x88, 0x02, 0x00, 0x08});
    const Bytes biometric = Tlv({0x7F, 0x60}, Concat({header, Tlv({0x5F, 0x2E}, FaceRecord(image))}));
    files[0x0102] = Tlv({0x75}, Tlv({0x7F, 0x61}, Concat({{0x02, 0x01, 0x01}, biometric})));

    // Built only together with the 0x63 entry in EF.COM's list.
    if (options.listDg3)
        files[0x0103] = Tlv({0x63}, Tlv({0x7F, 0x61}, {0x02, 0x01, 0x00}));

    // A signed-data shell of our own; nothing checks its signature.
    const Bytes oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    files[0x011D] = Tlv({0x77}, Tlv({0x30}, Concat({oid, Tlv({0xA0}, Tlv({0x04}, Text("simulated document security object")))})));
    return files;
}

} // namespace chipsim
