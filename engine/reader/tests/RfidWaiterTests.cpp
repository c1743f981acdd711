// The RFID waiter over a scripted chip reader: the order of the files handed
// to the host, the chip's face, failures finishing the read, a read of an
// earlier document dropped, and stopping while a callback blocks.
#include "CReaderEngine.h"
#include "EngineLogRoot.h"

#include "Clock.h"
#include "E2eSupport.h"
#include "OpenCvBitmap.h"
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

struct ScriptedReader : RfidReaderInterface {
    int initialise = 1;
    int card = 0;
    int connect = 1;
    int read = 1;
    HBITMAP face = 0;
    std::function<void()> duringRead;
    std::vector<int> filled; // records filled by a read
    epassport::GroupRecord records[epassport::RFID::kRecordCount];
    std::atomic<int> disconnects{0};
    epassport::ChipMrz lastMrz;

    int Initialise() override { return initialise; }
    int CardAvailable(int) override { return card; }
    int Connect() override { return connect; }
    int Read(const epassport::ChipMrz& mrz) override
    {
        lastMrz = mrz;
        if (duringRead)
            duringRead();
        for (const int r : filled) {
            records[r].data.assign(3, static_cast<uint8_t>(r));
            records[r].length = 3;
        }
        return read;
    }
    int Disconnect() override
    {
        ++disconnects;
        return 1;
    }
    epassport::GroupRecord& Record(int index) override { return records[index]; }
    HBITMAP FaceBitmap() override { return face; }
};

struct Delivered {
    std::mutex lock;
    std::vector<unsigned> bits;
    std::vector<int> images;
};

void OnData(void* context, uint8_t* data, int count, unsigned bit)
{
    auto* d = static_cast<Delivered*>(context);
    std::lock_guard<std::mutex> lock(d->lock);
    EXPECT_EQ(count, 3);
    EXPECT_NE(data, nullptr);
    d->bits.push_back(bit);
}

void OnImage(void* context, int type, HBITMAP bitmap)
{
    auto* d = static_cast<Delivered*>(context);
    std::lock_guard<std::mutex> lock(d->lock);
    d->images.push_back(type * 1000 + static_cast<int>(bitmap));
}

struct RfidWaiter : EngineLogRoot {
    ScriptedReader* reader = nullptr;
    std::shared_ptr<CReaderEngine> engine;
    std::thread waiter;
    Delivered delivered;

    void SetUp() override
    {
        EngineLogRoot::SetUp();
        auto scripted = std::make_unique<ScriptedReader>();
        reader = scripted.get();
        engine = CReaderEngine::Create(std::move(scripted));
        engine->ResetDocumentState(-1);
        engine->callbacks.rfidData.Set(OnData, &delivered);
    }
    void Start()
    {
        waiter = std::thread([e = engine] { e->RfidThreadProc(); });
    }
    void TearDown() override
    {
        engine->Terminate();
        if (waiter.joinable())
            waiter.join();
        EngineLogRoot::TearDown();
    }
    // One wake, until the read of the document is finished.
    bool ReadOnce()
    {
        engine->readFinished = 0;
        engine->WakeRfidWaiter();
        return e2e::WaitUntil([&] { return engine->readFinished != 0; }, kWaitMs);
    }
};

} // namespace

