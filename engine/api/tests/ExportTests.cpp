// The rd exports over an engine object of the test's own, without a camera:
// what each option stores, the callback pairs, the text-copy rule and null
// pointers, the life cycle's flags and log lines, and the missing engine
// object of a second process.
#include "ApiState.h"
#include "CBarcodeControl.h"
#include "EngineLogRoot.h"

#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

using e2e::Count;

// Each test gets a fresh engine object of its own, installed as the one the rd exports reach, with
// the initialised flag cleared so that every test starts before rdInitialiseReader.
struct Exports : EngineLogRoot {
    // The shared_ptr keeps the object alive while the exports hold only the raw pointer passed to
    // SetEngine.
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create();

    void SetUp() override
    {
        EngineLogRoot::SetUp();
        docuvane::SetEngine(engine.get());
        docuvane::InitialisedFlag() = 0;
    }
    void TearDown() override
    {
        // Terminate runs before SetEngine(nullptr), so the exports stop pointing at the object
        // before the fixture member that owns it is destroyed.
        engine->Terminate();
        docuvane::SetEngine(nullptr);
        // Cleared again because a test may have initialised; the next fixture or plain test then
        // starts uninitialised.
        docuvane::InitialisedFlag() = 0;
        EngineLogRoot::TearDown();
    }
};

// Do-nothing callbacks; only their addresses matter, compared against the function stored in each
// callback pair.
void MrzSink(void*, __DOCUVANEMRZDATA*) {}
void ImageSink(void*, int, HBITMAP) {}
void BadDecodeSink(void*, BSTR, HBITMAP) {}
void ChineseSink(void*, uint16_t*) {}
void RapidSink(void*, int, double, HBITMAP) {}
void MultipleSink(void*, int, uint8_t*, int, int) {}
void BarcodeSink(void*, int32_t, const char*) {}
void RfidSink(void*, uint8_t*, int, unsigned) {}

} // namespace

// Traced cases: index 7 without rapid capture stores 1 and logs nothing; index 2 without rapid
// capture stores 2 and logs the plain line; index 2 with rapid capture stores 0 and logs the
// rapid-capture line instead.
TEST_F(Exports, resolution_index_above_three_is_one_and_rapid_capture_keeps_the_largest)
{
    struct Case {
        unsigned index;
        int rapid;
        int stored;
        const char* logLine;
    };
    const Case cases[] = {
        {7, 0, 1, nullptr},
        {4, 1, 1, nullptr},
        {2, 0, 2, "rdSelectImageCaptureResolution "},
        {3, 0, 3, "rdSelectImageCaptureResolution "},
        {2, 1, 0, "rdSelectImageCaptureResolution - Rapid Capture enabled set to 2048*1536"},
    };
    for (const Case& c : cases) {
        // Seeded with 9, which no case expects, so the stored value proves the export wrote it.
        engine->imageResolutionIndex = 9;
        engine->rapidCapture = c.rapid;
        // Only the lines this call adds are checked, by taking the log from its length before the
        // call.
        const size_t before = Log().size();
        rdSelectImageCaptureResolution(c.index);
        EXPECT_EQ(engine->imageResolutionIndex, c.stored) << c.index << " rapid " << c.rapid;
        const std::string logged = Log().substr(before);
        // A null logLine means the call must add nothing to the log; those are the indexes above
        // three.
        if (c.logLine != nullptr)
            EXPECT_NE(logged.find(c.logLine), std::string::npos) << c.index;
        else
            EXPECT_EQ(logged, "") << c.index;
    }
}

TEST_F(Exports, face_borders_are_fractions_and_nothing_below_zero)
{
    // The first argument goes to left and right and the second to top and bottom, as hundredths:
    // -5 is held at 0.0 and 10 becomes 0.1.
    rdSetFaceDetectionBorder(-5, 10);
    EXPECT_EQ(engine->faceBorder[CReaderEngine::kBorderLeft], 0.0f);
    EXPECT_EQ(engine->faceBorder[CReaderEngine::kBorderRight], 0.0f);
    EXPECT_FLOAT_EQ(engine->faceBorder[CReaderEngine::kBorderTop], 0.1f);
    EXPECT_FLOAT_EQ(engine->faceBorder[CReaderEngine::kBorderBottom], 0.1f);

    // Arguments go left, top, right, bottom: 1 becomes 0.01, 50 becomes 0.5, and the negative -0.5
    // is held at 0.0.
    rdSetFaceDetectionBorderIndependent(1, 0, 50, -0.5f);
    EXPECT_FLOAT_EQ(engine->faceBorder[CReaderEngine::kBorderLeft], 0.01f);
    EXPECT_EQ(engine->faceBorder[CReaderEngine::kBorderTop], 0.0f);
    EXPECT_FLOAT_EQ(engine->faceBorder[CReaderEngine::kBorderRight], 0.5f);
    EXPECT_EQ(engine->faceBorder[CReaderEngine::kBorderBottom], 0.0f);
}

