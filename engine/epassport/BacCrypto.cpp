/*
 * Implements the primitives behind BacContext on top of libtomcrypt: single DES and two-key 3DES,
 * CBC with a zero IV, the retail MAC, SHA-1, ISO 9797-1 method-2 padding, DES parity and the SSC
 * counter. Expanded keys live in a KeySchedule that wipes them when it goes.
 */
#include "BacCrypto.h"

#include <cstring>
#include <strings.h>
#include <tomcrypt.h>

namespace epassport {

namespace {

// A DES or 3DES key schedule that is wiped when it goes.
class KeySchedule {
public:
    // Wipes the expanded key on every exit path, early failure returns included.
    ~KeySchedule() { WipeBytes(&m_key, sizeof m_key); }
    symmetric_key* get() { return &m_key; }

private:
    symmetric_key m_key{};
};

bool DesBlock(const uint8_t key[8], const uint8_t in[8], uint8_t out[8], bool decrypt)
{
    KeySchedule ks;
    if (des_setup(key, 8, 0, ks.get()) != CRYPT_OK)
        return false;
    const int rc = decrypt ? des_ecb_decrypt(in, out, ks.get()) : des_ecb_encrypt(in, out, ks.get());
    return rc == CRYPT_OK;
}

bool SetupTripleDes(const uint8_t key[16], KeySchedule& ks)
{
    // Two-key 3DES is three-key 3DES with K3 = K1.
    uint8_t k24[24];
    memcpy(k24, key, 16);
    // K1 K2 K1: bytes 0 to 7 are repeated as the third key.
    memcpy(k24 + 16, key, 8);
    const bool ok = des3_setup(k24, 24, 0, ks.get()) == CRYPT_OK;
    WipeBytes(k24, sizeof k24);
    return ok;
}

} // namespace

void WipeBytes(void* data, size_t length)
{
    if (data != nullptr && length != 0)
        explicit_bzero(data, length);
}

std::string fixMrzDigits(const std::string& text)
{
    std::string out = text;
    // Example: "9O12I5" becomes "901215".
    for (char& c : out) {
        if (c >= '0' && c <= '9')
            continue;
        switch (c) {
        case 'C': case 'D': case 'O': c = '0'; break;
        case 'I': case 'T': c = '1'; break;
        case 'S': c = '5'; break;
        default: break;
        }
    }
    return out;
}

size_t padIso9797(uint8_t* out, const uint8_t* data, size_t length)
{
    // memmove allows out and data to overlap, so padding can be done in place.
    if (length != 0 && out != data)
        memmove(out, data, length);
    size_t n = length;
    out[n++] = 0x80;
    // At least one byte is always added: 5 bytes pad to 8, and 8 bytes pad to 16.
    while (n % 8 != 0)
        out[n++] = 0x00;
    return n;
}

long unpadIso9797(const uint8_t* data, size_t length)
{
    size_t i = length;
    while (i > 0 && data[i - 1] == 0x00)
        --i;
    // Example: 41 42 80 00 00 00 00 00 stops at index 2, so 2 is returned; all zeros, a last
    // non-zero byte other than 0x80, or more than 8 padding bytes give -1.
    if (i == 0 || data[i - 1] != 0x80 || length - (i - 1) > 8)
        return -1;
    return static_cast<long>(i - 1);
}

void adjustDesParity(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t high = bytes[i] & 0xFE;
        const int ones = __builtin_popcount(high);
        // Example: 0x00 becomes 0x01, and 0x03 becomes 0x02.
        bytes[i] = static_cast<uint8_t>(high | ((ones % 2 == 0) ? 1 : 0));
    }
}

void IncrementSsc(uint8_t ssc[8])
{
    for (int i = 7; i >= 0; --i) {
        // Stops at the first byte that did not wrap: 00 .. 00 FF becomes 00 .. 01 00.
        if (++ssc[i] != 0)
            break;
    }
}

int retailMac(uint8_t out[8], uint8_t* ssc, const uint8_t keyA[8], const uint8_t keyB[8],
              const uint8_t* data, size_t length)
{
    uint8_t state[8] = {};
    uint8_t block[8];
    KeySchedule a;
    if (des_setup(keyA, 8, 0, a.get()) != CRYPT_OK)
        return 0;
    if (ssc != nullptr) {
        IncrementSsc(ssc);
        // Equal to putting the SSC in front as a first block under a zero IV.
        if (des_ecb_encrypt(ssc, state, a.get()) != CRYPT_OK)
            return 0;
    }
    // The data, then the padding, block by block, without a padded copy.
    size_t pos = 0;
    bool padded = false;
    while (!padded) {
        size_t n = 0;
        while (n < 8 && pos < length)
            block[n++] = data[pos++];
        // A short or empty block ends the loop after its padding; when length is a multiple of 8
        // the loop runs once more for a whole block 80 00 .. 00, and length 0 gives that block
        // alone.
        if (n < 8) {
            block[n++] = 0x80;
            while (n < 8)
                block[n++] = 0x00;
            padded = true;
        }
        for (int i = 0; i < 8; ++i)
            state[i] ^= block[i];
        if (des_ecb_encrypt(state, state, a.get()) != CRYPT_OK)
            return 0;
    }
    uint8_t tmp[8];
    // The last step of MAC algorithm 3: decrypt with key B, then encrypt again with key A.
    const bool ok = DesBlock(keyB, state, tmp, true) && des_ecb_encrypt(tmp, out, a.get()) == CRYPT_OK;
    WipeBytes(state, sizeof state);
    WipeBytes(tmp, sizeof tmp);
    WipeBytes(block, sizeof block);
    return ok ? 1 : 0;
}

bool Sha1(const uint8_t* data, size_t length, uint8_t digest[20])
{
    hash_state md;
    const bool ok = sha1_init(&md) == CRYPT_OK && sha1_process(&md, data, length) == CRYPT_OK
        && sha1_done(&md, digest) == CRYPT_OK;
    WipeBytes(&md, sizeof md);
    return ok;
}

bool TripleDesCbcEncrypt(const uint8_t key[16], const uint8_t* in, size_t length, uint8_t* out)
{
    if (length % 8 != 0)
        return false;
    KeySchedule ks;
    if (!SetupTripleDes(key, ks))
        return false;
    uint8_t chain[8] = {};
    // Each input block is read before its output is written, so out may equal in.
    for (size_t off = 0; off < length; off += 8) {
        uint8_t block[8];
        for (int i = 0; i < 8; ++i)
            block[i] = in[off + i] ^ chain[i];
        if (des3_ecb_encrypt(block, chain, ks.get()) != CRYPT_OK)
            return false;
        memcpy(out + off, chain, 8);
    }
    WipeBytes(chain, sizeof chain);
    return true;
}

bool TripleDesCbcDecrypt(const uint8_t key[16], const uint8_t* in, size_t length, uint8_t* out)
{
    if (length % 8 != 0)
        return false;
    KeySchedule ks;
    if (!SetupTripleDes(key, ks))
        return false;
    uint8_t chain[8] = {};
    for (size_t off = 0; off < length; off += 8) {
        uint8_t cipher[8];
        uint8_t plain[8];
        // The cipher block is copied before out is written, since it is the next chain value even
        // when out equals in.
        memcpy(cipher, in + off, 8);
        if (des3_ecb_decrypt(cipher, plain, ks.get()) != CRYPT_OK)
            return false;
        for (int i = 0; i < 8; ++i)
            out[off + i] = plain[i] ^ chain[i];
        memcpy(chain, cipher, 8);
        WipeBytes(plain, sizeof plain);
    }
    return true;
}

} // namespace epassport
