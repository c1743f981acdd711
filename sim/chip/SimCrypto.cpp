/*
 * Wraps libcrypto's EVP interface. Cipher is the shared core: zero IV, EVP padding off, and an
 * empty result on any failure or on input that is not whole 8-byte blocks. Des runs single DES
 * through 3DES, RetailMac combines Pad, a CBC chain and two Des calls, and DeriveKey hashes a seed
 * with a counter before setting DES parity.
 */
#include "SimCrypto.h"

#include <openssl/evp.h>

#include <memory>

namespace chipsim {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

Bytes Cipher(const EVP_CIPHER* cipher, const Bytes& key24or16, const Bytes& data, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    // Padding is off, so input must be whole 8-byte blocks; anything else returns empty.
    if (!ctx || data.size() % 8 != 0)
        return {};
    const uint8_t iv[8] = {};
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key24or16.data(), iv, encrypt ? 1 : 0) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Eight spare bytes leave room for EVP_CipherFinal_ex; the output is then cut to the bytes
    // actually written.
    Bytes out(data.size() + 8);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
        return {};
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

Bytes Des(const Bytes& key8, const Bytes& block, bool encrypt)
{
    Bytes k;
    // The key repeated three times makes EDE reduce to a single DES pass.
    for (int i = 0; i < 3; ++i)
        k.insert(k.end(), key8.begin(), key8.end());
    return Cipher(EVP_des_ede3_ecb(), k, block, encrypt);
}

} // namespace

Bytes Sha1(const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr) != 1)
        return {};
    out.resize(n);
    return out;
}

Bytes Pad(const Bytes& data)
{
    Bytes out = data;
    out.push_back(0x80);
    while (out.size() % 8 != 0)
        out.push_back(0x00);
    return out;
}

bool Unpad(const Bytes& padded, Bytes& data)
{
    // Drops trailing zeros, then requires a 0x80 before them and fewer than eight zeros; 41 42 43
    // 80 00 00 00 00 yields 41 42 43. Empty input fails.
    size_t end = padded.size();
    while (end > 0 && padded[end - 1] == 0x00)
        --end;
    if (end == 0 || padded[end - 1] != 0x80 || padded.size() - end >= 8)
        return false;
    data.assign(padded.begin(), padded.begin() + static_cast<long>(end - 1));
    return true;
}

Bytes TdesCbc(const Bytes& key, const Bytes& data, bool encrypt)
{
    if (key.size() != 16)
        return {};
    return Cipher(EVP_des_ede_cbc(), key, data, encrypt);
}

// Reads 16 key bytes without checking the size. The result is the chain's last block decrypted
// with B, then encrypted with A.
Bytes RetailMac(const Bytes& key, const Bytes& data)
{
    const Bytes ka(key.begin(), key.begin() + 8);
    const Bytes kb(key.begin() + 8, key.begin() + 16);
    const Bytes padded = Pad(data);
    // Single-DES CBC with key A; its last block is the chain's result.
    Bytes k3;
    for (int i = 0; i < 3; ++i)
        k3.insert(k3.end(), ka.begin(), ka.end());
    const Bytes chain = Cipher(EVP_des_ede3_cbc(), k3, padded, true);
    if (chain.size() < 8)
        return {};
    const Bytes last(chain.end() - 8, chain.end());
    return Des(ka, Des(kb, last, false), true);
}

Bytes DeriveKey(const Bytes& seed, uint8_t counter)
{
    Bytes in = seed;
    in.insert(in.end(), {0x00, 0x00, 0x00, counter});
    Bytes key = Sha1(in);
    // The 20-byte SHA-1 digest is cut to 16 key bytes.
    key.resize(16);
    for (uint8_t& b : key) {
        int ones = 0;
        for (int bit = 1; bit < 8; ++bit)
            ones += (b >> bit) & 1;
        // Bit 0 is set so each byte has an odd count of ones; 0x02 has one one in bits 1 to 7, so
        // it stays 0x02.
        b = static_cast<uint8_t>((b & 0xFE) | (ones % 2 == 0 ? 1 : 0));
    }
    return key;
}

} // namespace chipsim
