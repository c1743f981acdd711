/*
 * Holds the state of one Basic Access Control run and the secure messaging after it.
 * ComputeKeySeed stores the MRZ information and its seed, DeriveKeys turns a seed into K_enc and
 * K_mac, BuildMutualAuthenticate builds EXTERNAL AUTHENTICATE, and UnwrapResponse plus
 * DeriveSessionKeys swap in the session keys. After that WrapCommand and UnwrapResponse share the
 * caller's SSC, each counting it up once through retailMac.
 */
#include "BacContext.h"

#include "BacCrypto.h"

#include <cstring>

namespace epassport {

namespace {

// A wiped scratch buffer for plain text and key material.
template <size_t N>
struct Scratch {
    // Zero-initialised, so bytes not copied in read as 0; DeriveKeys relies on this for its
    // counter bytes.
    uint8_t b[N] = {};
    ~Scratch() { WipeBytes(b, N); }
};

// BER length of a data object inside a protected answer: 1 to 3 bytes.
bool ReadObjectLength(const uint8_t* p, size_t avail, size_t& value, size_t& count)
{
    if (avail == 0)
        return false;
    if (p[0] < 0x80) {
        value = p[0];
        count = 1;
    } else if (p[0] == 0x81 && avail >= 2) {
        value = p[1];
        count = 2;
    } else if (p[0] == 0x82 && avail >= 3) {
        value = (size_t(p[1]) << 8) | p[2];
        count = 3;
    } else {
        return false;
    }
    // The value must fit in what remains after the length field: 82 01 00 with 200 bytes available
    // fails, since 256 > 197.
    return value <= avail - count;
}

} // namespace

BacContext::BacContext(RandomSource random)
    : m_random(random ? std::move(random) : RandomSource(SystemRandom))
{
}

BacContext::~BacContext()
{
    WipeBytes(m_mrzInfo, sizeof m_mrzInfo);
    WipeBytes(m_kSeed, sizeof m_kSeed);
    WipeBytes(m_kEnc, sizeof m_kEnc);
    WipeBytes(m_kMac, sizeof m_kMac);
    WipeBytes(m_rndIcc, sizeof m_rndIcc);
    WipeBytes(m_rndIfd, sizeof m_rndIfd);
    WipeBytes(m_kIfd, sizeof m_kIfd);
    WipeBytes(m_ssc, sizeof m_ssc);
}

void BacContext::Clear()
{
    // Keeps the keys but empties the MRZ information, so HasMrzInformation turns false and
    // UnwrapResponse passes answers through untouched.
    WipeBytes(m_mrzInfo, sizeof m_mrzInfo);
    WipeBytes(m_ssc, sizeof m_ssc);
}

int BacContext::ComputeKeySeed(const std::string& documentNumber, const std::string& dateOfBirth,
                               const std::string& dateOfExpiry)
{
    std::string info = documentNumber + fixMrzDigits(dateOfBirth) + fixMrzDigits(dateOfExpiry);
    // Both are wiped first, so a refused or failed input leaves the context empty rather than
    // holding the previous document's keys.
    WipeBytes(m_kSeed, sizeof m_kSeed);
    WipeBytes(m_mrzInfo, sizeof m_mrzInfo);
    // At most 43 characters, so the stored text keeps a terminating zero for strlen and
    // HasMrzInformation.
    if (!info.empty() && info.size() < sizeof m_mrzInfo) {
        Scratch<20> digest;
        if (Sha1(reinterpret_cast<const uint8_t*>(info.data()), info.size(), digest.b)) {
            memcpy(m_mrzInfo, info.data(), info.size());
            memcpy(m_kSeed, digest.b, 16);
        }
    }
    WipeBytes(info.data(), info.size());
    return 1;
}

int BacContext::RestoreDocumentKeys()
{
    if (!HasMrzInformation())
        return 0;
    // K_seed may hold the session seed by now, so it is hashed again from the stored MRZ
    // information.
    Scratch<20> digest;
    if (!Sha1(reinterpret_cast<const uint8_t*>(m_mrzInfo), strlen(m_mrzInfo), digest.b))
        return 0;
    memcpy(m_kSeed, digest.b, 16);
    return DeriveKeys();
}

int BacContext::DeriveKeys()
{
    if (!HasMrzInformation())
        return 0;
    // The input is K_seed, three zero bytes and a one-byte counter: 1 gives K_enc, 2 gives K_mac,
    // each the first 16 bytes of that SHA-1; parity is set afterwards.
    Scratch<20> in;
    Scratch<20> digest;
    memcpy(in.b, m_kSeed, 16);
    in.b[19] = 1;
    if (!Sha1(in.b, 20, digest.b))
        return 0;
    memcpy(m_kEnc, digest.b, 16);
    in.b[19] = 2;
    if (!Sha1(in.b, 20, digest.b))
        return 0;
    memcpy(m_kMac, digest.b, 16);
    adjustDesParity(m_kEnc, 16);
    adjustDesParity(m_kMac, 16);
    return 1;
}

int BacContext::BuildMutualAuthenticate(const uint8_t challenge[8], std::vector<uint8_t>& out)
{
    if (!HasMrzInformation())
        return -2;
    if (!m_random(m_rndIfd, sizeof m_rndIfd) || !m_random(m_kIfd, sizeof m_kIfd))
        return -1;
    memcpy(m_rndIcc, challenge, 8);
    // SSC = the last 4 bytes of RND.ICC followed by the last 4 bytes of RND.IFD.
    memcpy(m_ssc, m_rndIcc + 4, 4);
    memcpy(m_ssc + 4, m_rndIfd + 4, 4);
    Scratch<32> s;
    memcpy(s.b, m_rndIfd, 8);
    memcpy(s.b + 8, m_rndIcc, 8);
    memcpy(s.b + 16, m_kIfd, 16);
    // No SSC selects the EXTERNAL AUTHENTICATE branch of WrapCommand: header 00 82 00 00, Lc 0x28,
    // 32 bytes of cryptogram, 8 of MAC and Le 0x28, 46 bytes in all.
    return WrapCommand(0x00, 0x82, 0x00, 0x00, 0x00, s.b, 32, nullptr, out) == 1 ? 1 : -1;
}

int BacContext::WrapCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le,
                            const uint8_t* data, size_t dataLength, uint8_t* ssc,
                            std::vector<uint8_t>& out)
{
    // Cleared first, so out is empty after any failure return.
    out.clear();
    if (ssc == nullptr) {
        // EXTERNAL AUTHENTICATE: E_IFD = 3DES(K_enc, S), M_IFD = MAC(K_mac, E_IFD).
        if (dataLength != 32)
            return 0;
        uint8_t eifd[32];
        uint8_t mifd[8];
        if (!TripleDesCbcEncrypt(m_kEnc, data, 32, eifd)
            || retailMac(mifd, nullptr, m_kMac, m_kMac + 8, eifd, 32) != 1)
            return 0;
        out = {cla, ins, p1, p2, 0x28};
        out.insert(out.end(), eifd, eifd + 32);
        out.insert(out.end(), mifd, mifd + 8);
        out.push_back(0x28);
        return 1;
    }
    if (cla == 0x00) {
        // Plain: the data's length and the data, no Le. A READ BINARY thus
        // goes out as 00 B0 p1 p2 00 and asks for up to 256 bytes.
        if (dataLength > 255)
            return 0;
        out = {cla, ins, p1, p2, static_cast<uint8_t>(dataLength)};
        out.insert(out.end(), data, data + dataLength);
        return 1;
    }
    // Secure messaging: the data objects must fit a short Lc.
    if (dataLength > 224)
        return 0;
    std::vector<uint8_t> objects;
    // Example: 5 data bytes pad to n = 8, giving 87 09 01 and the 8-byte cryptogram; from n + 1 =
    // 0x80 up the length takes the 0x81 form.
    if (dataLength != 0) {
        Scratch<232> padded;
        const size_t n = padIso9797(padded.b, data, dataLength);
        uint8_t crypto[232];
        if (!TripleDesCbcEncrypt(m_kEnc, padded.b, n, crypto))
            return 0;
        objects.push_back(0x87);
        if (n + 1 > 0x7F)
            objects.push_back(0x81);
        objects.push_back(static_cast<uint8_t>(n + 1));
        objects.push_back(0x01);
        objects.insert(objects.end(), crypto, crypto + n);
    }
    if (le != 0)
        objects.insert(objects.end(), {0x97, 0x01, le});
    // The MAC covers the padded header (CLA INS P1 P2 80 00 00 00) and the data objects, and
    // counts the SSC up by one.
    std::vector<uint8_t> macInput = {cla, ins, p1, p2, 0x80, 0x00, 0x00, 0x00};
    macInput.insert(macInput.end(), objects.begin(), objects.end());
    uint8_t mac[8];
    if (retailMac(mac, ssc, m_kMac, m_kMac + 8, macInput.data(), macInput.size()) != 1)
        return 0;
    objects.push_back(0x8E);
    objects.push_back(0x08);
    objects.insert(objects.end(), mac, mac + 8);
    // At dataLength 224 the objects come to 236 + 3 + 10 = 249 bytes, so they still fit the
    // one-byte Lc.
    if (objects.size() > 255)
        return 0;
    out = {cla, ins, p1, p2, static_cast<uint8_t>(objects.size())};
    out.insert(out.end(), objects.begin(), objects.end());
    out.push_back(0x00);
    return 1;
}

