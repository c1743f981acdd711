// Whole chip reads from the chip simulator in-process: every file, the face,
// and each fault switch ending in its own clean failure.
#include "ChipFiles.h"
#include "RFID.h"
#include "SimTransport.h"
#include "TestHex.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

using namespace epassport;
using epassport::testing::SimTransport;

namespace {

// The specimen's document number, date of birth and date of expiry, passed to every read here as
// the MRZ the reader uses to open the simulated chip.
const ChipMrz kSpecimen{chipsim::kSpecimenDocumentNumber, chipsim::kSpecimenDateOfBirth,
                        chipsim::kSpecimenDateOfExpiry};
// Mask for tests that want a whole read: against the specimen it yields EF.COM, DG1, DG2 and the
// SOD whole, and leaves records 3 to 16 empty.
constexpr int32_t kAllFiles = 0x18FFFF;

// Each test builds a fresh Reader, so the groups, the face and the log all start empty.
struct Reader {
    RFID rfid;
    std::vector<std::string> log;

    // The deadline is set here, before any read, because a finished read leaves it at zero; a
    // second ReadCardData on the same reader needs a new one first.
    explicit Reader(int32_t mask)
    {
        rfid.dataGroupMask = mask;
        // Every line is kept whatever its kind, so Logged can search warnings and errors alike.
        rfid.SetLogHook([this](ChipLogKind, const std::string& line) { log.push_back(line); });
        rfid.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
    }

    // Matches a substring, so an expected line need only be part of what the reader logged.
    bool Logged(const std::string& text) const
    {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    // A record counts as read whole only when its flag is 1 and it holds bytes; a flag set over
    // empty data fails.
    bool Complete(int record) const
    {
        const GroupRecord& r = rfid.groups[record];
        return r.readComplete == 1 && !r.data.empty();
    }
};

// The error manager must stay the first member: libjpeg hands back a pointer to it, and
// OnJpegError casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Stands in for libjpeg's default error_exit, which ends the process; it jumps back to the setjmp
// in DecodeJpeg so a bad image gives false instead.
void OnJpegError(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Decodes a JPEG to grey pixels; false when it does not decode.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int& width, int& height, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    // setjmp returns 0 when first called; it returns nonzero only when OnJpegError jumps back, and
    // the decompressor is then destroyed before false is returned.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The decoder reads straight from the vector, so it must outlive the decode.
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Grey output gives one byte per pixel, which is why the buffer below is width times height
    // bytes.
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    pixels.assign(static_cast<size_t>(width * height), 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each row points into the buffer at scanline times width, and lines are read one at a
        // time until output_scanline reaches the height.
        JSAMPROW row = &pixels[cinfo.output_scanline * static_cast<size_t>(width)];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

// Reads everything from an unfaulted simulated chip and compares each record byte for byte with
// the file the card itself holds.
TEST(SimRead, every_file_is_read_and_the_face_decodes)
{
    chipsim::ChipCard card;
    SimTransport transport(card);
    Reader reader(kAllFiles);
    ASSERT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), 1);
    EXPECT_EQ(reader.rfid.ReadDeadline(), 0u);

    const auto& files = card.Files();
    // The reader's records must match the card's files at these identifiers, EF.COM and the SOD
    // included.
    EXPECT_EQ(reader.rfid.groups[RFID::kEfComRecord].data, files.at(0x011E));
    EXPECT_EQ(reader.rfid.groups[1].data, files.at(0x0101));
    EXPECT_EQ(reader.rfid.groups[2].data, files.at(0x0102));
    EXPECT_EQ(reader.rfid.groups[RFID::kEfSodRecord].data, files.at(0x011D));
    // The four records read must also be flagged complete, not only match in bytes.
    for (int record : {1, 2, RFID::kEfComRecord, RFID::kEfSodRecord})
        EXPECT_TRUE(reader.Complete(record)) << record;
    for (int record = 3; record <= 16; ++record)
        EXPECT_TRUE(reader.rfid.groups[record].data.empty()) << record;
    // One authentication for the whole read, however many files follow it.
    EXPECT_EQ(card.Authentications(), 1);

    // DG1 carries the specimen MRZ after its 61 5B 5F 1F 58 head.
    const std::vector<uint8_t>& dg1 = reader.rfid.groups[1].data;
    // 93 bytes: the five-byte head plus the 88 characters of the two MRZ lines.
    ASSERT_EQ(dg1.size(), 93u);
    EXPECT_EQ(std::string(dg1.begin() + 5, dg1.end()),
              std::string(chipsim::kSpecimenMrzLine1) + chipsim::kSpecimenMrzLine2);

    // The face must be the simulator's JPEG unchanged, and must also decode to the simulator's
    // size.
    ASSERT_EQ(reader.rfid.chipFace.format, FaceImageFormat::Jpeg);
    EXPECT_EQ(reader.rfid.chipFace.image, chipsim::FaceJpeg());
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(DecodeJpeg(reader.rfid.chipFace.image, width, height, pixels));
    EXPECT_EQ(width, chipsim::kFaceWidth);
    EXPECT_EQ(height, chipsim::kFaceHeight);
    // An eye is dark, the cheek mid-grey, the corner light.
    EXPECT_LT(pixels[34 * width + 21], 90);
    EXPECT_GT(pixels[45 * width + 30], 120);
    EXPECT_LT(pixels[45 * width + 30], 200);
    EXPECT_GT(pixels[2 * width + 2], 190);
}

// With mask 2, EF.COM is still read; DG1 and the SOD stay empty while DG2 and the face come
// through.
TEST(SimRead, default_mask_reads_ef_com_and_dg2_only)
{
    chipsim::ChipCard card;
    SimTransport transport(card);
    Reader reader(2);
    ASSERT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), 1);
    EXPECT_TRUE(reader.Complete(RFID::kEfComRecord));
    EXPECT_TRUE(reader.Complete(2));
    EXPECT_TRUE(reader.rfid.groups[1].data.empty());
    EXPECT_TRUE(reader.rfid.groups[RFID::kEfSodRecord].data.empty());
    EXPECT_FALSE(reader.rfid.chipFace.image.empty());
}

