// The keys and counters of one chip read: Basic Access Control and secure
// messaging. Built at the start of a read and destroyed at its end; every key,
// random number and the MRZ information are wiped when it goes.
#pragma once

#include "ChipRandom.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace epassport {

class BacContext {
public:
    // Random numbers from `random` (the kernel's generator when empty).
    explicit BacContext(RandomSource random = {});
    ~BacContext();
    BacContext(const BacContext&) = delete;
    BacContext& operator=(const BacContext&) = delete;

    // MRZ information = document number + fixMrzDigits(date of birth) +
    // fixMrzDigits(date of expiry), each with its check digit; K_seed = the
    // first 16 bytes of its SHA-1. MRZ information of more than 43 characters
    // is refused and leaves the context empty. Returns 1.
    int ComputeKeySeed(const std::string& documentNumber, const std::string& dateOfBirth,
                       const std::string& dateOfExpiry);

    // K_enc and K_mac from K_seed. 0 when the MRZ information is empty.
    int DeriveKeys();

    // The EXTERNAL AUTHENTICATE command for the chip's challenge (RND.ICC):
    // draws RND.IFD and K.IFD, sets the SSC and builds the 46-byte command.
    // -2 when the MRZ information is empty, -1 when no random bytes could be
    // had, 1 otherwise.
    int BuildMutualAuthenticate(const uint8_t challenge[8], std::vector<uint8_t>& out);

    // Builds a command. With cla 0 it goes out plain: header, then Lc and the
    // data, or Le when there are no data. With another cla it goes out under
    // secure messaging with the session keys and the SSC (counted up by one).
    // Without an SSC (nullptr) the data are the EXTERNAL AUTHENTICATE input.
    // Returns 1, 0 when the data are too long or the crypto fails.
    int WrapCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t le, const uint8_t* data,
                    size_t dataLength, uint8_t* ssc, std::vector<uint8_t>& out);

    // Checks and opens an answer (status word included) in place. With an
    // SSC: a protected answer [DO'87'] [DO'99'] DO'8E' SW1 SW2; its MAC is
    // verified with the SSC counted up by one, and the buffer then holds the
    // plain data without padding, `length` their count. Without an SSC: the
    // EXTERNAL AUTHENTICATE answer of 40 bytes and the status word; the buffer
    // then holds the 32 plain bytes. Returns 1 when the answer verified, 0 on
    // a MAC mismatch or a malformed answer, -2 on a wrong length (without an
    // SSC). With an empty MRZ information: 1, nothing changed.
    int UnwrapResponse(uint8_t* response, size_t& length, uint8_t* ssc);

    // From the opened EXTERNAL AUTHENTICATE answer R (32 bytes): checks that
    // it carries RND.ICC and RND.IFD of this exchange, then replaces K_enc and
    // K_mac by the session keys. 0 unless length is 32 and both match.
    int DeriveSessionKeys(const uint8_t* plain, size_t length);

    // Back to the document basic access keys (from the MRZ information), for
    // a new run of access control. 0 when the MRZ information is empty.
    int RestoreDocumentKeys();

    // Forgets the MRZ information and the SSC (read without secure messaging).
    void Clear();

    bool HasMrzInformation() const { return m_mrzInfo[0] != '\0'; }
    uint8_t* Ssc() { return m_ssc; }

    // For tests of the key schedule.
    const uint8_t* KeySeed() const { return m_kSeed; }
    const uint8_t* KeyEnc() const { return m_kEnc; }
    const uint8_t* KeyMac() const { return m_kMac; }

private:
    char m_mrzInfo[44] = {};
    uint8_t m_kSeed[16] = {};
    uint8_t m_kEnc[16] = {};
    uint8_t m_kMac[16] = {};
    uint8_t m_rndIcc[8] = {};
    uint8_t m_rndIfd[8] = {};
    uint8_t m_kIfd[16] = {};
    uint8_t m_ssc[8] = {};
    RandomSource m_random;
};

} // namespace epassport
