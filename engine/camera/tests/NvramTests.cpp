/*
 * Checks the NVRAM CRC helpers, the block cache and the block reader against a FakeHead on the
 * virtual HID bus. The Nvram fixture plugs the head, opens a link to it and attaches the cache.
 * Each test then bends the head's replies through its responder hook by dropping, spoiling or
 * replacing them. It checks the values and statuses the cache returns, the engine log and the
 * bytes the head ends up holding, and counts the frames the head was sent to see how often a block
 * was read or written.
 */
#include "CHIDInterface.h"
#include "EngineLogRoot.h"
#include "FakeHead.h"
#include "NvramBlock.h"
#include "NvramCache.h"
#include "NvramHidInterface.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <thread>

using platform::testing::TempRoot;
using Report = FakeHead::Report;

namespace {

// A head on the bus, a link to it and a cache over the link.
struct Nvram : EngineLogRoot {
    std::unique_ptr<FakeHead> head;
    CHIDInterface link;
    NvramCache cache;

    // The head must be on the bus before the link opens it; inputLength sets the head's input
    // report size, which limits how much of a block one reply carries.
    void Open(uint16_t inputLength = 65)
    {
        head = std::make_unique<FakeHead>(0x2004, inputLength, 65);
        ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
        ASSERT_EQ(cache.Attach(&link), 1);
    }
    // Reads of block b the head has been sent.
    size_t ReadsOf(uint8_t b)
    {
        // Matches the read frames FakeHead answers: command 0 in byte 2, the block in byte 3 and
        // value 0 in byte 4; WritesOf counts the frames with value 1 instead.
        size_t n = 0;
        for (const Report& f : head->Frames())
            n += f[2] == 0 && f[3] == b && f[4] == 0;
        return n;
    }
    size_t WritesOf(uint8_t b)
    {
        size_t n = 0;
        for (const Report& f : head->Frames())
            n += f[2] == 0 && f[3] == b && f[4] == 1;
        return n;
    }
};

} // namespace

TEST(NvramCrc, check_value_and_residue)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0x906E is the check value the X-25 CRC gives for the nine ASCII digits 1 to 9.
    EXPECT_EQ(Crc16X25(digits, sizeof digits), 0x906E);

    uint8_t block[60];
    for (int i = 0; i < 60; ++i)
        block[i] = static_cast<uint8_t>(i * 13 + 1);
    SealNvramBlock(block);
    // The seal stores the CRC of the first 58 bytes, low byte first, in bytes 58 and 59; running
    // the CRC over all 60 bytes then ends at the fixed residue, and one flipped bit breaks it.
    EXPECT_EQ(block[58] | block[59] << 8, Crc16X25(block, 58));
    EXPECT_EQ(Crc16X25Update(kCrcX25Initial, block, 60), kCrcX25Residue);
    EXPECT_TRUE(NvramBlockCrcGood(block));
    block[20] ^= 0x10;
    EXPECT_FALSE(NvramBlockCrcGood(block));
}

