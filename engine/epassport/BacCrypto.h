// The cryptographic pieces of Basic Access Control and secure messaging:
// SHA-1, DES and two-key 3DES (CBC, zero IV), ISO/IEC 9797-1 padding method 2
// and MAC algorithm 3 (the retail MAC), and DES key parity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace epassport {

// Wipes memory in a way the compiler keeps.
void WipeBytes(void* data, size_t length);

// Every character that is not a decimal digit becomes '0' for 'C', 'D' and
// 'O', '1' for 'I' and 'T', '5' for 'S'; the rest stay. (The OCR reads these
// letters in place of digits in the date fields.)
std::string fixMrzDigits(const std::string& text);

// ISO/IEC 9797-1 padding method 2: the data, 0x80, zeros up to the next
// multiple of 8. `out` must hold length + 8 bytes. Returns the padded length.
size_t padIso9797(uint8_t* out, const uint8_t* data, size_t length);

// The length of the data before method-2 padding, or -1 when the padding is
// not well formed.
long unpadIso9797(const uint8_t* data, size_t length);

// ISO/IEC 9797-1 MAC algorithm 3 over DES of the padded data, keys A and B
// of 8 bytes each. With an SSC, the SSC is first counted up by one and DES(A,
// SSC) starts the chain. Returns 1, 0 on a crypto failure.
int retailMac(uint8_t out[8], uint8_t* ssc, const uint8_t keyA[8], const uint8_t keyB[8],
              const uint8_t* data, size_t length);

// Sets bit 0 of every byte so that the byte has an odd number of one bits.
void adjustDesParity(uint8_t* bytes, size_t count);

// Counts an 8-byte big-endian number up by one, carrying through all bytes.
void IncrementSsc(uint8_t ssc[8]);

// SHA-1 of the data into 20 bytes. Returns false on a crypto failure.
bool Sha1(const uint8_t* data, size_t length, uint8_t digest[20]);

// Two-key 3DES in CBC mode with a zero IV over whole blocks (length a
// multiple of 8); out may equal in. Returns false on a crypto failure or a
// length that is not a multiple of 8.
bool TripleDesCbcEncrypt(const uint8_t key[16], const uint8_t* in, size_t length, uint8_t* out);
bool TripleDesCbcDecrypt(const uint8_t key[16], const uint8_t* in, size_t length, uint8_t* out);

} // namespace epassport
