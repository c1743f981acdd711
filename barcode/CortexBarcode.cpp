/*
 * Drives the decoder kit linked into the library. LoadDecoder creates a kit decoder and registers
 * the static ResultCallback. DecodeImage passes one image as properties and runs the kit, which
 * calls ResultCallback once per code to append it to the process-wide results table. Afterwards
 * the kit's symbology bits in the table are turned into the ids the host receives, and
 * SetSymbologyImpl maps a switch index to a kit property id through a fixed table.
 */
#include "CortexBarcode.h"

#include "DebugOutput.h"
#include "kit/CortexKit.h"

using barcodeDebug::DebugPrint;
using decodeBarcodeNamespace::kMaxResults;
using decodeBarcodeNamespace::Results;

namespace {

// Maps a switch index to a kit property id. SetSymbologyImpl accepts indices 0 to 39, so index 0
// sets property 100 and index 37 sets property 124.
constexpr int32_t kSwitchTable[CortexBarcode::kSwitchCount] = {
    100, 104, 106, 107, 108, 109, 112, 115, 116, 119, 120, 121, 122, 123, 127, 131, 132, 140, 141, 142,
    143, 144, 145, 146, 149, 150, 151, 153, 154, 155, 156, 157, 158, 159, 160, 161, 164, 124, 125, 126};

// Set to 1 after creation, in this order.
constexpr int kCreationProperties[] = {110, 111, 101, 103, 105, 114, 102, 129, 128,
                                       117, 118, 113, 148, 147, 162, 152, 163, 355};

constexpr int kWindowX = 306;
constexpr int kWindowY = 307;
constexpr int kWindowWidth = 308;
constexpr int kWindowHeight = 309;

} // namespace

CortexBarcode::CortexBarcode()
    : DecodeBarcode(nullptr), m_symbologySwitches(std::begin(kSwitchTable), std::end(kSwitchTable))
{
    // Primary bits 1<<1 to 1<<26 map to ids 1 to 26, so bit 0x8 becomes 3. Extended bits 1<<0 to
    // 1<<24 map to ids 27 to 51, so bit 0x1 becomes 27.
    for (int k = 1; k <= 26; ++k)
        m_primarySymbologies[int32_t{1} << k] = k;
    for (int k = 0; k <= 24; ++k)
        m_extendedSymbologies[int32_t{1} << k] = 27 + k;
}

int32_t CortexBarcode::MapSymbology(int32_t bit, bool extended) const
{
    const auto& map = extended ? m_extendedSymbologies : m_primarySymbologies;
    auto it = map.find(bit);
    return it == map.end() ? bit : it->second;
}

bool CortexBarcode::LoadDecoder()
{
    const cortexkit::Handle handle = cortexkit::CreateDecoder();
    if (handle == 0) {
        DebugPrint("\n\nBC: Barcode Can't create barcode \n\n");
        m_enabled = false;
        return false;
    }
    m_handle = handle;
    DebugPrint("\n Barcode Handle %lx\n", static_cast<unsigned long>(handle));
    // The callback is registered before any decode, since the kit stores each code only through
    // it.
    cortexkit::SetProperty(handle, cortexkit::kResultCallback, reinterpret_cast<cortexkit::Value>(&ResultCallback));
    for (int id : kCreationProperties)
        cortexkit::SetProperty(handle, id, 1);
    m_enabled = true;
    return true;
}

void CortexBarcode::ReleaseDecoder()
{
    // The kit decoder lives until the process ends.
}

bool CortexBarcode::DecodeImage(int32_t width, int32_t height, const uint8_t* image)
{
    if (m_handle == 0 || m_testMode)
        return false;
    const cortexkit::Handle h = m_handle;
    cortexkit::SetProperty(h, cortexkit::kImageWidth, width);
    cortexkit::SetProperty(h, cortexkit::kImageHeight, height);
    cortexkit::SetProperty(h, cortexkit::kImagePitch, m_imageParameter);
    cortexkit::SetProperty(h, cortexkit::kImagePointer, reinterpret_cast<cortexkit::Value>(image));
    cortexkit::SetProperty(h, kWindowX, 0);
    cortexkit::SetProperty(h, kWindowY, 0);
    cortexkit::SetProperty(h, kWindowWidth, width);
    cortexkit::SetProperty(h, kWindowHeight, height);

    auto& table = Results();
    // The callback appends at table.count, so the count must start at 0 for each image.
    table.count = 0;
    cortexkit::Decode(h);

    // A decode without results returns false and leaves m_resultCount as it was after the last
    // hit.
    if (table.count > kMaxResults)
        table.count = kMaxResults;
    if (table.count == 0)
        return false;
    m_resultCount = table.count;
    MapResultSymbologies(table.count);
    return true;
}

// Every result of a decode is mapped, not only the first: with multiple
// results switched on (SetMultiResult) each one is reported, and a result
// left with the kit's symbology bit would reach the host as a wrong symbology
// id (the bit 0x8 read as id 8 instead of 3). A single result is mapped as it
// always was.
void CortexBarcode::MapResultSymbologies(int32_t count) const
{
    auto& table = Results();
    for (int32_t i = 0; i < count && i < kMaxResults; ++i) {
        auto& entry = table.results[i];
        entry.symbology = MapSymbology(entry.symbology, entry.extended != 0);
    }
}

int CortexBarcode::ResultCallback(intptr_t handle)
{
    auto& table = Results();
    // A full table drops further codes; every path returns 0.
    if (table.count >= kMaxResults || table.count < 0)
        return 0;
    auto& entry = table.results[table.count];

    cortexkit::Value length = 0;
    // The length is checked before allocating. A failing or out-of-range length leaves the slot
    // without text and the count unchanged.
    if (cortexkit::GetProperty(handle, cortexkit::kResultLength, &length) != cortexkit::kOk || length < 0 ||
        length > decodeBarcodeNamespace::kMaxResultLength) {
        entry.text.reset();
        return 0;
    }
    entry.length = static_cast<int32_t>(length);
    if (!table.AllocateText(table.count, entry.length))
        return 0;
    cortexkit::Value symbology = 0;
    if (cortexkit::GetProperty(handle, cortexkit::kResultText, entry.text.get()) != cortexkit::kOk ||
        cortexkit::GetProperty(handle, cortexkit::kResultSymbology, &symbology) != cortexkit::kOk) {
        entry.text.reset();
        return 0;
    }
    entry.extended = 0;
    // A primary symbology of 0 means the code is in the extended set. entry.extended then selects
    // the map that MapSymbology uses later.
    if (symbology == 0) {
        if (cortexkit::GetProperty(handle, cortexkit::kResultExtendedSymbology, &symbology) != cortexkit::kOk) {
            entry.text.reset();
            return 0;
        }
        entry.extended = 1;
    }
    entry.symbology = static_cast<int32_t>(symbology);
    ++table.count;
    // Only a fully stored code is counted and marked as taken in the kit.
    cortexkit::SetProperty(handle, cortexkit::kResultTaken, 1);
    return 0;
}

bool CortexBarcode::SetSymbologyImpl(int32_t index, bool on)
{
    // An out-of-range index returns false without touching the kit, as do test mode and a missing
    // handle.
    if (m_handle == 0 || m_testMode || index < 0 || index >= kSwitchCount)
        return false;
    return cortexkit::SetProperty(m_handle, m_symbologySwitches[static_cast<size_t>(index)], on ? 1 : 0) ==
           cortexkit::kOk;
}