// Each fault, or pair of faults, is run on a fresh card and reader, and its result, its records,
// its log line and its authentication count are checked.
TEST(SimRead, each_fault_switch_ends_in_its_own_clean_failure)
{
    struct Case {
        std::vector<std::string> faults;
        int result;              // of ReadCardData
        std::vector<int> read;   // records read whole
        std::vector<int> unread; // records without a whole read
        const char* line;        // the log line that tells this fault
        int authentications;
    };
    const int com = RFID::kEfComRecord;
    const int sod = RFID::kEfSodRecord;
    // The failures at authentication return 0 with no record read; each file-level fault returns
    // 1, keeping the records it did not touch. card-removed also loses the SOD, and protected-file
    // loses record 3 while DG2 is read.
    const Case cases[] = {
        {{"wrong-key"}, 0, {}, {com, 1, 2, sod}, "smartcard returns error Construct Authenticate  6300", 0},
        {{"bad-auth-mac"}, 0, {}, {com, 1, 2, sod}, "RFID::Authenticate answer not verified", 1},
        // An answer that does not verify is never read past, even from a
        // chip whose files also answer plain commands.
        {{"bad-auth-mac", "open-files"}, 0, {}, {com, 1, 2, sod}, "RFID::Authenticate answer not verified", 1},
        {{"bad-mac"}, 1, {com, 1, sod}, {2}, "RFID::Answer not verified Binary Read", 2},
        {{"short-read"}, 1, {com, 1, sod}, {2}, "RFID::Short block DG2 112 of 224", 2},
        {{"card-removed"}, 1, {com, 1}, {2, sod}, "GEC::\"Binary Read\" Failed. The card has been removed", 1},
        {{"large-file"}, 1, {com, 1, sod}, {2}, "RFID::File too long DG2", 1},
        {{"protected-file"}, 1, {com, 1, 2, sod}, {3}, "smartcard returns error Binary Read B  6982", 2},
        {{"short-answer"}, 1, {com, 1, sod}, {2}, "RFID::Answer not verified Binary Read", 2},
    };
    for (const Case& c : cases) {
        chipsim::ChipFaults faults;
        // A fault name SetFault does not know fails the test here instead of quietly running a
        // fault-free card.
        for (const std::string& fault : c.faults)
            ASSERT_TRUE(chipsim::SetFault(faults, fault));
        // The printed fault list tags every expectation, so a failure names its case.
        const std::string fault = ::testing::PrintToString(c.faults);
        chipsim::ChipCard card(faults);
        SimTransport transport(card);
        Reader reader(kAllFiles);
        EXPECT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), c.result) << fault;
        for (int r : c.read)
            EXPECT_TRUE(reader.Complete(r)) << fault << " record " << r;
        for (int r : c.unread) {
            EXPECT_EQ(reader.rfid.groups[r].readComplete, 0) << fault << " record " << r;
            EXPECT_TRUE(reader.rfid.groups[r].data.empty()) << fault << " record " << r;
        }
        EXPECT_TRUE(reader.Logged(c.line)) << fault;
        EXPECT_EQ(card.Authentications(), c.authentications) << fault;
        // When DG2 is unread the face must be empty too, so no blocks read before the fault reach
        // the image.
        if (std::find(c.unread.begin(), c.unread.end(), 2) != c.unread.end()) {
            EXPECT_TRUE(reader.rfid.chipFace.image.empty()) << fault;
            EXPECT_TRUE(reader.rfid.groups[2].data.empty()) << fault;
        }
        // Nothing beyond the plain READ BINARY's reach is ever asked for.
        EXPECT_LT(card.HighestOffset(), 0x8000u) << fault;
    }
}

