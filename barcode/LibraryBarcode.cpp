/*
 * Loads an outside decoder library by name and binds its functions into the adapter's process-wide
 * table. It then creates one decoder handle with the adapter's callbacks registered. DecodeImage
 * passes the image as properties and runs the library's decode. During the decode the library
 * calls OnResult, which appends codes to the results table, and OnProgress, which can stop the
 * decode when the table is almost full.
 */
#include "LibraryBarcode.h"

#include "Clock.h"
#include "DebugOutput.h"

using barcodeDebug::DebugPrint;
using decodeBarcodeNamespace::kMaxResults;
using decodeBarcodeNamespace::Results;

LibraryBarcode::LibraryBarcode(const char* libraryName, const Traits& traits)
    : DecodeBarcode(libraryName), m_traits(traits)
{
}

bool LibraryBarcode::LoadDecoder()
{
    LibraryFunctions& fn = *m_traits.functions;
    DebugPrint("\n\n--------------------LoadDLL-------------------------------\n\n");
    if (!m_module.Load(m_libraryName != nullptr ? m_libraryName : "")) {
        DebugPrint("Barcode library <<<NOT>>> loaded");
        DebugPrint("%s", m_libraryName != nullptr ? m_libraryName : "");
        DebugPrint(" Error Number %x\n", m_module.LastError());
        m_enabled = false;
        return false;
    }
    DebugPrint("Barcode library loaded");
    DebugPrint("%s", m_libraryName);

    // The table is emptied first so that no function from an earlier load stays bound; an adapter
    // whose traits skip destroy leaves it null.
    fn = LibraryFunctions{};
    fn.decode = m_module.Function<sdlib::DecodeFn>(sdlib::kDecodeName);
    fn.create = m_module.Function<sdlib::CreateFn>(sdlib::kCreateName);
    if (m_traits.bindDestroy)
        fn.destroy = m_module.Function<sdlib::DestroyFn>(sdlib::kDestroyName);
    fn.get = m_module.Function<sdlib::GetFn>(sdlib::kGetName);
    fn.set = m_module.Function<sdlib::SetFn>(sdlib::kSetName);
    fn.getLastError = m_module.Function<sdlib::GetLastErrorFn>(sdlib::kGetLastErrorName);

    m_handle = 0;
    if (fn.create != nullptr) {
        m_handle = fn.create();
        if (m_handle == 0)
            DebugPrint("\nCan't create barcode ");
    } else {
        DebugPrint("RSD Create NULL");
    }

    if (m_handle != 0 && fn.set != nullptr) {
        // The callbacks go in as property values, cast to the library's value type.
        fn.set(m_handle, sdlib::kResultCallback, reinterpret_cast<sdlib::Value>(m_traits.resultCallback));
        fn.set(m_handle, sdlib::kProgressCallback, reinterpret_cast<sdlib::Value>(m_traits.progressCallback));
        for (uint32_t id : sdlib::kSymbologyProperties) {
            if (m_traits.skipSecondProperty && id == 0x40011101)
                continue;
            fn.set(m_handle, id, 1);
        }
    }

    // A library whose create gave no handle cannot decode: it does not count
    // as loaded.
    if (fn.decode != nullptr && fn.create != nullptr && fn.get != nullptr && fn.set != nullptr && m_handle != 0) {
        DebugPrint("\n Functions loaded");
        DebugPrint("\n Barcode Enable");
        m_enabled = true;
        return true;
    }
    DebugPrint("E97612 Couldn't load functions from barcode DLL");
    m_enabled = false;
    return false;
}

bool LibraryBarcode::DecodeImage(int32_t width, int32_t height, const uint8_t* image)
{
    const LibraryFunctions& fn = *m_traits.functions;
    if (m_handle == 0 || m_testMode || fn.set == nullptr || fn.decode == nullptr)
        return false;
    fn.set(m_handle, sdlib::kImageHeight, height);
    fn.set(m_handle, sdlib::kImageWidth, width);
    fn.set(m_handle, sdlib::kImageParameter, m_imageParameter);
    fn.set(m_handle, sdlib::kImagePointer, reinterpret_cast<sdlib::Value>(image));

    auto& table = Results();
    table.count = 0;
    const uint64_t start = platform::NowMs();
    // m_missRunStart keeps the first decode of a run of misses. Misses at 1000 and 1200 ms
    // followed by a find at 1500 ms give a transient time of 0.5 s.
    if (m_missRunStart == 0)
        m_missRunStart = start;
    const int ran = fn.decode(m_handle);
    // Only a decode that returned 1 with results logs its times and ends the run.
    if (ran == 1 && table.count > 0) {
        const uint64_t now = platform::NowMs();
        DebugPrint("\nTransient Barcode Decode Time %f", static_cast<double>(now - m_missRunStart) / 1000.0);
        if (m_traits.logDecodeTime)
            DebugPrint("\nDecode Time %f", static_cast<double>(now - start) / 1000.0);
        m_missRunStart = 0;
    }

    // A decode without results returns false and keeps m_resultCount from the last hit.
    if (table.count > kMaxResults)
        table.count = kMaxResults;
    if (table.count > 0) {
        m_resultCount = table.count;
        return true;
    }
    return false;
}

int LibraryBarcode::OnResult(const LibraryFunctions& fn, sdlib::Handle handle)
{
    auto& table = Results();
    if (table.count >= kMaxResults || table.count < 0 || fn.get == nullptr)
        return 0;
    auto& entry = table.results[table.count];
    sdlib::Value length = 0;
    // The library's get returns 1 on success. Any other value, or a length outside
    // 0..kMaxResultLength, leaves the slot without text and uncounted.
    if (fn.get(handle, sdlib::kResultLength, &length) != 1 || length < 0 ||
        length > decodeBarcodeNamespace::kMaxResultLength) {
        entry.text.reset();
        return 0;
    }
    entry.length = static_cast<int32_t>(length);
    if (!table.AllocateText(table.count, entry.length))
        return 0;
    sdlib::Value symbology = 0;
    // The symbology is read before the text here, and extended is always 0 for these adapters.
    if (fn.get(handle, sdlib::kResultSymbology, &symbology) != 1 ||
        fn.get(handle, sdlib::kResultText, entry.text.get()) != 1) {
        entry.text.reset();
        return 0;
    }
    entry.symbology = static_cast<int32_t>(symbology);
    entry.extended = 0;
    ++table.count;
    return 0;
}

int LibraryBarcode::OnProgress(const LibraryFunctions& fn, sdlib::Handle handle)
{
    // Asks the library to stop once 9 of the 10 slots are filled.
    if (Results().count >= kMaxResults - 1 && fn.set != nullptr)
        fn.set(handle, sdlib::kStopDecode, 1);
    return 0;
}

bool LibraryBarcode::SetSymbologyImpl(int32_t index, bool on)
{
    const LibraryFunctions& fn = *m_traits.functions;
    if (m_handle == 0 || m_testMode || fn.set == nullptr)
        return false;
    // The index is passed straight through as the library's property id, with no range check;
    // success is a return of 1.
    return fn.set(m_handle, static_cast<uint32_t>(index), on ? 1 : 0) == 1;
}