TEST_F(RfidWaiter, files_go_to_the_host_in_order_and_every_record_is_emptied)
{
    engine->rfidDataGroups = (1u << 0) | (1u << 1) | (1u << 10) | (1u << 15) | (1u << 19) | (1u << 20);
    reader->filled = {1, 2, 3, 11, 16, 20, 21};
    engine->SetChipMrz({"L898902C<3", "6908061", "9406236"});
    Start();
    ASSERT_TRUE(ReadOnce());
    EXPECT_EQ(delivered.bits, (std::vector<unsigned>{1u << 0, 1u << 1, 1u << 10, 1u << 15, 1u << 19, 1u << 20}));
    EXPECT_EQ(reader->lastMrz.documentNumber, "L898902C<3");
    EXPECT_EQ(engine->status.Get(StatusWords::RfidDataSent), 1);
    EXPECT_EQ(engine->status.Get(StatusWords::RfidChipPresent), 1);
    EXPECT_EQ(engine->cardIndex, 0);
    for (const auto& record : reader->records) {
        EXPECT_TRUE(record.data.empty());
        EXPECT_EQ(record.length, 0);
    }
    EXPECT_EQ(reader->disconnects, 1);
    const std::string log = Log();
    for (const char* line : {"RD::GrabAndDecode::RFID Present", "RFID Connect t", "RFID Callback function 21"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(RfidWaiter, chip_face_goes_to_a_registered_image_callback_only)
{
    engine->rfidDataGroups = 2;
    reader->filled = {2};
    reader->face = 42;
    Start();
    ASSERT_TRUE(ReadOnce()); // no image callback: nothing, no crash
    EXPECT_TRUE(delivered.images.empty());
    engine->callbacks.image.Set(OnImage, &delivered);
    ASSERT_TRUE(ReadOnce());
    EXPECT_EQ(delivered.images, std::vector<int>({3042}));
    // Without DG2's data, no face.
    reader->filled = {};
    ASSERT_TRUE(ReadOnce());
    EXPECT_EQ(delivered.images.size(), 1u);
}

namespace {

// The encoded images of the multiple chip-image callback: type, format bit
// and the picture decoded.
struct EncodedFaces {
    std::mutex lock;
    std::vector<std::tuple<int, int, cv::Mat>> images;
    static void On(void* context, int type, uint8_t* bytes, int count, int bit)
    {
        auto* self = static_cast<EncodedFaces*>(context);
        const cv::Mat picture =
            bytes == nullptr ? cv::Mat() : cv::imdecode(std::vector<uint8_t>(bytes, bytes + count), cv::IMREAD_COLOR);
        std::lock_guard<std::mutex> guard(self->lock);
        self->images.emplace_back(type, bit, picture);
    }
};

} // namespace

TEST_F(RfidWaiter, chip_face_goes_encoded_in_the_chip_face_formats_to_the_multiple_chip_image_callback)
{
    // A face of 40 x 30 whose every pixel is its own: a turned or mirrored
    // picture shows.
    cv::Mat face(30, 40, CV_8UC3);
    for (int r = 0; r < face.rows; ++r)
        for (int c = 0; c < face.cols; ++c)
            face.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uint8_t>(c * 6), static_cast<uint8_t>(r * 8), 200);
    openCvBitmapGlobal::OpenCvBitmap maker;
    maker.CreateFromImage(face);
    ASSERT_NE(maker.Bitmap(), 0u);
    engine->rfidDataGroups = 2;
    reader->filled = {2};
    reader->face = maker.Bitmap();
    EncodedFaces encoded;
    engine->callbacks.multipleChipImage.Set(EncodedFaces::On, &encoded);
    Start();

    const struct {
        int mask;
        std::vector<int> bits;
    } cases[] = {{0, {}}, {0x1, {1}}, {0x3, {1, 2}}, {0x1F, {1, 2, 4, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        engine->formatMasks[CReaderEngine::kChipFaceFormats] = c.mask & 0xF;
        {
            std::lock_guard<std::mutex> guard(encoded.lock);
            encoded.images.clear();
        }
        ASSERT_TRUE(ReadOnce());
        std::lock_guard<std::mutex> guard(encoded.lock);
        ASSERT_EQ(encoded.images.size(), c.bits.size());
        for (size_t i = 0; i < c.bits.size(); ++i) {
            const auto& [type, bit, picture] = encoded.images[i];
            EXPECT_EQ(type, 3);
            EXPECT_EQ(bit, c.bits[i]);
            ASSERT_EQ(picture.size(), face.size()) << bit;
            // BMP, PNG and TIFF keep every pixel; JPEG comes close.
            EXPECT_LE(cv::norm(picture, face, cv::NORM_INF), bit == 2 ? 40.0 : 0.0) << bit;
        }
    }
    // The bitmap stays the reader's.
    EXPECT_TRUE(platform::GetDibSection(maker.Bitmap(), nullptr, nullptr));
}

TEST_F(RfidWaiter, every_failure_finishes_the_read)
{
    const struct {
        const char* name;
        int initialise, card, connect, read;
        int cardAfter;
        const char* line;
    } cases[] = {
        {"initialise", 0, 0, 1, 1, -1, "RFID:: Can' initialise Reader"},
        {"connect", 1, 1, 0, 1, 1, "RFID::Can't connect to card"},
        {"read", 1, 0, 1, 0, 0, "Can't Read Card t"},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader->initialise = c.initialise;
        reader->card = c.card;
        reader->connect = c.connect;
        reader->read = c.read;
        reader->filled = {1};
        engine->rfidDataGroups = 1;
        delivered.bits.clear();
        ASSERT_TRUE(ReadOnce());
        EXPECT_EQ(engine->cardIndex, c.cardAfter);
        EXPECT_TRUE(delivered.bits.empty());
        EXPECT_NE(Log().find(c.line), std::string::npos);
        EXPECT_TRUE(reader->records[1].data.empty());
    }
}

TEST_F(RfidWaiter, no_card_leaves_the_negative_index)
{
    reader->card = -3;
    Start();
    engine->WakeRfidWaiter();
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->cardIndex == -3; }, kWaitMs));
    EXPECT_EQ(engine->readFinished, 0);
    EXPECT_EQ(engine->status.Get(StatusWords::RfidChipPresent), 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("RFID::No Cards available -3") != std::string::npos; },
                               kWaitMs));
}