TEST_F(Exports, masks_keep_only_their_bits)
{
    // All bits set (-1) keeps only 0x18FFFF, and the call still answers 1.
    EXPECT_EQ(rdSetDataGroupsRequired(-1), 1);
    EXPECT_EQ(engine->rfidDataGroups, 0x18FFFFu);
    EXPECT_EQ(rdSetDataGroupsRequired(0x2), 1);
    EXPECT_EQ(engine->rfidDataGroups, 0x2u);

    // 0x1F and -1 both reduce to 0xF, and 0x12 to 0x2; each export logs its own line exactly once.
    rdRegisterImageFormats(0x1F);
    rdRegisterRFIDImageFormats(0x12);
    rdRegisterFaceImageFormats(-1);
    EXPECT_EQ(engine->formatMasks[CReaderEngine::kDocumentImageFormats], 0xF);
    EXPECT_EQ(engine->formatMasks[CReaderEngine::kChipFaceFormats], 0x2);
    EXPECT_EQ(engine->formatMasks[CReaderEngine::kFaceCropFormats], 0xF);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "rdRegister Image Format "), 1u);
    EXPECT_EQ(Count(log, "rdRegister RFID Image Format"), 1u);
    EXPECT_EQ(Count(log, "rdRegister Face Image Format"), 1u);
}

