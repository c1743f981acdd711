/*
 * Holds the decode flow that does not depend on the engine. Enable loads the adapter's engine or
 * switches to a fixed test result. Decode runs one image through the adapter and reports new
 * results through the registered callback, and a report pause keeps a code from being reported
 * again until it has been missed for the repeat time-out. All results live in one process-wide
 * table, which each decoder clears when it is built and destroyed.
 */
#include "DecodeBarcode.h"

#include "Clock.h"
#include "DebugOutput.h"

#include <cstring>
#include <new>

using barcodeDebug::DebugPrint;

namespace decodeBarcodeNamespace {

namespace {
constexpr int32_t kTestSymbology = 171;
constexpr char kTestText[] = "Test string";
} // namespace

ResultsTable& Results()
{
    static ResultsTable table;
    return table;
}

bool ResultsTable::AllocateText(int index, int32_t length)
{
    ResultEntry& entry = results[index];
    entry.text.reset();
    if (length < 0 || length > kMaxResultLength)
        return false;
    // The 10 spare zeroed bytes leave room for the terminator that Decode writes at text[length];
    // a length of 11 gets 21 bytes.
    entry.text.reset(new (std::nothrow) char[static_cast<size_t>(length) + 10]());
    return entry.text != nullptr;
}

DecodeBarcode::DecodeBarcode(const char* libraryName)
    : m_libraryName(libraryName), m_repeatTimeout(kRepeatTimeoutMs)
{
    ResetTables();
}

DecodeBarcode::~DecodeBarcode()
{
    ResetTables();
    m_module.Unload();
}

void DecodeBarcode::ResetTables()
{
    ResultsTable& t = Results();
    for (int i = 0; i < kMaxResults; ++i) {
        t.results[i] = ResultEntry{};
        t.reported[i] = ReportedEntry{};
    }
    t.count = 0;
    t.codeAbsent = false;
    t.codeAbsentTime = 0;
}

bool DecodeBarcode::Enable(int32_t imageParameter, bool testMode)
{
    if (testMode) {
        // No decoder engine: decodes run the test routine instead.
        m_testMode = true;
        // Handle 1 only marks test mode as having a handle; no engine is loaded.
        m_handle = 1;
    } else {
        m_testMode = false;
        const bool loaded = LoadDecoder();
        DebugPrint("Exit load Barcode DLL");
        if (!loaded)
            return false;
    }
    m_enabled = true;
    m_imageParameter = imageParameter;
    DebugPrint("Barcode Enable");
    return true;
}

bool DecodeBarcode::TestDecodeImage()
{
    ResultsTable& t = Results();
    const int32_t length = static_cast<int32_t>(sizeof kTestText - 1);
    if (!t.AllocateText(0, length)) {
        t.count = 0;
        return false;
    }
    std::memcpy(t.results[0].text.get(), kTestText, sizeof kTestText);
    t.results[0].length = length;
    t.results[0].symbology = kTestSymbology;
    t.results[0].extended = 0;
    t.count = 1;
    m_resultCount = 1;
    return true;
}

bool DecodeBarcode::Decode(int32_t width, int32_t height, const uint8_t* image, bool forceReport)
{
    if (!m_enabled || m_callback == nullptr) {
        DebugPrint("\n\nBC: Barcode Can't decode image   enable   %d   Callback  %lx\n\n", m_enabled ? 1 : 0,
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_callback)));
        return false;
    }

    const bool found = m_testMode ? TestDecodeImage() : DecodeImage(width, height, image);
    ResultsTable& t = Results();

    // A found code stops the time-out only when the decode before it found
    // one too; a miss after a find starts it.
    if (m_codePresent) {
        if (found) {
            t.codeAbsent = false;
        } else {
            t.codeAbsentTime = platform::NowMs();
            t.codeAbsent = true;
        }
    }
    m_codePresent = found;

    if (m_reportPause) {
        // Example: a code found at 0 ms is reported and starts the pause. A miss at 100 ms starts
        // the timer and returns true. A miss at 450 ms gives 350 >= 300, so the reported entries
        // are cleared and false is returned. While paused, Decode returns true even when nothing
        // was found.
        const bool complete = t.codeAbsent && platform::NowMs() - t.codeAbsentTime >= m_repeatTimeout;
        if (!complete)
            return true;
        t.codeAbsent = false;
        DebugPrint("\n\nBC: Timeout Complete  \n\n");
        m_reportPause = false;
        ClearResults();
    }

    if (!found)
        return false;

    int32_t count = t.count;
    if (count > kMaxResults)
        count = kMaxResults;
    // Without multiple results only position 0 is reported, however many codes the engine found.
    const int32_t positions = m_multipleResults ? count : (count > 0 ? 1 : 0);
    for (int32_t i = 0; i < positions; ++i) {
        ResultEntry& result = t.results[i];
        if (!result.text || result.length < 0)
            continue;
        ReportedEntry& reported = t.reported[i];
        if (!forceReport) {
            // A position counts as a repeat only if symbology, length and bytes all match what it
            // last reported. forceReport skips this check and leaves the record unchanged.
            const bool same = reported.reported && reported.symbology == result.symbology &&
                              reported.text.size() == static_cast<size_t>(result.length) &&
                              std::memcmp(reported.text.data(), result.text.get(), reported.text.size()) == 0;
            if (same)
                continue;
            reported.text.assign(result.text.get(), static_cast<size_t>(result.length));
            reported.symbology = result.symbology;
            reported.reported = true;
        }
        // Writes the terminator into the spare bytes that AllocateText added.
        result.text[result.length] = '\0';
        m_callback(m_userData, result.symbology, result.text.get());
        // Any report starts the pause, so later finds are held back until the time-out completes.
        m_reportPause = true;
    }
    return true;
}

void DecodeBarcode::RegisterCallback(BarcodeCallback callback, void* userData)
{
    DebugPrint("\n\n Barcode -   Register barcode callback   %lx",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(callback)));
    m_callback = callback;
    m_userData = userData;
}

void DecodeBarcode::SetMultiResult(bool on) { m_multipleResults = on; }

void DecodeBarcode::ClearResults()
{
    ResultsTable& t = Results();
    int32_t positions = 1;
    // Clears only the positions the last hit used, clamped to 0..10; with single results, just
    // position 0.
    if (m_multipleResults)
        positions = m_resultCount < 0 ? 0 : (m_resultCount > kMaxResults ? kMaxResults : m_resultCount);
    for (int32_t i = 0; i < positions; ++i) {
        t.reported[i].reported = false;
        t.reported[i].text.clear();
    }
}

bool DecodeBarcode::SetSymbology(int32_t index, bool on) { return SetSymbologyImpl(index, on); }

// Releases the engine only; the object and the results table stay until destruction.
void DecodeBarcode::Release() { ReleaseDecoder(); }

} // namespace decodeBarcodeNamespace