TEST_F(Nvram, getters_round_offsets_and_report_their_status)
{
    Open();
    head->Put(0, 36, 0x1234, 2);
    head->Put(0, 40, 0xA1B2C3D4, 4);
    head->Put(0, 48, 0x43960000, 4);  // 300.0f
    // Bytes are little-endian, so 0xA1B2C3D4 at 40 puts 0xD4 at 40 and 0xC3 at 41. Words round odd
    // offsets down to even and dwords round down to a multiple of 4, so offset 43 reads from 40.
    // Offset 59 of block 250 is the high byte of its stored CRC.
    const struct {
        const char* name;
        char kind;
        unsigned block, offset;
        uint32_t value;
        uint8_t status;
    } cases[] = {
        {"word at 36", 'w', 0, 36, 0x1234, 0},
        {"odd offset takes the word below", 'w', 0, 37, 0x1234, 0},
        {"dword rounds down to 4", 'd', 0, 43, 0xA1B2C3D4, 0},
        {"byte", 'b', 0, 41, 0xC3, 0},
        {"offset 60", 'w', 0, 60, 0, 255},
        {"byte offset 60", 'b', 0, 60, 0, 255},
        {"block 251", 'w', 251, 0, 0, 253},
        {"last byte of the last block", 'b', 250, 59, head->Block(250)[59], 0},
    };
    for (const auto& c : cases) {
        uint8_t status = 99;
        uint32_t got = c.kind == 'w' ? cache.GetWord(c.block, c.offset, &status)
                     : c.kind == 'd' ? cache.GetDword(c.block, c.offset, &status)
                                     : cache.GetByte(c.block, c.offset, &status);
        EXPECT_EQ(got, c.value) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    EXPECT_FLOAT_EQ(cache.GetFloat(0, 48), 300.0f);
    EXPECT_EQ(ReadsOf(0), 1u);  // a loaded block is not read again
}

TEST_F(Nvram, erased_block_reads_as_zeros_but_its_last_byte)
{
    Open();
    uint8_t erased[60];
    std::memset(erased, 0xFF, sizeof erased);
    head->SetBlock(9, erased);
    // Answers the read of block 9 with a report that is 0xFF except for 0, 0xA5 and 0x5A in bytes
    // 0 to 2, so neither the block number nor the 0x55 is present.
    head->SetResponder([&](const Report& f) -> std::optional<std::vector<Report>> {
        if (f[2] == 0 && f[3] == 9 && f[4] == 0) {
            Report r(65, 0xFF);
            r[0] = 0;
            r[1] = 0xA5;
            r[2] = 0x5A;
            return std::vector<Report>{r};
        }
        return std::nullopt;
    });
    uint8_t status = 99;
    EXPECT_EQ(cache.GetByte(9, 0, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cache.GetByte(9, 58), 0);
    EXPECT_EQ(cache.GetByte(9, 59), 0xFF);
}

TEST_F(Nvram, hostile_block_replies_are_not_valid)
{
    Open();
    const struct {
        const char* name;
        std::function<void(Report&)> spoil;
    } cases[] = {
        {"no marker", [](Report& r) { r[4] = 0x00; }},
        {"marker but no A5", [](Report& r) { r[1] = 0x00; }},
        {"marker but no 5A", [](Report& r) { r[2] = 0x5B; }},
        {"another block's reply", [](Report& r) { r[3] = 12; }},
        {"erased but for the header", [](Report& r) { std::fill(r.begin() + 3, r.end(), 0xFF); r[1] = 0; }},
    };
    // Each case spoils the real reply's header, and Reset makes every case load block 11 afresh.
    // LoadBlock still returns 1 because a reply came, but the data must be marked not valid and
    // the setters must refuse it.
    for (const auto& c : cases) {
        head->SetResponder([&](const Report& f) -> std::optional<std::vector<Report>> {
            Report r = head->BlockReply(f[3]);
            c.spoil(r);
            return std::vector<Report>{r};
        });
        cache.Reset();
        EXPECT_EQ(cache.LoadBlock(11), 1) << c.name;
        uint8_t status = 0;
        EXPECT_EQ(cache.GetWord(11, 0, &status), 0) << c.name;
        EXPECT_EQ(status, NvramCache::kNotValid) << c.name;
        EXPECT_EQ(cache.SetWord(11, 0, 1), NvramCache::kSetNotValid) << c.name;
    }
}

TEST_F(Nvram, replies_of_a_head_with_short_reports_are_not_valid)
{
    // 33-byte input reports leave room for only 28 of a block's 60 bytes.
    Open(33);
    uint8_t status = 0;
    EXPECT_EQ(cache.GetByte(4, 0, &status), 0);
    EXPECT_EQ(status, NvramCache::kNotValid);
    NvramHidInterface reader(&link);
    uint8_t data[60];
    EXPECT_EQ(reader.ReadBlock(4, data, 5), 0);
}

TEST_F(Nvram, a_missing_reply_is_logged_and_retried_on_the_next_get)
{
    Open();
    head->SetResponder([](const Report&) { return std::vector<Report>{}; });
    uint8_t status = 0;
    EXPECT_EQ(cache.LoadBlock(3), 0);
    EXPECT_EQ(cache.GetWord(3, 0, &status), 0);
    EXPECT_EQ(status, NvramCache::kNotValid);
    // The failed load is not kept: the getter reads block 3 again, which makes two reads.
    EXPECT_EQ(ReadsOf(3), 2u);
    EXPECT_NE(Log().find("Error getting block 3"), std::string::npos);
    head->SetResponder(nullptr);
    EXPECT_EQ(cache.GetWord(3, 0, &status), head->Block(3)[0] | head->Block(3)[1] << 8);
    EXPECT_EQ(status, 0);
}

TEST_F(Nvram, a_bad_crc_is_logged_and_the_block_used)
{
    Open();
    auto block = head->Block(7);
    block[5] ^= 0xFF;  // CRC now stale
    head->SetBlock(7, block.data());
    uint8_t status = 99;
    // The getter still returns the altered byte with status 0; the bad CRC shows only in the log.
    EXPECT_EQ(cache.GetByte(7, 5, &status), block[5]);
    EXPECT_EQ(status, 0);
    EXPECT_NE(Log().find("Block 7 has a bad CRC"), std::string::npos);
}

TEST_F(Nvram, setter_results)
{
    Open();
    EXPECT_EQ(cache.SetByte(251, 0, 1), NvramCache::kSetBadBlock);
    EXPECT_EQ(cache.SetDword(3, 60, 1), NvramCache::kSetBadOffset);
    EXPECT_EQ(cache.SetDword(3, 59, 1), NvramCache::kSetGood);
    EXPECT_EQ(cache.WriteBlock(251), 0);
}

TEST_F(Nvram, write_block_sends_the_edit_with_a_fresh_crc)
{
    Open();
    // The odd offset 11 puts the word on bytes 10 and 11. The head stores writes verbatim, so its
    // good CRC afterwards shows that the cache sealed the merged block.
    ASSERT_EQ(cache.SetWord(3, 11, 0xBEEF), 0);
    // The head's copy changes meanwhile: the write merges into a fresh read.
    head->Put(3, 30, 0x77, 1);
    ASSERT_EQ(cache.WriteBlock(3), 1);
    const auto block = head->Block(3);
    EXPECT_EQ(block[10], 0xEF);
    EXPECT_EQ(block[11], 0xBE);
    EXPECT_EQ(block[30], 0x77);
    EXPECT_TRUE(NvramBlockCrcGood(block.data()));
    EXPECT_EQ(cache.GetWord(3, 10), 0xBEEF);
}

TEST_F(Nvram, write_block_refuses_when_the_fresh_read_fails_and_keeps_the_edit)
{
    Open();
    ASSERT_EQ(cache.SetWord(3, 20, 0x5151), 0);
    // Loading block 0 makes another block the last one loaded; the failed fresh read of block 3
    // must then send no write at all, neither for block 3 nor for block 0.
    ASSERT_EQ(cache.GetWord(0, 0, nullptr), head->Block(0)[0] | head->Block(0)[1] << 8);  // another block loaded last
    head->SetResponder([](const Report& f) -> std::optional<std::vector<Report>> {
        if (f[2] == 0 && f[3] == 3)
            return std::vector<Report>{};
        return std::nullopt;
    });
    EXPECT_EQ(cache.WriteBlock(3), 0);
    EXPECT_EQ(WritesOf(3), 0u);
    EXPECT_EQ(WritesOf(0), 0u);

    head->SetResponder(nullptr);
    ASSERT_EQ(cache.WriteBlock(3), 1);
    EXPECT_EQ(head->Block(3)[20], 0x51);
}

TEST_F(Nvram, write_block_that_does_not_read_back_fails_and_keeps_the_edit)
{
    Open();
    ASSERT_EQ(cache.SetByte(4, 2, 0x42), 0);
    bool ignoreWrites = true;
    // An empty reply skips the head's own answer, so the write is not stored and the read-back
    // differs; the edit survives for the next WriteBlock.
    head->SetResponder([&](const Report& f) -> std::optional<std::vector<Report>> {
        if (ignoreWrites && f[2] == 0 && f[4] == 1)
            return std::vector<Report>{};
        return std::nullopt;
    });
    EXPECT_EQ(cache.WriteBlock(4), 0);
    EXPECT_EQ(WritesOf(4), 1u);
    ignoreWrites = false;
    EXPECT_EQ(cache.WriteBlock(4), 1);
    EXPECT_EQ(head->Block(4)[2], 0x42);
}

TEST_F(Nvram, read_block_copies_sixty_bytes_at_most_from_a_long_report)
{
    Open(200);
    NvramHidInterface reader(&link);
    uint8_t data[62];
    // The 0xCC fill shows that bytes 60 and 61 stay untouched although the 200-byte report carries
    // more.
    std::memset(data, 0xCC, sizeof data);
    ASSERT_EQ(reader.ReadBlock(8, data, 5), 1);
    const auto block = head->Block(8);
    EXPECT_EQ(0, std::memcmp(data, block.data(), 60));
    EXPECT_EQ(data[60], 0xCC);
    EXPECT_EQ(data[61], 0xCC);
}

TEST_F(Nvram, read_range_joins_the_data_bytes_of_consecutive_blocks)
{
    Open();
    NvramHidInterface reader(&link);
    uint8_t out[10];
    // Each block gives 58 data bytes, so 10 bytes from offset 55 take bytes 55 to 57 of block 5
    // and then bytes 0 to 6 of block 6.
    ASSERT_EQ(reader.ReadRange(5, 55, 10, out), 1);
    const auto b5 = head->Block(5), b6 = head->Block(6);
    const uint8_t expected[10] = {b5[55], b5[56], b5[57], b6[0], b6[1], b6[2], b6[3], b6[4], b6[5], b6[6]};
    EXPECT_EQ(0, std::memcmp(out, expected, 10));

    uint8_t far[4];
    EXPECT_EQ(reader.ReadRange(250, 56, 4, far), 0);  // runs past block 250

    // Dropping every frame with 6 in byte 3 makes the second half of the same range fail.
    head->SetResponder([](const Report& f) -> std::optional<std::vector<Report>> {
        if (f[3] == 6)
            return std::vector<Report>{};
        return std::nullopt;
    });
    EXPECT_EQ(reader.ReadRange(5, 55, 10, out), 0);
}

TEST_F(Nvram, two_threads_share_the_cache_and_its_link)
{
    Open();
    std::atomic<int> wrong{0};
    // Each thread forgets its own block and reloads it 40 times through the one cache and link;
    // both threads add to the wrong count, so it is atomic.
    auto reader = [&](unsigned block) {
        for (int i = 0; i < 40; ++i) {
            cache.Forget(block);
            const auto expected = head->Block(block);
            uint8_t status = 99;
            if (cache.GetWord(block, 2, &status) != (expected[2] | expected[3] << 8) || status != 0)
                ++wrong;
        }
    };
    std::thread a(reader, 20u), b(reader, 21u);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}