// Two reads through one transport and one reader: each ReadCardData must authenticate afresh, so
// the card counts two.
TEST(SimRead, a_second_read_of_the_same_card_authenticates_again)
{
    chipsim::ChipCard card;
    SimTransport transport(card);
    Reader reader(0x3);
    ASSERT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), 1);
    // A new deadline, since the first read left it at zero.
    reader.rfid.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
    ASSERT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), 1);
    EXPECT_EQ(card.Authentications(), 2);
    EXPECT_TRUE(reader.Complete(1));
    EXPECT_TRUE(reader.Complete(2));
}

// Without access control the read still returns 1 through the open files, with no authentication
// counted.
TEST(SimRead, a_chip_read_without_access_control_asks_for_whole_blocks_and_keeps_224_bytes_of_each)
{
    // The chip refuses the keys (6300) and its files answer plain commands.
    chipsim::ChipFaults faults;
    ASSERT_TRUE(chipsim::SetFault(faults, "wrong-key"));
    ASSERT_TRUE(chipsim::SetFault(faults, "open-files"));
    chipsim::ChipCard card(faults);
    // Records, for each READ BINARY (INS 0xB0), the bytes after CLA, INS, P1 and P2; each must be
    // the single Le byte 00.
    struct Recording : SimTransport {
        using SimTransport::SimTransport;
        long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                      size_t* answerLength) override
        {
            if (commandLength >= 2 && command[1] == 0xB0)
                reads.push_back(epassport::testing::ToHex(command + 4, commandLength - 4));
            return SimTransport::Transmit(command, commandLength, answer, answerCapacity, answerLength);
        }
        std::vector<std::string> reads; // what follows p1 p2 in each READ BINARY
    } transport(card);
    Reader reader(0x3);
    ASSERT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), 1);
    EXPECT_EQ(card.Authentications(), 0);
    EXPECT_TRUE(reader.Complete(1));
    EXPECT_TRUE(reader.Complete(2));
    // The face equals the simulator's JPEG only if the first 224 bytes of each block are joined in
    // order.
    EXPECT_EQ(reader.rfid.chipFace.image, chipsim::FaceJpeg()) << "DG2's blocks joined at 224-byte steps";
    ASSERT_FALSE(transport.reads.empty());
    for (const std::string& tail : transport.reads)
        EXPECT_EQ(tail, "00");
}

// For each delay fault, records the delay the card set for every answer and checks that only DG2
// blocks at offset 224 or beyond are held back.
TEST(SimRead, delay_faults_hold_back_dg2_blocks_from_offset_224_only)
{
    // The commands and the delay the card asked for each answer.
    class Recording : public SimTransport {
    public:
        // Keeps its own reference to the card to read the delay set for the answer just given.
        explicit Recording(chipsim::ChipCard& card) : SimTransport(card), m_card(card) {}
        long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                      size_t* answerLength) override
        {
            // The delay is read after the card has processed the command, so it belongs to this
            // answer.
            const long rc = SimTransport::Transmit(command, commandLength, answer, answerCapacity, answerLength);
            const bool block = commandLength >= 4 && command[1] == 0xB0;
            // P1 and P2 give the block offset: P1 0x00 with P2 0xE0 gives 224. Other commands
            // record SIZE_MAX, so they always count as not late.
            sent.push_back({block ? (size_t(command[2]) << 8 | command[3]) : SIZE_MAX, m_card.AnswerDelayMs()});
            return rc;
        }
        std::vector<std::pair<size_t, uint32_t>> sent; // block offset (SIZE_MAX: no block), delay

    private:
        chipsim::ChipCard& m_card;
    };
    const std::pair<const char*, uint32_t> cases[] = {{"slow-block", chipsim::kSlowBlockMs},
                                                      {"stall", chipsim::kNeverAnswered}};
    for (const auto& [fault, delay] : cases) {
        chipsim::ChipFaults faults;
        ASSERT_TRUE(chipsim::SetFault(faults, fault));
        chipsim::ChipCard card(faults);
        Recording transport(card);
        // DG1 (93 bytes) and DG2: only DG2 has blocks at 224 and beyond.
        Reader reader(0x3);
        // The read still succeeds under both delay faults.
        EXPECT_EQ(reader.rfid.ReadCardData(transport, kSpecimen), 1) << fault;
        int delayed = 0;
        for (const auto& [offset, held] : transport.sent) {
            const bool late = offset != SIZE_MAX && offset >= 224;
            // Blocks below 224 and all other commands must show no delay; later blocks must show
            // the fault's delay.
            EXPECT_EQ(held, late ? delay : 0u) << fault << " offset " << offset;
            delayed += late ? 1 : 0;
        }
        // At least one block was held, so the check above cannot pass with no block at 224 or
        // beyond.
        EXPECT_GE(delayed, 1) << fault;
    }
}