TEST_F(RfidWaiter, read_of_an_earlier_document_is_dropped)
{
    engine->rfidDataGroups = 1;
    reader->filled = {1};
    std::atomic<bool> done{false};
    reader->duringRead = [&] {
        engine->ResetDocumentState(-1); // the document was taken away meanwhile
        done = true;
    };
    Start();
    engine->WakeRfidWaiter();
    ASSERT_TRUE(e2e::WaitUntil([&] { return done && reader->disconnects == 1; }, kWaitMs));
    EXPECT_TRUE(delivered.bits.empty());
    EXPECT_EQ(engine->readFinished, 0);
    EXPECT_EQ(engine->cardIndex, CReaderEngine::kCardNotSearched);
    EXPECT_TRUE(reader->records[1].data.empty());
}

TEST_F(RfidWaiter, terminate_from_the_chip_callback_returns_at_once)
{
    engine->rfidDataGroups = 1;
    reader->filled = {1};
    std::atomic<int> result{-1};
    struct Context {
        CReaderEngine* engine;
        std::atomic<int>* result;
    } context{engine.get(), &result};
    engine->callbacks.rfidData.Set(
        [](void* c, uint8_t*, int, unsigned) {
            auto* ctx = static_cast<Context*>(c);
            *ctx->result = ctx->engine->Terminate();
        },
        &context);
    Start();
    engine->WakeRfidWaiter();
    waiter.join(); // the waiter ends after its own Terminate
    EXPECT_EQ(result, 1);
}

TEST_F(RfidWaiter, a_callback_blocking_past_the_bound_leaves_the_waiter_behind)
{
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    engine->rfidDataGroups = 1;
    reader->filled = {1};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    struct Context {
        std::atomic<bool>* inside;
        std::atomic<bool>* release;
    } context{&inside, &release};
    engine->callbacks.rfidData.Set(
        [](void* c, uint8_t*, int, unsigned) {
            auto* ctx = static_cast<Context*>(c);
            *ctx->inside = true;
            while (!*ctx->release)
                std::this_thread::yield();
        },
        &context);
    ASSERT_EQ(engine->Initialise(0), 1);
    engine->WakeRfidWaiter();
    ASSERT_TRUE(e2e::WaitUntil([&] { return inside.load(); }, kWaitMs));
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_NE(Log().find("RD::Terminate::RFID Thread left running"), std::string::npos);
    std::weak_ptr<CReaderEngine> weak = engine;
    engine.reset();
    release = true;
    ASSERT_TRUE(e2e::WaitUntil([&] { return weak.expired(); }, kWaitMs));
    platform::SetClock(nullptr);
    engine = CReaderEngine::Create();
}
