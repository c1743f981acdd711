/*
 * Simulates an ePassport chip answering short ISO/IEC 7816-4 commands. Process parses each command
 * and routes it to selecting the application, GET CHALLENGE, EXTERNAL AUTHENTICATE or the file
 * commands, and it returns data plus a status word. A successful EXTERNAL AUTHENTICATE sets up
 * session keys and a send sequence counter. From then on, CLA 0x0C commands are verified and
 * opened by OpenProtected and answered by Protected, and each of these steps advances the counter.
 * The chip expects this order: power on, select the application, get a challenge, authenticate,
 * then select and read files, and the ChipFaults switches bend that path.
 */
#include "ChipCard.h"

#include "ChipFiles.h"

#include <openssl/rand.h>

#include <algorithm>

namespace chipsim {

namespace {

const Bytes kAid = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
constexpr uint16_t kDg2 = 0x0102;
constexpr uint16_t kDg3 = 0x0103;
// The offset in DG2 from which the block faults apply, so the start of the file reads normally.
constexpr size_t kFaultOffset = 224;

// One parsed command. le stays -1 when the command carries no Le, and an Le byte of 0 is stored as
// 256.
struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    int le = -1; // none
};

// Short APDUs of cases 1 to 4; false for anything else.
bool ParseApdu(const Bytes& c, Apdu& a)
{
    // Fewer than four bytes cannot hold CLA INS P1 P2.
    if (c.size() < 4)
        return false;
    a.cla = c[0];
    a.ins = c[1];
    a.p1 = c[2];
    a.p2 = c[3];
    if (c.size() == 4)
        return true;
    if (c.size() == 5) {
        a.le = c[4] == 0 ? 256 : c[4];
        return true;
    }
    // An Lc of 0 after five bytes would start an extended-length command, which is refused.
    // Example: a 7-byte command with Lc 2 is 5+2 bytes, case 3, and with one more trailing Le byte
    // it is 6+2, case 4.
    const size_t lc = c[4];
    if (lc == 0)
        return false;
    if (c.size() != 5 + lc && c.size() != 6 + lc)
        return false;
    a.data.assign(c.begin() + 5, c.begin() + 5 + static_cast<long>(lc));
    if (c.size() == 6 + lc)
        a.le = c.back() == 0 ? 256 : c.back();
    return true;
}

// Splits a status word into two bytes, high byte first.
Bytes Sw(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

// Reads the counter as a big-endian 64-bit number and adds one. It writes indices 0 to 7, so the
// counter must hold exactly eight bytes. Example: a counter ending 00 FF ends 01 00 afterwards.
void CountUp(Bytes& ssc)
{
    uint64_t v = 0;
    for (uint8_t b : ssc)
        v = (v << 8) | b;
    ++v;
    for (int i = 7; i >= 0; --i, v >>= 8)
        ssc[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

Bytes Join(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

// Without an injected source, random bytes come from OpenSSL's RAND_bytes.
ChipCard::ChipCard(ChipFaults faults, Random random) : m_faults(faults), m_random(std::move(random))
{
    if (!m_random) {
        m_random = [](uint8_t* out, size_t n) {
            if (RAND_bytes(out, static_cast<int>(n)) != 1)
                std::fill(out, out + n, 0x5A);
        };
    }
    FileOptions options;
    options.listDg3 = faults.protectedFile;
    // 33000 bytes of padding push DG2 past 32 KiB for the large-file fault.
    options.dg2Padding = faults.largeFile ? 33000 : 0;
    m_files = BuildFiles(options);

    // The access keys come from the specimen document number, date of birth and date of expiry.
    // wrongKey replaces the expiry part, so the chip's keys no longer match those a reader derives
    // from the printed data, and authentication fails.
    std::string info = std::string(kSpecimenDocumentNumber) + kSpecimenDateOfBirth + kSpecimenDateOfExpiry;
    if (faults.wrongKey)
        info = std::string(kSpecimenDocumentNumber) + kSpecimenDateOfBirth + "9912315";
    // Only the first 16 bytes of the SHA-1 digest seed the keys. Counter 1 gives the encryption
    // key and counter 2 the MAC key, the same split used later for the session keys.
    Bytes seed = Sha1(Bytes(info.begin(), info.end()));
    seed.resize(16);
    m_kEnc = DeriveKey(seed, 1);
    m_kMac = DeriveKey(seed, 2);
}

Bytes ChipCard::Atr() const { return {0x3B, 0x80, 0x80, 0x01, 0x01}; }

// Power-on forgets the application, the selected file, any pending challenge and the session.
// m_present is untouched, so a card removed by a fault stays removed.
void ChipCard::PowerOn()
{
    m_powered = true;
    m_appSelected = false;
    m_selected = -1;
    m_rndIcc.clear();
    DropSession();
}

void ChipCard::PowerOff()
{
    m_powered = false;
    DropSession();
}

void ChipCard::DropSession()
{
    m_session = false;
    m_ksEnc.clear();
    m_ksMac.clear();
    m_ssc.clear();
}

Bytes ChipCard::Plain(uint16_t sw) const { return Sw(sw); }

Bytes ChipCard::Process(const Bytes& command)
{
    // Reset first, so that a delay belongs only to the answer of the command that set it.
    m_answerDelayMs = 0;
    if (!m_present || !m_powered)
        return {};
    Apdu a;
    if (!ParseApdu(command, a))
        return Plain(0x6700);
    // CLA 0x0C marks secure messaging, so it needs a session. A command that fails to verify gets
    // 6988, and OpenProtected has already ended the session.
    if (a.cla == 0x0C) {
        if (!m_session)
            return Plain(0x6988);
        Bytes data;
        int le = -1;
        if (!OpenProtected(command, data, le))
            return Plain(0x6988);
        return FileCommand(a.ins, a.p1, a.p2, data, le, true);
    }
    if (a.cla != 0x00)
        return Plain(0x6E00);
    // Only SELECT by file id and READ BINARY count here; selecting the application by name drops
    // the session further down anyway.
    const bool fileCommand = (a.ins == 0xA4 && a.p1 == 0x02) || a.ins == 0xB0;
    if (m_session && fileCommand) {
        // A plain command ends secure messaging.
        DropSession();
        if (!m_faults.openFiles)
            return Plain(0x6987);
    }
    switch (a.ins) {
    case 0xA4:
        if (a.p1 == 0x04) {
            if (a.data != kAid)
                return Plain(0x6A82);
            m_appSelected = true;
            m_selected = -1;
            m_rndIcc.clear();
            DropSession();
            return Plain(0x9000);
        }
        return FileCommand(a.ins, a.p1, a.p2, a.data, a.le, false);
    case 0xB0:
        return FileCommand(a.ins, a.p1, a.p2, a.data, a.le, false);
    // GET CHALLENGE requires an Le of exactly 8 and no data. The challenge is kept for the next
    // EXTERNAL AUTHENTICATE.
    case 0x84: {
        if (!m_appSelected)
            return Plain(0x6985);
        if (a.le != 8 || !a.data.empty())
            return Plain(0x6700);
        m_rndIcc.assign(8, 0);
        m_random(m_rndIcc.data(), 8);
        return Join(m_rndIcc, Sw(0x9000));
    }
    case 0x82:
        return ExternalAuthenticate(a.data);
    default:
        return Plain(0x6D00);
    }
}

// Checks the reader's 40 bytes (a 32-byte cryptogram and an 8-byte MAC) against the document keys.
// It answers with the chip's own encrypted part, and the two sides' key halves, XORed, seed the
// session keys.
Bytes ChipCard::ExternalAuthenticate(const Bytes& data)
{
    if (!m_appSelected || m_rndIcc.empty())
        return Plain(0x6985);
    if (data.size() != 40)
        return Plain(0x6700);
    const Bytes eifd(data.begin(), data.begin() + 32);
    const Bytes mifd(data.begin() + 32, data.end());
    const Bytes s = TdesCbc(m_kEnc, eifd, false);
    // The decrypted 32 bytes hold the reader's nonce, the echoed challenge at bytes 8 to 15 and
    // the reader's 16 key bytes. A bad MAC or a wrong echo clears the challenge, so a retry needs
    // a new GET CHALLENGE.
    if (RetailMac(m_kMac, eifd) != mifd || s.size() != 32
        || !std::equal(s.begin() + 8, s.begin() + 16, m_rndIcc.begin())) {
        m_rndIcc.clear();
        return Plain(0x6300);
    }
    const Bytes rndIfd(s.begin(), s.begin() + 8);
    const Bytes kIfd(s.begin() + 16, s.end());
    Bytes kIcc(16);
    m_random(kIcc.data(), kIcc.size());
    const Bytes r = Join(Join(m_rndIcc, rndIfd), kIcc);
    const Bytes eicc = TdesCbc(m_kEnc, r, true);
    Bytes micc = RetailMac(m_kMac, eicc);
    // badAuthMac flips a bit of the last MAC byte. The session is still set up here, while the
    // reader sees a wrong MAC.
    if (m_faults.badAuthMac)
        micc[7] ^= 0x01;
    Bytes seed(16);
    for (size_t i = 0; i < 16; ++i)
        seed[i] = kIfd[i] ^ kIcc[i];
    m_ksEnc = DeriveKey(seed, 1);
    m_ksMac = DeriveKey(seed, 2);
    // The counter starts as the last four bytes of the chip's challenge followed by the last four
    // bytes of the reader's nonce.
    m_ssc = Join(Bytes(m_rndIcc.begin() + 4, m_rndIcc.end()), Bytes(rndIfd.begin() + 4, rndIfd.end()));
    m_session = true;
    // Only successful authentications are counted, and the challenge is used up so it cannot serve
    // twice.
    ++m_authentications;
    m_rndIcc.clear();
    return Join(Join(eicc, micc), Sw(0x9000));
}

// Expects CLA INS P1 P2, then Lc, then Lc bytes of data objects, then one final Le byte. Objects
// are walked as tag, length and value: tag 0x87 with a leading 0x01 is the cryptogram, 0x97 the
// expected length, and 0x8E the 8-byte MAC. A length byte of 0x81 takes the next byte as the
// length, while other long forms, or an object running past the end, stop the walk.
bool ChipCard::OpenProtected(const Bytes& command, Bytes& data, int& le)
{
    data.clear();
    le = -1;
    if (command.size() < 6) {
        DropSession();
        return false;
    }
    const size_t lc = command[4];
    if (command.size() != 6 + lc) {
        DropSession();
        return false;
    }
    const Bytes objects(command.begin() + 5, command.begin() + 5 + static_cast<long>(lc));
    Bytes cryptogram;
    Bytes mac;
    size_t macAt = objects.size();
    size_t pos = 0;
    while (pos + 2 <= objects.size()) {
        const uint8_t tag = objects[pos];
        size_t len = objects[pos + 1];
        size_t head = 2;
        if (len == 0x81 && pos + 3 <= objects.size()) {
            len = objects[pos + 2];
            head = 3;
        } else if (len >= 0x80) {
            break;
        }
        if (pos + head + len > objects.size())
            break;
        const Bytes value(objects.begin() + static_cast<long>(pos + head),
                          objects.begin() + static_cast<long>(pos + head + len));
        if (tag == 0x87 && !value.empty() && value[0] == 0x01)
            cryptogram.assign(value.begin() + 1, value.end());
        else if (tag == 0x97 && len == 1)
            le = value[0] == 0 ? 256 : value[0];
        else if (tag == 0x8E && len == 8) {
            mac = value;
            macAt = pos;
        }
        pos += head + len;
    }
    // The MAC object must come last: its 2 header bytes plus 8 MAC bytes end exactly where the
    // objects end.
    if (mac.empty() || macAt + 10 != objects.size()) {
        DropSession();
        return false;
    }
    // The MAC covers the padded header and every object before the MAC, prefixed by the counter,
    // which is advanced first. The answer advances the counter again, so each protected exchange
    // moves it by two.
    Bytes input = Pad(Bytes(command.begin(), command.begin() + 4));
    input.insert(input.end(), objects.begin(), objects.begin() + static_cast<long>(macAt));
    CountUp(m_ssc);
    if (RetailMac(m_ksMac, Join(m_ssc, input)) != mac) {
        DropSession();
        return false;
    }
    if (!cryptogram.empty() && !Unpad(TdesCbc(m_ksEnc, cryptogram, false), data)) {
        DropSession();
        return false;
    }
    return true;
}

// Builds object 0x87 (a 0x01 byte, then the cryptogram), then 0x99 with the status word, then 0x8E
// with the MAC over the counter and those objects, and finally repeats the status word in the
// plain. A length of 0x80 or more gets the 0x81 prefix, so a 128-byte cryptogram is written 87 81
// 81 01 followed by its bytes.
Bytes ChipCard::Protected(const Bytes& data, uint16_t sw, bool breakMac)
{
    Bytes body;
    if (!data.empty()) {
        const Bytes cryptogram = TdesCbc(m_ksEnc, Pad(data), true);
        body.push_back(0x87);
        if (cryptogram.size() + 1 >= 0x80)
            body.push_back(0x81);
        body.push_back(static_cast<uint8_t>(cryptogram.size() + 1));
        body.push_back(0x01);
        body.insert(body.end(), cryptogram.begin(), cryptogram.end());
    }
    body = Join(body, Join({0x99, 0x02}, Sw(sw)));
    CountUp(m_ssc);
    Bytes mac = RetailMac(m_ksMac, Join(m_ssc, body));
    // breakMac flips a bit only after the counter has advanced, so chip and reader counters stay
    // in step.
    if (breakMac)
        mac[0] ^= 0x01;
    return Join(Join(body, Join({0x8E, 0x08}, mac)), Sw(sw));
}

// Answers SELECT by file id and READ BINARY, through Protected when secure and in the plain
// otherwise. Plain access is refused unless openFiles is set.
Bytes ChipCard::FileCommand(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, int le, bool secure)
{
    // Every file needs Basic Access Control first, unless the files are open.
    if (!secure && !m_faults.openFiles)
        return Plain(0x6982);
    const auto answer = [&](const Bytes& data, uint16_t sw, bool breakMac) {
        return secure ? Protected(data, sw, breakMac) : Join(data, Sw(sw));
    };
    if (ins == 0xA4) {
        if (p1 != 0x02 || data.size() != 2)
            return answer({}, 0x6A86, false);
        // The two data bytes give the file id, high byte first.
        const uint16_t fid = static_cast<uint16_t>((data[0] << 8) | data[1]);
        if (m_files.count(fid) == 0)
            return answer({}, 0x6A82, false);
        m_selected = fid;
        return answer({}, 0x9000, false);
    }
    if (ins != 0xB0)
        return answer({}, 0x6D00, false);
    if (m_selected < 0)
        return answer({}, 0x6986, false);
    // A set top bit of P1 would address a file by a short identifier; only offset reads are
    // served.
    if ((p1 & 0x80) != 0)
        return answer({}, 0x6A86, false);
    // Under protectedFile, a DG3 read is answered in the plain even inside secure messaging, and
    // the session ends with it.
    if (m_faults.protectedFile && m_selected == kDg3) {
        // Access-controlled beyond BAC: refused, and the session ends.
        DropSession();
        return Plain(0x6982);
    }
    const Bytes& file = m_files.at(static_cast<uint16_t>(m_selected));
    // The offset comes from P1 and P2 and is at most 0x7FFF. The highest one is recorded even when
    // it lies past the end of the file.
    const size_t offset = (size_t(p1) << 8) | p2;
    m_highestOffset = std::max(m_highestOffset, offset);
    if (offset >= file.size())
        return answer({}, 0x6B00, false);
    // Without an Le, up to 256 bytes are read. Example: a 300-byte file read at offset 256 with Le
    // 256 returns 44 bytes and 6282, because fewer bytes were left than asked for.
    const size_t want = le < 0 ? 256 : static_cast<size_t>(le);
    const size_t n = std::min(want, file.size() - offset);
    Bytes chunk(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + n));
    uint16_t sw = n < want ? 0x6282 : 0x9000;
    bool breakMac = false;
    // These faults apply only to DG2 from kFaultOffset on, and they are checked in this order, so
    // cardRemoved overrides the rest.
    if (m_selected == kDg2 && offset >= kFaultOffset) {
        if (m_faults.cardRemoved) {
            // From here on, this answer and every later Process call are empty.
            m_present = false;
            return {};
        }
        // A plain 9000 with no data and no MAC, even inside secure messaging.
        if (m_faults.shortAnswer)
            return Plain(0x9000);
        if (m_faults.shortRead) {
            chunk.resize(chunk.size() / 2);
            sw = 0x6282;
        }
        breakMac = m_faults.badMac;
        m_answerDelayMs = BlockAnswerDelay();
    }
    return answer(chunk, sw, breakMac);
}

uint32_t ChipCard::BlockAnswerDelay() const
{
    // stall takes precedence over slowBlock.
    if (m_faults.stall)
        return kNeverAnswered;
    return m_faults.slowBlock ? kSlowBlockMs : 0;
}

} // namespace chipsim