int BacContext::UnwrapResponse(uint8_t* response, size_t& length, uint8_t* ssc)
{
    if (!HasMrzInformation())
        return 1;
    if (ssc == nullptr) {
        // 32 bytes of cryptogram, 8 of MAC and the 2-byte status word.
        if (length != 42)
            return -2;
        uint8_t mac[8];
        if (retailMac(mac, nullptr, m_kMac, m_kMac + 8, response, 32) != 1
            || memcmp(mac, response + 32, 8) != 0)
            return 0;
        Scratch<32> plain;
        if (!TripleDesCbcDecrypt(m_kEnc, response, 32, plain.b))
            return 0;
        memcpy(response, plain.b, 32);
        // Wipes the MAC and the status word, leaving only the 32 plain bytes.
        WipeBytes(response + 32, length - 32);
        length = 32;
        return 1;
    }
    // [87 L 01 cryptogram] [99 02 SW1 SW2] 8E 08 MAC SW1 SW2
    if (length < 12)
        return 0;
    // The last 12 bytes are 8E 08, the 8-byte MAC and SW1 SW2.
    const size_t macAt = length - 12;
    if (response[macAt] != 0x8E || response[macAt + 1] != 0x08)
        return 0;
    const uint8_t* cryptogram = nullptr;
    size_t cryptoLength = 0;
    bool haveStatus = false;
    size_t pos = 0;
    while (pos < macAt) {
        const uint8_t tag = response[pos++];
        size_t value = 0;
        size_t count = 0;
        if (!ReadObjectLength(response + pos, macAt - pos, value, count))
            return 0;
        pos += count;
        // DO'87' may come once and only before DO'99'; DO'99' once with exactly 2 bytes; any other
        // tag or order rejects the answer.
        if (tag == 0x87 && cryptogram == nullptr && !haveStatus) {
            // The value is the padding indicator 01 plus whole 8-byte blocks: 9, 17, 25 and so on.
            if (value < 9 || (value - 1) % 8 != 0 || response[pos] != 0x01)
                return 0;
            cryptogram = response + pos + 1;
            cryptoLength = value - 1;
        } else if (tag == 0x99 && !haveStatus && value == 2) {
            haveStatus = true;
        } else {
            return 0;
        }
        pos += value;
    }
    uint8_t mac[8];
    // The MAC covers everything before DO'8E', with the SSC counted up once more.
    if (retailMac(mac, ssc, m_kMac, m_kMac + 8, response, macAt) != 1
        || memcmp(mac, response + macAt + 2, 8) != 0)
        return 0;
    // With no cryptogram there are no data to return; the buffer, status word included, is wiped
    // and length becomes 0.
    if (cryptogram == nullptr) {
        WipeBytes(response, length);
        length = 0;
        return 1;
    }
    // Decrypt into a copy, so the cryptogram is kept until it has been read.
    std::vector<uint8_t> plain(cryptoLength);
    if (!TripleDesCbcDecrypt(m_kEnc, cryptogram, cryptoLength, plain.data())) {
        WipeBytes(plain.data(), plain.size());
        return 0;
    }
    const long n = unpadIso9797(plain.data(), plain.size());
    if (n < 0) {
        WipeBytes(plain.data(), plain.size());
        return 0;
    }
    WipeBytes(response, length);
    memcpy(response, plain.data(), static_cast<size_t>(n));
    length = static_cast<size_t>(n);
    WipeBytes(plain.data(), plain.size());
    return 1;
}

int BacContext::DeriveSessionKeys(const uint8_t* plain, size_t length)
{
    // R = RND.ICC || RND.IFD || K.ICC; a mismatch means the answer does not belong to this
    // exchange.
    if (length != 32 || memcmp(plain, m_rndIcc, 8) != 0 || memcmp(plain + 8, m_rndIfd, 8) != 0)
        return 0;
    // The session seed is K.IFD XOR K.ICC, and DeriveKeys turns it into the session K_enc and
    // K_mac.
    for (int i = 0; i < 16; ++i)
        m_kSeed[i] = m_kIfd[i] ^ plain[16 + i];
    return DeriveKeys();
}

} // namespace epassport
