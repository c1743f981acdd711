// libFuzzer target over the chip's answers to the ePassport reader: a whole
// read whose answers come from the input (access control fails, the files
// are read plain: file heads, EF.COM, DG2 and its face record), the secure
// messaging unwrap of answers that carry a correct MAC over whatever data
// objects the input holds, and the file parsers on their own.
//
// Input: byte 0 picks the road (0 read, 1 unwrap, 2 files); the rest:
//  read:   answers, each a length byte and that many bytes (a status word of
//          9000 follows when the length byte is odd);
//  unwrap: 8 bytes of send sequence counter, the status word, then the data
//          objects before the MAC;
//  files:  the file's bytes.

#include "BacContext.h"
#include "CardTransport.h"
#include "Clock.h"
#include "RFID.h"
#include "SimCrypto.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace epassport;

namespace {

class InputCard : public CardTransport {
public:
    InputCard(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    long Transmit(const uint8_t*, size_t, uint8_t* answer, size_t capacity, size_t* answerLength) override
    {
        if (m_at >= m_size) {
            // Nothing left: "file not found".
            answer[0] = 0x6A;
            answer[1] = 0x82;
            *answerLength = 2;
            return 0;
        }
        const uint8_t lead = m_data[m_at++];
        size_t n = lead;
        if (n > m_size - m_at)
            n = m_size - m_at;
        const bool ok = (lead & 1) != 0;
        if (n + (ok ? 2 : 0) > capacity)
            n = capacity - (ok ? 2 : 0);
        std::memcpy(answer, m_data + m_at, n);
        m_at += n;
        if (ok) {
            answer[n++] = 0x90;
            answer[n++] = 0x00;
        }
        *answerLength = n;
        return 0;
    }

    bool CardAvailable() override { return m_at < m_size + 64; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

bool FixedRandom(uint8_t* out, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(0x5A ^ i);
    return true;
}

void CheckRecords(const RFID& reader)
{
    for (int r = 0; r < RFID::kRecordCount; ++r) {
        const GroupRecord& g = reader.groups[r];
        if (g.readComplete == 1 && (g.data.size() != static_cast<size_t>(g.length) || g.data.size() > RFID::kMaxFileLength))
            __builtin_trap();
    }
    if (reader.chipFace.image.size() > reader.groups[2].data.size())
        __builtin_trap();
}

void Unwrap(const uint8_t* data, size_t size)
{
    if (size < 10)
        return;
    static BacContext* bac = [] {
        auto* b = new BacContext(FixedRandom);
        b->ComputeKeySeed("L898902C<3", "6908061", "9406236");
        b->DeriveKeys();
        return b;
    }();
    uint8_t ssc[8];
    std::memcpy(ssc, data, 8);
    const uint8_t sw1 = data[8], sw2 = data[9];
    const chipsim::Bytes body(data + 10, data + size);
    // The MAC over the counter one on and the data objects, as a chip makes it.
    chipsim::Bytes macInput(ssc, ssc + 8);
    for (int i = 7; i >= 0 && ++macInput[static_cast<size_t>(i)] == 0; --i) {
    }
    macInput.insert(macInput.end(), body.begin(), body.end());
    const chipsim::Bytes key(bac->KeyMac(), bac->KeyMac() + 16);
    const chipsim::Bytes mac = chipsim::RetailMac(key, macInput);
    std::vector<uint8_t> answer(body.begin(), body.end());
    answer.push_back(0x8E);
    answer.push_back(0x08);
    answer.insert(answer.end(), mac.begin(), mac.end());
    answer.push_back(sw1);
    answer.push_back(sw2);
    for (const bool broken : {false, true}) {
        std::vector<uint8_t> copy = answer;
        if (broken)
            copy[copy.size() - 3] ^= 1;
        uint8_t counter[8];
        std::memcpy(counter, ssc, 8);
        size_t length = copy.size();
        bac->UnwrapResponse(copy.data(), length, counter);
        if (length > copy.size())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::ManualClock clock(1000);
    static bool once = [] {
        platform::SetClock(&clock);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const uint8_t road = data[0] % 3;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    if (road == 0) {
        InputCard card(rest, length);
        RFID reader;
        reader.SetRandomSource(FixedRandom);
        reader.dataGroupMask = 0x18FFFF;
        reader.ReadCardData(card, ChipMrz {"L898902C<3", "6908061", "9406236"});
        CheckRecords(reader);
    } else if (road == 1) {
        Unwrap(rest, length);
    } else {
        RFID reader;
        for (const int record : {RFID::kEfComRecord, 2}) {
            reader.groups[record].data.assign(rest, rest + length);
            reader.groups[record].length = static_cast<int32_t>(length);
            reader.groups[record].readComplete = 1;
        }
        reader.ParseEfCom();
        reader.DecodeDG2();
        reader.DecodeFaceData(rest, length);
        CheckRecords(reader);
    }
    return 0;
}