TEST_F(Exports, flags_store_what_they_are_given)
{
    // Any non-zero value is stored as 1, yet the log keeps the value given ("rdEnableCropAndRotate
    // 5").
    rdEnableCropAndRotate(5);
    EXPECT_EQ(engine->cropFlag, 1);
    rdEnableCropAndRotate(0);
    EXPECT_EQ(engine->cropFlag, 0);

    rdSetMRZValidation(1);
    EXPECT_EQ(rdGetMRZValidation(), 1);
    rdSetAirportMode(1);
    EXPECT_EQ(engine->airportMode, 1);
    rdRotateGetImage(1);
    EXPECT_EQ(engine->rotateByDecode, 1);
    rdSetIRFaceDetect(1);
    EXPECT_EQ(engine->irFaceDetect, 1);
    rdSetSounder(1);
    EXPECT_EQ(engine->sounder, 1);

    // The four arguments land in badDecodeImageFlags in the order given.
    EXPECT_EQ(rdBadDecodeImageType(0, 1, 0, 1), 1);
    const int expected[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(engine->badDecodeImageFlags[i], expected[i]) << i;

    // Rapid capture needs its object: there is none, so the flag stays off.
    EXPECT_EQ(rdRapidCapture(1), 0);
    EXPECT_EQ(engine->rapidCapture, 0);

    const std::string log = Log();
    for (const char* line : {"rdEnableCropAndRotate 5", "rdEnableCropAndRotate 0", "rdSetAirportMode 1",
                             "rdRotateGetImage Called", "rdRegister Face Image Format"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// For each export, the loop registers a sink with &context, checks the stored pair and the log
// line, then registers a null function and checks the pair no longer matches.
TEST_F(Exports, registration_stores_each_pair_and_a_null_function_switches_it_off)
{
    int context = 0;
    struct Row {
        std::function<BOOL(bool on)> registerIt;
        std::function<bool()> isSet; // function and context as registered
        const char* logLine;
    };
    EngineCallbacks& c = engine->callbacks;
    // A pair matches only when both its function and its context are the registered ones, so a
    // null function fails the match even though the context stays the same.
    const auto set = [&](auto& pair, auto function) {
        const auto value = pair.Get();
        return value.function == function && value.context == &context;
    };
    const std::vector<Row> rows = {
        {[&](bool on) { return rdRegisterMrzCallback(on ? MrzSink : nullptr, &context); },
         [&] { return set(c.mrz, MrzSink); }, "rdRegisterMrzCallback Called"},
        {[&](bool on) { return rdRegisterImageCallback(on ? ImageSink : nullptr, &context); },
         [&] { return set(c.image, ImageSink); }, "rdRegisterImageCallback Called"},
        {[&](bool on) { return rdRegisterBadDecodeCallback(on ? BadDecodeSink : nullptr, &context); },
         [&] { return set(c.badDecode, BadDecodeSink); }, "rdRegisterBadDecodeCallback Called"},
        {[&](bool on) { return rdRegisterChineseCharacterCallback(on ? ChineseSink : nullptr, &context); },
         [&] { return set(c.chinese, ChineseSink); }, "rdRegisterChineseCharacterCallback Called"},
        {[&](bool on) { return rdRegisterFaceDetectImageCallback(on ? ImageSink : nullptr, &context); },
         [&] { return set(c.faceImage, ImageSink); }, "rdRegisterFaceDetectImageCallback Called"},
        {[&](bool on) { return rdRegisterRapidImageCallback(on ? RapidSink : nullptr, &context); },
         [&] { return set(c.rapidImage, RapidSink); }, "rdRegisterRapidImageCallback Called"},
        {[&](bool on) { return rdRegisterMultipleImageCallback(on ? MultipleSink : nullptr, &context); },
         [&] { return set(c.multipleImage, MultipleSink); }, "rdRegisterImage JpegCallback Called"},
        {[&](bool on) { return rdRegisterMultipleRFIDImageCallback(on ? MultipleSink : nullptr, &context); },
         [&] { return set(c.multipleChipImage, MultipleSink); }, "rdRegisterImage JpegCallback Called"},
        {[&](bool on) { return rdRegisterMultipleFaceImageCallback(on ? MultipleSink : nullptr, &context); },
         [&] { return set(c.multipleFaceImage, MultipleSink); }, "rdRegister Multiple Face Image callback Called"},
        {[&](bool on) { return rdRegisterBarcodeCallback(on ? BarcodeSink : nullptr, &context); },
         [&] { return set(c.barcode, BarcodeSink); }, "rdRegisterBarcodeCallback Called"},
        {[&](bool on) { return rdRegisterRFIDDataCallback(on ? RfidSink : nullptr, &context); },
         [&] { return set(c.rfidData, RfidSink); }, "rdRegisterRFIDCallback Called"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t before = Log().size();
        EXPECT_EQ(rows[i].registerIt(true), 1) << rows[i].logLine;
        EXPECT_TRUE(rows[i].isSet()) << rows[i].logLine;
        EXPECT_NE(Log().substr(before).find(rows[i].logLine), std::string::npos) << rows[i].logLine;
        EXPECT_EQ(rows[i].registerIt(false), 1);
        EXPECT_FALSE(rows[i].isSet()) << rows[i].logLine;
    }
    // Not refused before initialisation; only without an engine object.
    docuvane::SetEngine(nullptr);
    // With the engine object gone, every registration answers 0.
    for (const Row& row : rows)
        EXPECT_EQ(row.registerIt(true), 0) << row.logLine;
    // Every call logs, even a null or refused one: two rows share this line, each logs twice in
    // the loop (on, then off) and once more when refused, giving 6.
    EXPECT_EQ(Count(Log(), "rdRegisterImage JpegCallback Called"), 6u);
}

TEST_F(Exports, text_queries_copy_by_the_buffer_size)
{
    // The text is 25 characters, so the copy needs 26 bytes with the terminator; the cases at 25
    // and below fail.
    const std::string version = "Docuvane 2.0.27.10-4 Beta";
    struct Case {
        unsigned size;
        BOOL result;
    };
    for (const Case c : {Case{0, 0}, Case{10, 0}, Case{25, 0}, Case{26, 1}, Case{200, 1}}) {
        char buffer[200];
        // Filled with 'x' so that a refused copy can be seen to leave the buffer untouched.
        std::memset(buffer, 'x', sizeof buffer);
        unsigned length = c.size;
        EXPECT_EQ(rdGetVideoVersion(buffer, &length), c.result) << c.size;
        // Whether or not it copies, the export writes the text length without the terminator back
        // through length.
        EXPECT_EQ(length, 25u) << c.size;
        if (c.result == 1)
            EXPECT_STREQ(buffer, version.c_str());
        else
            EXPECT_EQ(buffer[0], 'x') << "nothing written for " << c.size;
    }

    // Set directly on the engine object, so the firmware text needs no camera.
    engine->firmwareText.Set("Camera 0107; FPGA 0203");
    char buffer[64];
    unsigned length = sizeof buffer;
    EXPECT_EQ(rdGetFirmwareVersion(buffer, &length), 1);
    EXPECT_STREQ(buffer, "Camera 0107; FPGA 0203");
    EXPECT_EQ(length, 22u);
}

TEST_F(Exports, null_pointers_answer_0_and_a_null_buffer_asks_the_size)
{
    engine->firmwareText.Set("Camera 0107; FPGA 0203");
    using Query = BOOL (*)(char*, unsigned*);
    const struct {
        const char* name;
        Query query;
        unsigned textLength;
    } queries[] = {{"rdGetVideoVersion", rdGetVideoVersion, 25}, {"rdGetFirmwareVersion", rdGetFirmwareVersion, 22}};
    for (const auto& q : queries) {
        char buffer[64];
        // A null length pointer is refused whether or not there is a buffer.
        EXPECT_EQ(q.query(buffer, nullptr), 0) << q.name;
        EXPECT_EQ(q.query(nullptr, nullptr), 0) << q.name;
        unsigned length = 100;
        // A null buffer is refused too, but the length is still written, so a host can size its
        // buffer from it (25 for the version, 22 for the firmware text).
        EXPECT_EQ(q.query(nullptr, &length), 0) << q.name;
        EXPECT_EQ(length, q.textLength) << q.name;
    }
    EXPECT_EQ(rdQueryReaderState(nullptr), 0);
    // The serial number needs a camera: refused before the pointers matter.
    unsigned length = 100;
    EXPECT_EQ(rdGetSerialNumber(nullptr, &length), 0);
    // Left at 100: the serial number query stops before writing anything.
    EXPECT_EQ(length, 100u);
}

TEST_F(Exports, status_record_is_copied_word_by_word)
{
    for (int i = 0; i < StatusWords::kCount; ++i)
        engine->status.Set(static_cast<StatusWords::Word>(i), 100 + i);
    __DOCUVANESTATUS out;
    // Zeroed first, so a word the export skipped reads 0 rather than its expected 100 + i.
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(rdQueryReaderState(&out), 1);
    // Reads __DOCUVANESTATUS as kCount consecutive int32 words starting at CameraReady, in
    // StatusWords order.
    const int32_t* words = &out.CameraReady;
    for (int i = 0; i < StatusWords::kCount; ++i)
        EXPECT_EQ(words[i], 100 + i) << "word " << i;
}

TEST_F(Exports, initialise_stores_the_wishes_and_a_second_call_only_updates_them)
{
    EXPECT_EQ(rdInitialiseReader(1, 0, 1, 1, 0), 1);
    __DOCUVANESTATUS s {};
    ASSERT_EQ(rdQueryReaderState(&s), 1);
    EXPECT_EQ(s.IrImages, 1);
    EXPECT_EQ(s.ColourImages, 0);
    EXPECT_EQ(s.UvImages, 1);
    EXPECT_EQ(s.Rfid, 1);
    EXPECT_EQ(s.AutoStop, 0);

    // The second call changes the stored wishes but does not start over: the success line and the
    // runner handle are logged once, for the first call only.
    EXPECT_EQ(rdInitialiseReader(0, 1, 0, 0, 1), 1);
    ASSERT_EQ(rdQueryReaderState(&s), 1);
    EXPECT_EQ(s.IrImages, 0);
    EXPECT_EQ(s.ColourImages, 1);
    EXPECT_EQ(s.AutoStop, 1);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "rdInitialiseReader(1,0,1,1,0) Called"), 1u);
    EXPECT_EQ(Count(log, "rdInitialiseReader(0,1,0,0,1) Called"), 1u);
    EXPECT_EQ(Count(log, "rdInitialiseReader Completes Successfully"), 1u);
    EXPECT_EQ(Count(log, "hRunner = "), 1u) << "one runner only";

    EXPECT_EQ(rdTerminate(), 1);
    EXPECT_EQ(docuvane::InitialisedFlag(), 0);
    // rdTerminate answers 1 once and then 0, but both calls log, hence the count of 2.
    EXPECT_EQ(rdTerminate(), 0) << "refused once terminated";
    EXPECT_EQ(Count(Log(), "rdTerminate Called"), 2u);
}

TEST_F(Exports, start_read_before_initialising_changes_nothing)
{
    // Values seeded so the test can see that refused calls leave the counter, the status word and
    // the window untouched.
    engine->diagnosticCounters[0] = 7;
    engine->status.Set(StatusWords::DocumentInProcess, 1);
    EXPECT_EQ(rdStartRead(), 0);
    EXPECT_EQ(rdStopRead(), 0);
    EXPECT_EQ(rdSethWnd(1), 0);
    EXPECT_EQ(engine->diagnosticCounters[0], 7);
    EXPECT_EQ(engine->status.Get(StatusWords::DocumentInProcess), 1);
    EXPECT_EQ(engine->hostWindow, 0u);
    const std::string log = Log();
    // The calls are refused but still log that they were called.
    EXPECT_NE(log.find("rdStartRead Called"), std::string::npos);
    EXPECT_NE(log.find("rdStopRead Called"), std::string::npos);
}

TEST_F(Exports, without_an_engine_object_everything_marked_e_refuses)
{
    docuvane::SetEngine(nullptr);
    EXPECT_EQ(rdInitialiseReader(0, 1, 0, 0, 0), 0);
    EXPECT_NE(Log().find("rdInitialiseReader failed 1"), std::string::npos);
    EXPECT_EQ(rdStartRead(), 0);
    EXPECT_EQ(rdTerminate(), 0);
    __DOCUVANESTATUS s {};
    EXPECT_EQ(rdQueryReaderState(&s), 0);
    // Without an engine object, these answers are the values in the table's second-process column:
    // -1 for the hardware type and -2 for the RFID status.
    EXPECT_EQ(rdGetHardwareType(), -1);
    EXPECT_EQ(rdRfidHardwareStatus(), -2);
    EXPECT_EQ(rdGetMRZValidation(), 0);
    EXPECT_EQ(rdSetDataGroupsRequired(1), 0);
    EXPECT_EQ(rdBadDecodeImageType(1, 1, 1, 1), 0);
    EXPECT_EQ(rdEnableTrevaloSounder(1), 0);
    EXPECT_EQ(rdCheckOCRBAlignment(), 0);
    EXPECT_EQ(rdCheckfontOCRB(), 0);
    char buffer[64];
    unsigned length = sizeof buffer;
    EXPECT_EQ(rdGetFirmwareVersion(buffer, &length), 0);
    EXPECT_EQ(rdGetVideoVersion(buffer, &length), 1) << "the version needs no engine";
    // Options without an engine object do nothing, and do not fail.
    rdSetSounder(1);
    rdSelectImageCaptureResolution(2);
    rdSetFaceDetectionBorder(5, 5);
    // The options reach no engine object, so this one's fields keep the values they had before the
    // calls (0 here).
    EXPECT_EQ(engine->sounder, 0);
    EXPECT_EQ(engine->imageResolutionIndex, 0);
}

TEST_F(Exports, without_updater_or_barcode_library_the_answers_say_so)
{
    EXPECT_EQ(rdIsFirmwareDllLoaded(), 0);
    EXPECT_EQ(rdEnterFirmwareUpdateMode(), 0);
    EXPECT_EQ(rdRapidImages(), 0) << "not in update mode";
    EXPECT_EQ(rdGetFPGAFirmwareVersion(1, 2, 3), 0);
    EXPECT_EQ(rdGetCameraFirmwareVersion(1, 2, 3), 0);
    EXPECT_EQ(rdGetFirmwareFileVersion(1, 2, 3, 4), 0);
    EXPECT_EQ(rdProgramFirmware(1), 0);
    EXPECT_EQ(rdGetPercentageComplete(), -1);
    EXPECT_EQ(rdGetSystemStatus(), -1);
    EXPECT_EQ(rdGetProgrammingStatus(), -1);
    EXPECT_EQ(rdIsUnitProgramming(), 0);
    EXPECT_EQ(rdExitFirmwareUpdateMode(), 0);
    const std::string log = Log();
    // Leaving update mode logs its exit line and starts reading, even though entering it, without
    // an updater, stopped nothing.
    EXPECT_NE(log.find("\n Exiting Firmware Mode "), std::string::npos);
    EXPECT_EQ(log.find("rdStopRead Called"), std::string::npos) << "without an updater entering stops nothing";
    EXPECT_NE(log.find("rdStartRead Called"), std::string::npos) << "leaving starts reading";

    EXPECT_EQ(rdIsBarcodeEnabled(), 1) << "1: the barcode library is not loaded";
    // rdEnableBarcode answers with the value it was given.
    EXPECT_EQ(rdEnableBarcode(1), 1);
    EXPECT_EQ(rdEnableBarcode(0), 0);
    EXPECT_EQ(rdSetBarcodeDecodeStatus(3, 1), 0);
    // The choices reach the barcode control, which keeps them for the next
    // load; values past their tables are answered and not kept.
    EXPECT_EQ(rdSetBarcodeStateMachine(1), 1u);
    // 3 is past the table: it comes back as the answer but is not kept, so the choice stays 1.
    EXPECT_EQ(rdSetBarcodeStateMachine(3), 3u);
    EXPECT_EQ(CBarcodeControl::Instance().StateTableChoice(), 1);
    EXPECT_EQ(rdSetDecodeOrder(2), 2u);
    // Likewise 5 is answered but not kept; the decode order stays 2.
    EXPECT_EQ(rdSetDecodeOrder(5), 5u);
    EXPECT_EQ(CBarcodeControl::Instance().DecodeOrder(), 2);
}

namespace {

// A chip that is always there and always gives DG1.
struct AlwaysReadingChip : RfidReaderInterface {
    // Indexed by Record; only entry 1 ever gets data.
    epassport::GroupRecord records[epassport::RFID::kRecordCount];
    int Initialise() override { return 1; }
    // Always 0 here, with Connect and Read always 1.
    int CardAvailable(int) override { return 0; }
    int Connect() override { return 1; }
    int Read(const epassport::ChipMrz&) override
    {
        // Each read puts four bytes into record 1 and sets its length to match.
        records[1].data.assign(4, 0x61);
        records[1].length = 4;
        return 1;
    }
    int Disconnect() override { return 1; }
    epassport::GroupRecord& Record(int index) override { return records[index]; }
    HBITMAP FaceBitmap() override { return 0; }
    const std::vector<uint8_t>& FaceImage() override { return face; }
    std::vector<uint8_t> face;
};

// Two hosts' callbacks, each registered with its own context: a call that
// reaches one with the other's context is a pair torn apart.
struct PairCheck {
    // Atomic because the callbacks run on the engine's RFID thread while the test thread reads the
    // counts.
    std::atomic<int> calls{0};
    std::atomic<int> torn{0};
};
PairCheck g_pairs;
// Only the addresses of these two ints are used, as the contexts that tell the pairs apart.
int g_contextA = 0;
int g_contextB = 0;
// Counts every call, and counts it as torn when the context is not the one registered with DataA.
void DataA(void* context, uint8_t*, int, unsigned)
{
    ++g_pairs.calls;
    if (context != &g_contextA)
        ++g_pairs.torn;
}
void DataB(void* context, uint8_t*, int, unsigned)
{
    ++g_pairs.calls;
    if (context != &g_contextB)
        ++g_pairs.torn;
}

} // namespace

TEST(ExportsAcrossThreads, a_callback_re_registered_while_the_engine_calls_it_keeps_its_context)
{
    platform::testing::TempRoot root;
    // This engine object has a chip behind it and stays out of the Exports fixture, so the test
    // installs it and removes it itself.
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create(std::make_unique<AlwaysReadingChip>());
    docuvane::SetEngine(engine.get());
    engine->ResetDocumentState(-1);
    // Must succeed before the waiter starts, so that each read has groups to deliver.
    ASSERT_EQ(rdSetDataGroupsRequired(1), 1);
    // Runs the engine's RFID loop until Terminate; the lambda's copy of the shared_ptr keeps the
    // object alive on that thread.
    std::thread waiter([engine] { engine->RfidThreadProc(); });

    std::atomic<bool> stop{false};
    // Swaps between the two pairs as fast as it can, so registrations land while the engine is
    // calling the callback.
    std::thread host([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2 == 0)
                rdRegisterRFIDDataCallback(DataA, &g_contextA);
            else
                rdRegisterRFIDDataCallback(DataB, &g_contextB);
        }
    });
    // Ten reads, one at a time: each one clears readFinished, wakes the waiter, and waits up to 20
    // s for the read to end.
    for (int read = 0; read < 10; ++read) {
        engine->readFinished = 0;
        engine->WakeRfidWaiter();
        ASSERT_TRUE(e2e::WaitUntil([&] { return engine->readFinished != 0; }, 20000)) << read;
    }
    // Order matters: the host thread stops first, then Terminate lets the waiter leave its loop so
    // the join can return, and only then is the engine pointer cleared.
    stop = true;
    host.join();
    engine->Terminate();
    waiter.join();
    docuvane::SetEngine(nullptr);
    // One callback per read, so exactly 10 calls; no call may carry the other pair's context.
    EXPECT_EQ(g_pairs.calls, 10);
    EXPECT_EQ(g_pairs.torn, 0);
}
