/*
 * Carries out the card-independent chip read. ReadCardData selects the application, derives the
 * BAC keys from the MRZ and runs RunBac, then reads EF.COM, the asked-for data groups and EF.SOD
 * with ReadFile, and finally takes the face from DG2. Every file command goes through Send, which
 * wraps and unwraps through the shared BacContext and its send sequence counter, so the exchanges
 * must stay in order. A failed protected exchange sets m_sessionBroken, and KeepSessionUsable
 * answers it by running access control again before the next file. Each file lands in its record
 * in groups, and a file that fails is wiped rather than kept in part.
 */
#include "RFID.h"

#include "BacCrypto.h"
#include "BerLength.h"
#include "ScardErrorText.h"

#include "Clock.h"

#include <algorithm>
#include <cstring>

namespace epassport {

namespace {

// The first byte of DG1 to DG16 (index 1 to 16).
const uint8_t kGroupTags[17] = {0x00, 0x61, 0x75, 0x63, 0x76, 0x65, 0x66, 0x67, 0x68,
                                0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70};

// Expected first bytes of the EF.COM and EF.SOD heads; ReadFile rejects a head whose first byte
// differs.
constexpr uint8_t kEfComTag = 0x60;
constexpr uint8_t kEfSodTag = 0x77;
// Capacity of every answer buffer; the length a transport reports is clamped to it before any
// indexing.
constexpr size_t kAnswerCapacity = 1024;

// Linear search of indices 1 to 16 only, so entry 0 of the table can never match; 0 means the byte
// names no data group.
int GroupOfTag(uint8_t tag)
{
    for (int i = 1; i <= 16; ++i) {
        if (kGroupTags[i] == tag)
            return i;
    }
    return 0;
}

// Classifies the image by its leading signature bytes. Each test first checks that n covers the
// bytes it compares, so a short image falls through to Unknown.
FaceImageFormat ImageFormat(const uint8_t* p, size_t n)
{
    static const uint8_t jp2[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return FaceImageFormat::Jpeg;
    if (n >= sizeof jp2 && memcmp(p, jp2, sizeof jp2) == 0)
        return FaceImageFormat::Jpeg2000File;
    if (n >= 4 && p[0] == 0xFF && p[1] == 0x4F && p[2] == 0xFF && p[3] == 0x51)
        return FaceImageFormat::Jpeg2000Codestream;
    return FaceImageFormat::Unknown;
}

} // namespace

void RFID::LogScardError(const char* label, long code)
{
    m_log.Message("GEC::\"%s\" Failed. %s", label, ScardErrorText(code).c_str());
}

// Returns 0 without logging for a null or one-byte answer. Otherwise the last two bytes form the
// status word, high byte first: an answer ending 0x6A 0x82 gives 0x6A82 and logs File Not Found.
// ReadFile takes 6282 as the end of the file.
int RFID::CheckStatusWord(const char* label, const uint8_t* answer, size_t length)
{
    if (answer == nullptr || length < 2)
        return 0;
    const unsigned sw = (unsigned(answer[length - 2]) << 8) | answer[length - 1];
    const int n = static_cast<int>(length);
    switch (sw) {
    case 0x9000:
    case 0x6282:
        return 1;
    case 0x6986:
        m_log.Message("command not allowed (no current EF)");
        break;
    case 0x6987:
        m_log.Message("Expected SM data objects missing %s %x   Length:%d", label, sw, n);
        break;
    case 0x6988:
        m_log.Message("SM data objects incorrect %s %x      Length:%d", label, sw, n);
        break;
    case 0x6A82:
        m_log.Message("File Not Found %s %x      Length:%d", label, sw, n);
        break;
    default:
        m_log.Message("smartcard returns error %s  %x       Length:%d", label, sw, n);
        break;
    }
    return 0;
}

// Clears all three outputs first, so an early failure leaves empty data, status word 0 and, unless
// the transmit failed, code 0. The class byte is 0x0C under secure messaging and 0x00 plain, and
// WrapCommand builds the APDU from it using the context's counter.
RFID::Exchange RFID::Send(CardTransport& card, BacContext& bac, bool secure, uint8_t ins, uint8_t p1,
                          uint8_t p2, uint8_t le, const uint8_t* body, size_t bodyLength,
                          const char* label, std::vector<uint8_t>& data, uint16_t& statusWord,
                          long& code)
{
    data.clear();
    statusWord = 0;
    code = 0;
    std::vector<uint8_t> command;
    if (bac.WrapCommand(secure ? 0x0C : 0x00, ins, p1, p2, le, body, bodyLength, bac.Ssc(), command) != 1)
        return Exchange::NotVerified;
    uint8_t answer[kAnswerCapacity];
    size_t n = 0;
    code = card.Transmit(command.data(), command.size(), answer, sizeof answer, &n);
    if (code != 0)
        return Exchange::TransmitFailed;
    n = std::min(n, sizeof answer);
    if (CheckStatusWord(label, answer, n) != 1)
        return Exchange::Refused;
    // CheckStatusWord has accepted the answer, so n is at least 2 here.
    statusWord = static_cast<uint16_t>((answer[n - 2] << 8) | answer[n - 1]);
    if (secure) {
        if (bac.UnwrapResponse(answer, n, bac.Ssc()) != 1) {
            WipeBytes(answer, sizeof answer);
            m_log.Message("RFID::Answer not verified %s", label);
            return Exchange::NotVerified;
        }
    } else {
        // A plain answer only loses its two status bytes; a protected one is left to
        // UnwrapResponse to check against the counter.
        n -= 2;
    }
    data.assign(answer, answer + n);
    WipeBytes(answer, sizeof answer);
    return Exchange::Ok;
}

// Any failure up to the chip accepting EXTERNAL AUTHENTICATE clears the context and returns Plain,
// so the files are read unprotected. Only a failed check of an answer the chip accepted returns
// NotVerified, and the context is kept.
RFID::Access RFID::RunBac(CardTransport& card, BacContext& bac)
{
    static const uint8_t getChallenge[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t answer[kAnswerCapacity];
    size_t n = 0;
    long rc = card.Transmit(getChallenge, sizeof getChallenge, answer, sizeof answer, &n);
    n = std::min(n, sizeof answer);
    if (rc != 0 || CheckStatusWord("Random Key", answer, n) != 1) {
        LogScardError("Random Key", rc);
        bac.Clear();
        return Access::Plain;
    }
    // RND.ICC: exactly eight bytes, then the status word.
    if (n != 10) {
        m_log.Message("RFID::Random Key answer of %u bytes", static_cast<unsigned>(n));
        bac.Clear();
        return Access::Plain;
    }
    std::vector<uint8_t> command;
    if (bac.BuildMutualAuthenticate(answer, command) < 0) {
        bac.Clear();
        return Access::Plain;
    }
    rc = card.Transmit(command.data(), command.size(), answer, sizeof answer, &n);
    n = std::min(n, sizeof answer);
    if (rc != 0 || CheckStatusWord("Construct Authenticate", answer, n) != 1) {
        if (rc != 0)
            LogScardError("Construct Authenticate", rc);
        bac.Clear();
        return Access::Plain;
    }
    if (bac.UnwrapResponse(answer, n, nullptr) != 1 || bac.DeriveSessionKeys(answer, n) != 1) {
        // The keys do not match, or the answer is not the chip's: nothing it
        // sends can be trusted. Secure messaging stays on with the document
        // keys, so the chip refuses the reads that follow and the read fails;
        // reading on plain would take data nobody authenticated.
        WipeBytes(answer, sizeof answer);
        m_log.Message("RFID::Authenticate answer not verified");
        return Access::NotVerified;
    }
    WipeBytes(answer, sizeof answer);
    // A fresh session is in step again, so KeepSessionUsable stops renewing until the next failed
    // protected exchange.
    m_sessionBroken = false;
    return Access::Secure;
}

// Plain reads never renew. The document keys are restored first because the session keys are out
// of step with the chip; a rerun ending Plain or NotVerified stops the read.
bool RFID::KeepSessionUsable(CardTransport& card, BacContext& bac, int secure)
{
    if (secure != 1 || !m_sessionBroken)
        return true;
    m_log.Debug("RFID::Renewing access control");
    if (bac.RestoreDocumentKeys() == 1 && RunBac(card, bac) == Access::Secure)
        return true;
    m_log.Message("RFID::Access control failed, read stopped");
    return false;
}

// Works only while m_readDeadline is nonzero: each block in ReadFile aborts on a zero deadline.
// Returns 1 once EF.COM parsed, whatever became of the other files.
int RFID::ReadCardData(CardTransport& card, const ChipMrz& mrz)
{
    m_log.Debug("RCD::Begins");
    chipFace = ChipFace{};
    m_sessionBroken = false;

    static const uint8_t selectApp[12] = {0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00,
                                          0x00, 0x02, 0x47, 0x10, 0x01};
    static const uint8_t selectAppLe[13] = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00,
                                            0x00, 0x02, 0x47, 0x10, 0x01, 0x00};
    uint8_t answer[kAnswerCapacity];
    size_t n = 0;
    // The select is retried with a trailing Le byte only when the transport fails. Its status word
    // is not checked.
    long rc = card.Transmit(selectApp, sizeof selectApp, answer, sizeof answer, &n);
    if (rc != 0)
        rc = card.Transmit(selectAppLe, sizeof selectAppLe, answer, sizeof answer, &n);
    if (rc != 0) {
        LogScardError("Select FileIndex", rc);
        return 0;
    }

    BacContext bac(m_random);
    // Document keys are derived only when the seed could be computed from the three MRZ texts.
    if (bac.ComputeKeySeed(mrz.documentNumber, mrz.dateOfBirth, mrz.dateOfExpiry) == 1)
        bac.DeriveKeys();
    // NotVerified counts as secure, so the files are asked for under secure messaging rather than
    // plain.
    const int secure = RunBac(card, bac) == Access::Plain ? 0 : 1;

    m_log.Debug("Reading Data Groups");
    // EF.COM is read whatever the mask says. A failed read leaves its data empty, so ParseEfCom
    // returns 0 and the whole read stops.
    ReadFile(card, bac, kEfComRecord, kEfComTag, 0x01, 0x1E, secure);
    if (ParseEfCom() == 0) {
        m_log.Debug("Can't Read EFCOM");
        return 0;
    }
    const int32_t mask = dataGroupMask.load();
    bool reading = true;
    // A group is read only when its mask bit is set and EF.COM lists it: the default mask 2 reads
    // DG2 alone. A failed renewal ends the loop and also skips EF.SOD.
    for (int i = 1; i <= 16 && reading; ++i) {
        if ((mask & (1 << (i - 1))) == 0 || groups[i].presentInEfCom != 1)
            continue;
        reading = KeepSessionUsable(card, bac, secure);
        if (reading)
            ReadFile(card, bac, i, kGroupTags[i], 0x01, static_cast<uint8_t>(i), secure);
    }
    // EF.SOD is read when bit 20 or bit 15 of the mask is set, and only if no renewal failed.
    if (reading && (mask & 0x108000) != 0 && KeepSessionUsable(card, bac, secure))
        ReadFile(card, bac, kEfSodRecord, kEfSodTag, 0x01, 0x1D, secure);

    GroupRecord& dg2 = groups[2];
    // DG2 is decoded only after a complete read. Otherwise, if it was asked for, its record is
    // emptied so no partial image data stays.
    if (!dg2.data.empty() && dg2.length != 0 && dg2.readComplete == 1) {
        m_log.Debug("Decoding DG2");
        DecodeDG2();
    } else if ((mask & 0x2) != 0) {
        m_log.Debug("Decoding DG2 FAILED");
        dg2.data.clear();
        dg2.length = 0;
        dg2.readComplete = 0;
    }
    // The waiting caller takes a zero deadline as a finished read, so this must come last.
    m_readDeadline.store(0);
    m_log.Debug("RCD::Ends");
    return 1;
}

int RFID::ReadFile(CardTransport& card, BacContext& bac, int record, uint8_t tag, uint8_t fileIdHigh,
                   uint8_t fileIdLow, int secure)
{
    // Record indices outside 0 to kRecordCount - 1 return 0 before touching any record.
    if (record < 0 || record >= kRecordCount)
        return 0;
    GroupRecord& rec = groups[record];
    const bool sm = secure == 1;
    std::vector<uint8_t> data;
    uint16_t sw = 0;
    long code = 0;

    // Any failed protected exchange leaves the SSC out of step with the chip.
    auto failed = [&]() {
        if (sm)
            m_sessionBroken = true;
        return 0;
    };

    // Nothing of an earlier read of this file stays behind a failed one.
    WipeBytes(rec.data.data(), rec.data.size());
    rec.data.clear();
    rec.readComplete = 0;
    if (!card.CardAvailable())
        return 0;
    const uint8_t fileId[2] = {fileIdHigh, fileIdLow};
    // Selects the file by its two-byte id. Every failure kind returns through failed, so a
    // protected one marks the session broken.
    switch (Send(card, bac, sm, 0xA4, 0x02, 0x0C, 0x00, fileId, 2, "Binary Read A ", data, sw, code)) {
    case Exchange::Ok:
        break;
    case Exchange::TransmitFailed:
        LogScardError("Error Code Binary Read", code);
        return failed();
    case Exchange::Refused:
        m_log.Message(" DG%d", record);
        return failed();
    case Exchange::NotVerified:
        return failed();
    }

    // The head: tag and length bytes.
    switch (Send(card, bac, sm, 0xB0, 0x00, 0x00, 0x04, nullptr, 0, "Binary Read B", data, sw, code)) {
    case Exchange::Ok:
        break;
    case Exchange::TransmitFailed:
        LogScardError("Binary Read B", code);
        rec.readComplete = 0;
        return failed();
    default:
        rec.readComplete = 0;
        return failed();
    }
    size_t count = 0;
    // The head must start with the expected tag, and berLength reads the length that follows, with
    // count set to the number of length bytes. A wrong tag or an unreadable length gives -1.
    const long valueLength = data.size() >= 2 && data[0] == tag ? berLength(data.data() + 1, data.size() - 1, count) : -1;
    if (valueLength < 0) {
        m_log.Message("RFID::Bad file head DG%d", record);
        rec.readComplete = 0;
        return 0;
    }
    // Tag byte, length bytes and value; for example count 3 and value 600 give 604.
    const size_t fileLength = 1 + count + static_cast<size_t>(valueLength);
    size_t readLength = fileLength;
    // DG15 is always asked for at least 150 value bytes. With value 100 and count 1, readLength is
    // 152 while fileLength stays 102, and the 6282 end-of-file check below accepts the shorter
    // file.
    if (record == 15 && valueLength <= 150)
        readLength = 1 + count + 150;
    if (readLength > kMaxFileLength) {
        m_log.Message("RFID::File too long DG%d %u", record, static_cast<unsigned>(readLength));
        rec.readComplete = 0;
        return 0;
    }

    // The record's length and zeroed buffer cover the whole planned read before any block arrives.
    rec.length = static_cast<int32_t>(readLength);
    rec.data.assign(readLength, 0);
    rec.readComplete = 0;
    // A file that fails is not kept in part: its length stays, its data go.
    auto fileFailed = [&](bool protectedExchange) {
        WipeBytes(rec.data.data(), rec.data.size());
        rec.data.clear();
        WipeBytes(data.data(), data.size());
        return protectedExchange ? failed() : 0;
    };
    size_t offset = 0;
    // Each block first checks the card and the deadline. A zero deadline means the caller gave up,
    // and each block then pushes the deadline kBlockTimeoutMs further on.
    while (offset < readLength) {
        if (!card.CardAvailable())
            return fileFailed(false);
        if (m_readDeadline.load() == 0) {
            m_log.Message("RFID::Aborting read");
            return fileFailed(false);
        }
        m_readDeadline.store(platform::TickDeadline(platform::GetTickCount(), kBlockTimeoutMs));
        // Blocks are at most 224 bytes, so chunk fits the one-byte Le. The offset is split into P1
        // and P2, high byte first: offset 448 gives 0x01 and 0xC0.
        const size_t chunk = std::min(readLength - offset, kBlockSize);
        switch (Send(card, bac, sm, 0xB0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset & 0xFF),
                     static_cast<uint8_t>(chunk), nullptr, 0, "Binary Read", data, sw, code)) {
        case Exchange::Ok:
            break;
        case Exchange::TransmitFailed:
            LogScardError("Binary Read", code);
            return fileFailed(true);
        default:
            return fileFailed(true);
        }
        size_t got = data.size();
        // A plain READ BINARY asks for up to 256 bytes: the block is the
        // first `chunk` of them, and the next block is asked for again.
        if (!sm && got > chunk)
            got = chunk;
        // Only reachable under secure messaging: a protected answer longer than asked fails the
        // file.
        if (got > chunk) {
            m_log.Message("RFID::Block too long DG%d %u of %u", record, static_cast<unsigned>(got),
                          static_cast<unsigned>(chunk));
            return fileFailed(true);
        }
        memcpy(rec.data.data() + offset, data.data(), got);
        if (got < chunk) {
            // 6282: the file ends here. That is its end when the head's own
            // length has been read (DG15 is asked for at least 150 bytes).
            if (sw == 0x6282 && offset + got >= fileLength) {
                // The record shrinks to what the chip actually held, replacing the planned
                // readLength.
                rec.length = static_cast<int32_t>(offset + got);
                rec.data.resize(offset + got);
                break;
            }
            m_log.Message("RFID::Short block DG%d %u of %u", record, static_cast<unsigned>(got),
                          static_cast<unsigned>(chunk));
            return fileFailed(true);
        }
        offset += chunk;
    }
    // Reached only when every block came back whole, or the file ended early on 6282 after the
    // head's own length.
    WipeBytes(data.data(), data.size());
    rec.readComplete = 1;
    return 1;
}

// Flags are cleared first, so an empty or malformed EF.COM marks no group. A malformed element
// stops the walk early but still returns 1, keeping the flags set so far.
int RFID::ParseEfCom()
{
    for (int i = 1; i <= 16; ++i)
        groups[i].presentInEfCom = 0;
    const GroupRecord& com = groups[kEfComRecord];
    if (com.data.empty())
        return 0;
    const uint8_t* d = com.data.data();
    // Bounded by both the declared length and the bytes actually held, so a shortened record
    // cannot be read past.
    const size_t end = std::min(static_cast<size_t>(std::max(com.length, 0)), com.data.size());
    size_t pos = 0;
    while (pos < end) {
        size_t count = 0;
        // Only the head of the outer element is stepped over, so the walk continues inside it.
        if (d[pos] == kEfComTag) {
            if (berLength(d + pos + 1, end - pos - 1, count) < 0)
                break;
            pos += 1 + count;
            continue;
        }
        // Every other element is passed over whole; only the tag list counts.
        const size_t tagLength = berTagLength(d + pos, end - pos);
        if (tagLength == 0)
            break;
        const long value = berLength(d + pos + tagLength, end - pos - tagLength, count);
        if (value < 0)
            break;
        const size_t start = pos + tagLength + count;
        // An element whose value would run past the end stops the walk.
        if (static_cast<size_t>(value) > end - start)
            break;
        // Each byte of the tag list marks its group; bytes naming no group are ignored, and
        // duplicates just set the flag again.
        if (tagLength == 1 && d[pos] == 0x5C) {
            for (size_t i = 0; i < static_cast<size_t>(value); ++i) {
                const int group = GroupOfTag(d[start + i]);
                if (group != 0)
                    groups[group].presentInEfCom = 1;
            }
        }
        pos = start + static_cast<size_t>(value);
    }
    return 1;
}

// Steps into the container heads (0x75, 0x7F61, 0x7F60), logs the 02 01 count element and skips an
// 0xA1 element whole. At the first 5F2E or 7F2E element it hands that value to DecodeFaceData. Any
// other byte, a bad length or reaching the end returns 0.
int RFID::DecodeDG2()
{
    const GroupRecord& dg2 = groups[2];
    const uint8_t* d = dg2.data.data();
    const size_t end = std::min(static_cast<size_t>(std::max(dg2.length, 0)), dg2.data.size());
    size_t pos = 0;
    size_t count = 0;
    while (pos < end) {
        const size_t left = end - pos;
        if (d[pos] == 0x75) {
            if (berLength(d + pos + 1, left - 1, count) < 0)
                return 0;
            pos += 1 + count;
        } else if (left >= 2 && d[pos] == 0x7F && (d[pos + 1] == 0x61 || d[pos + 1] == 0x60)) {
            if (berLength(d + pos + 2, left - 2, count) < 0)
                return 0;
            pos += 2 + count;
        } else if (left >= 3 && d[pos] == 0x02 && d[pos + 1] == 0x01) {
            m_log.Message("DecodeDG2::Number of Pics = %u", d[pos + 2]);
            pos += 3;
        } else if (d[pos] == 0xA1) {
            const long value = berLength(d + pos + 1, left - 1, count);
            if (value < 0 || static_cast<size_t>(value) > left - 1 - count)
                return 0;
            pos += 1 + count + static_cast<size_t>(value);
        } else if (left >= 2 && (d[pos] == 0x5F || d[pos] == 0x7F) && d[pos + 1] == 0x2E) {
            const long value = berLength(d + pos + 2, left - 2, count);
            if (value < 0 || static_cast<size_t>(value) > left - 2 - count)
                return 0;
            // Only the first facial record is taken.
            return DecodeFaceData(d + pos + 2 + count, static_cast<size_t>(value));
        } else {
            return 0;
        }
    }
    return 0;
}

// The face is reset first, so any failure leaves none. A wrong leading marker is only logged;
// decoding continues.
int RFID::DecodeFaceData(const uint8_t* block, size_t length)
{
    chipFace = ChipFace{};
    static const uint8_t fac[4] = {'F', 'A', 'C', 0};
    if (length < 4 || memcmp(block, fac, 4) != 0)
        m_log.Message("DecodeFaceData::ErrorString = %s", "Bad Picture Format");
    if (length < 20) {
        m_log.Message("DecodeFaceData::ErrorString = %s", "Face Record Too Short");
        return 0;
    }
    // The image's offset depends on the feature point count stored at bytes 18 and 19, high byte
    // first. With 2 points it starts at 46 + 16 = 62.
    const size_t points = (size_t(block[18]) << 8) | block[19];
    const size_t start = 46 + 8 * points;
    // A record that ends at or before the image offset holds no image data: with 0 points and
    // length 46, start equals length.
    if (start >= length) {
        m_log.Message("DecodeFaceData::ErrorString = %s", "Face Record Too Short");
        return 0;
    }
    chipFace.format = ImageFormat(block + start, length - start);
    // The image is kept exactly as stored, from start to the end of the record.
    chipFace.image.assign(block + start, block + length);
    return 1;
}

} // namespace epassport
