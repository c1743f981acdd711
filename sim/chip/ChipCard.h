// The card logic of the simulated ePassport: the eMRTD application with Basic
// Access Control, secure messaging and its files, answering ISO/IEC 7816-4
// commands. Used in-process by tests and by the vpcd program.
#pragma once

#include "ChipFaults.h"
#include "SimCrypto.h"

#include <cstdint>
#include <functional>
#include <map>

namespace chipsim {

class ChipCard {
public:
    using Random = std::function<void(uint8_t* out, size_t length)>;

    // Random numbers from OpenSSL unless `random` is given.
    explicit ChipCard(ChipFaults faults = {}, Random random = {});

    Bytes Atr() const;
    void PowerOn();
    void PowerOff();

    // The answer to one command (data and status word); empty while the card
    // is out of the field or unpowered.
    Bytes Process(const Bytes& command);

    bool Present() const { return m_present; }
    // How long the answer of the last command is held back (kNeverAnswered:
    // it is never sent).
    uint32_t AnswerDelayMs() const { return m_answerDelayMs; }

    const std::map<uint16_t, Bytes>& Files() const { return m_files; }
    // The highest READ BINARY offset asked for, and how many access controls ran.
    size_t HighestOffset() const { return m_highestOffset; }
    int Authentications() const { return m_authentications; }

private:
    Bytes Plain(uint16_t sw) const;
    Bytes ExternalAuthenticate(const Bytes& data);
    // Opens a protected command; false (and the session dropped) when it does not verify.
    bool OpenProtected(const Bytes& command, Bytes& data, int& le);
    Bytes Protected(const Bytes& data, uint16_t sw, bool breakMac);
    Bytes FileCommand(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, int le, bool secure);
    void DropSession();
    // The delay faults of a DG2 block answer.
    uint32_t BlockAnswerDelay() const;

    ChipFaults m_faults;
    Random m_random;
    std::map<uint16_t, Bytes> m_files;
    Bytes m_kEnc, m_kMac;          // document basic access keys
    Bytes m_ksEnc, m_ksMac, m_ssc; // session
    Bytes m_rndIcc;
    bool m_powered = false;
    bool m_present = true;
    bool m_appSelected = false;
    bool m_session = false;
    int m_selected = -1;
    size_t m_highestOffset = 0;
    int m_authentications = 0;
    uint32_t m_answerDelayMs = 0;
};

} // namespace chipsim
