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

// Each call returns the matching scripted field, so a test sets these before waking the waiter to
// choose which step succeeds or fails; `records` are what the engine reads back after Read.
struct ScriptedReader : RfidReaderInterface {
    int initialise = 1;
    int card = 0;
    int connect = 1;
    int read = 1;
    HBITMAP face = 0;
    std::function<void()> duringRead;
    std::vector<int> filled; // records filled by a read
    epassport::GroupRecord records[epassport::RFID::kRecordCount];
    // Atomic because the waiter thread increments it while the test thread polls it inside
    // WaitUntil.
    std::atomic<int> disconnects{0};
    epassport::ChipMrz lastMrz;

    int Initialise() override { return initialise; }
    int CardAvailable(int) override { return card; }
    int Connect() override { return connect; }
    // Each index in `filled` gets three bytes equal to that index, which is why OnData expects a
    // count of 3; for example, filled {1} gives records[1].data = {1,1,1} and length 3.
    int Read(const epassport::ChipMrz& mrz) override
    {
        lastMrz = mrz;
        // Runs before the records are filled, so a test can change the engine's document state in
        // the middle of a read.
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
    const std::vector<uint8_t>& FaceImage() override { return faceImage; }
    std::vector<uint8_t> faceImage;
};

// Guarded by `lock` because the callbacks fill it on the waiter thread while the test thread reads
// it.
struct Delivered {
    std::mutex lock;
    std::vector<unsigned> bits;
    std::vector<int> images;
    // The encoded images: type, format bit, and the picture decoded back.
    std::vector<std::tuple<int, int, cv::Mat>> encoded;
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
    // Packs the type and the bitmap handle into one number: type 3 with face 42 gives 3042.
    d->images.push_back(type * 1000 + static_cast<int>(bitmap));
}

void OnEncoded(void* context, int type, uint8_t* bytes, int count, int format)
{
    auto* d = static_cast<Delivered*>(context);
    // Stays an empty Mat when there are no bytes; imdecode also returns an empty Mat for bytes it
    // cannot decode. Decoding happens before the lock is taken.
    cv::Mat picture;
    if (bytes != nullptr && count > 0)
        picture = cv::imdecode(cv::Mat(1, count, CV_8UC1, bytes), cv::IMREAD_COLOR);
    std::lock_guard<std::mutex> lock(d->lock);
    d->encoded.emplace_back(type, format, picture);
}

struct RfidWaiter : EngineLogRoot {
    ScriptedReader* reader = nullptr;
    std::shared_ptr<CReaderEngine> engine;
    std::thread waiter;
    Delivered delivered;

    void SetUp() override
    {
        EngineLogRoot::SetUp();
        // The unique_ptr is moved into Create, so the test keeps only a raw pointer for scripting
        // the reader.
        auto scripted = std::make_unique<ScriptedReader>();
        reader = scripted.get();
        engine = CReaderEngine::Create(std::move(scripted));
        engine->ResetDocumentState(-1);
        engine->callbacks.rfidData.Set(OnData, &delivered);
    }
    void Start()
    {
        // The lambda copies the shared_ptr, so the thread keeps the engine alive even after the
        // fixture resets `engine`.
        waiter = std::thread([e = engine] { e->RfidThreadProc(); });
    }
    void TearDown() override
    {
        // Terminate comes before join so that RfidThreadProc can return. The joinable check covers
        // tests that never call Start and the test that joins the waiter itself.
        engine->Terminate();
        if (waiter.joinable())
            waiter.join();
        EngineLogRoot::TearDown();
    }
    // One wake, until the read of the document is finished.
    bool ReadOnce()
    {
        // Cleared before the wake; otherwise the previous read's flag would satisfy the wait at
        // once.
        engine->readFinished = 0;
        engine->WakeRfidWaiter();
        return e2e::WaitUntil([&] { return engine->readFinished != 0; }, kWaitMs);
    }
};

} // namespace

