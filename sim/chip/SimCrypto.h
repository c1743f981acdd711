// The chip simulator's own cryptography, on OpenSSL's libcrypto, kept apart
// from the engine's so that one mistake cannot pass both: SHA-1, two-key 3DES
// in CBC mode with a zero IV, single DES (as 3DES with one key thrice), the
// ISO/IEC 9797-1 padding method 2 and MAC algorithm 3.
#pragma once

#include <cstdint>
#include <vector>

namespace chipsim {

using Bytes = std::vector<uint8_t>;

Bytes Sha1(const Bytes& data);
Bytes Pad(const Bytes& data);
// The data before the padding; false when the padding is malformed.
bool Unpad(const Bytes& padded, Bytes& data);
// key is 16 bytes, data whole blocks. Empty on failure.
Bytes TdesCbc(const Bytes& key, const Bytes& data, bool encrypt);
// MAC algorithm 3 over Pad(data) with the 16-byte key (A, B).
Bytes RetailMac(const Bytes& key, const Bytes& data);
// K_enc (counter 1) or K_mac (counter 2) from a 16-byte seed, with DES parity.
Bytes DeriveKey(const Bytes& seed, uint8_t counter);

} // namespace chipsim