TEST_F(RfidWaiter, files_go_to_the_host_in_order_and_every_record_is_emptied)
{
    // Bit n asks for record n+1. Record 3 is filled, but its bit 2 is not requested, so it is
    // never delivered. Records 20 and 21 go out under bits 19 and 20.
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
    // Every record is emptied, including record 3, which was filled but not sent.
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
    // The handle is only passed through and compared, never drawn.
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

TEST_F(RfidWaiter, chip_face_goes_encoded_in_each_format_of_the_mask_to_the_multiple_chip_image_callback)
{
    // The chip's JPEG face: a blue square on white.
    cv::Mat face(48, 40, CV_8UC3, cv::Scalar(255, 255, 255));
    face(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(200, 30, 30));
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", face, jpeg));
    // BMP and PNG keep every pixel of the face as the chip's JPEG gives it.
    const cv::Mat fromChip = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    engine->rfidDataGroups = 2;
    reader->filled = {2};
    reader->face = 42;
    reader->faceImage = jpeg;
    engine->callbacks.multipleChipImage.Set(OnEncoded, &delivered);
    // BMP and PNG give two encoded callbacks, in that order.
    engine->formatMasks[CReaderEngine::kChipFaceFormats] = kImageFormatBmp | kImageFormatPng;
    Start();
    ASSERT_TRUE(ReadOnce());
    ASSERT_EQ(delivered.encoded.size(), 2u);
    EXPECT_EQ(std::get<1>(delivered.encoded[0]), kImageFormatBmp);
    EXPECT_EQ(std::get<1>(delivered.encoded[1]), kImageFormatPng);
    for (const auto& [type, format, picture] : delivered.encoded) {
        EXPECT_EQ(type, 3);
        ASSERT_EQ(picture.size(), fromChip.size());
        // A zero infinity norm means every channel of every pixel equals the decoded JPEG.
        EXPECT_EQ(cv::norm(picture, fromChip, cv::NORM_INF), 0);
    }

    // Garbage from the chip decodes to nothing: no encoded image.
    delivered.encoded.clear();
    reader->faceImage.assign(200, 0x5A);
    ASSERT_TRUE(ReadOnce());
    EXPECT_TRUE(delivered.encoded.empty());
    // An empty mask asks for no format.
    reader->faceImage = jpeg;
    engine->formatMasks[CReaderEngine::kChipFaceFormats] = 0;
    ASSERT_TRUE(ReadOnce());
    EXPECT_TRUE(delivered.encoded.empty());
}

TEST_F(RfidWaiter, every_failure_finishes_the_read)
{
    // Each case scripts the four results. `cardAfter` is the expected cardIndex: -1 when
    // initialising fails, otherwise the value CardAvailable returned.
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
    // One waiter serves all the cases, so each case also shows the waiter still answers a wake
    // after the previous failure.
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader->initialise = c.initialise;
        reader->card = c.card;
        reader->connect = c.connect;
        reader->read = c.read;
        // With group bit 0 requested and record 1 filled, a success would deliver bit 0; the empty
        // `bits` shows that nothing was sent.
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
    // A negative CardAvailable result leaves readFinished at 0, so the test waits on cardIndex
    // instead of using ReadOnce.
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
    // readFinished is never set here, so the disconnect is the sign that the waiter has finished
    // with the chip.
    ASSERT_TRUE(e2e::WaitUntil([&] { return done && reader->disconnects == 1; }, kWaitMs));
    EXPECT_TRUE(delivered.bits.empty());
    EXPECT_EQ(engine->readFinished, 0);
    // The reset made during the read decides the final card index, not the card the read found.
    EXPECT_EQ(engine->cardIndex, CReaderEngine::kCardNotSearched);
    EXPECT_TRUE(reader->records[1].data.empty());
}

TEST_F(RfidWaiter, terminate_from_the_chip_callback_returns_at_once)
{
    engine->rfidDataGroups = 1;
    reader->filled = {1};
    std::atomic<int> result{-1};
    // A captureless lambda converts to the callback's function pointer, so its state has to come
    // through the context pointer.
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
    // A Terminate called from within the waiter's own callback returns 1 instead of waiting on its
    // own thread.
    EXPECT_EQ(result, 1);
}

TEST_F(RfidWaiter, a_callback_blocking_past_the_bound_leaves_the_waiter_behind)
{
    // The engine reads time from this clock until it is cleared just before the new engine is
    // made.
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
    // The engine starts its own waiter here, so `waiter` is never joinable and TearDown skips the
    // join.
    ASSERT_EQ(engine->Initialise(0), 1);
    engine->WakeRfidWaiter();
    ASSERT_TRUE(e2e::WaitUntil([&] { return inside.load(); }, kWaitMs));
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_NE(Log().find("RD::Terminate::RFID Thread left running"), std::string::npos);
    // Once the host's share is dropped, the wait for `weak` to expire shows the engine outlives
    // that drop only as long as the blocked callback holds it.
    std::weak_ptr<CReaderEngine> weak = engine;
    engine.reset();
    release = true;
    ASSERT_TRUE(e2e::WaitUntil([&] { return weak.expired(); }, kWaitMs));
    platform::SetClock(nullptr);
    // TearDown still calls Terminate on `engine`, so it needs a fresh engine after the reset.
    engine = CReaderEngine::Create();
}
