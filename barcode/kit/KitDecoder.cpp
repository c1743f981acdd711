#include "KitDecoder.h"

#include "KitSymbology.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstring>

namespace cortexkit {

namespace {

// Options set once after creation; the kit keeps them and reads them back.
constexpr int kOptionIds[] = {101, 102, 103, 105, 110, 111, 113, 114, 117, 118, 128, 129, 147, 148, 152, 162, 163, 355};
// Decode window ids set before each decode; kept and read back.
constexpr int kWindowIds[] = {306, 307, 308, 309};

bool IsWritable(int id)
{
    switch (id) {
    case kImagePointer:
    case kImageWidth:
    case kImageHeight:
    case kImagePitch:
    case kResultCallback:
    case kResultTaken:
        return true;
    default:
        break;
    }
    if (IsSwitchId(id))
        return true;
    if (std::find(std::begin(kOptionIds), std::end(kOptionIds), id) != std::end(kOptionIds))
        return true;
    return std::find(std::begin(kWindowIds), std::end(kWindowIds), id) != std::end(kWindowIds);
}

bool IsResultId(int id)
{
    return id == kResultSymbology || id == kResultLength || id == kResultText || id == kResultExtendedSymbology;
}

// zxing-cpp 1.4 looks for a DataMatrix symbol only along the middle row of
// the image (and, when it tries rotations, the middle column), and without a
// rotation only finds a symbol whose solid edges lie left and below. So a
// symbol elsewhere on the glass is missed. When the whole image gave nothing,
// each place where the finder saw a symbol's L is decoded for DataMatrix
// alone: the place with a margin around it, so that its middle row crosses
// the symbol's middle, turned by 0, 90, 180 and 270 degrees; and when that gives
// nothing, the bands across it: bands whose middle rows lie 16 rows apart,
// reaching at most 96 rows (and columns) to either side of it, as they are
// and turned by 180 degrees. An image without an L costs no decode at all.
constexpr int kPlaceMargin = 16;
constexpr int kSweepStep = 16;
constexpr int kSweepReach = 96;
// Rows either side of a found region that a band's middle row may lie in
// and still cross it.
constexpr int kRegionMargin = 8;

ZXing::DecodeHints DataMatrixHints()
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix)
        .setMaxNumberOfSymbols(1)
        .setTryDownscale(false)
        .setTryRotate(false)
        .setTryHarder(false);
    return hints;
}

ZXing::Result ReadPlace(const ZXing::ImageView& image, const SymbolRegion& r, const ZXing::DecodeHints& hints)
{
    // The same margin on either side, as far as the image allows, keeps the
    // region in the middle.
    const int margin = std::max(kPlaceMargin, std::max(r.right - r.left, r.bottom - r.top) / 2);
    const int mx = std::min({margin, r.left, image.width() - 1 - r.right});
    const int my = std::min({margin, r.top, image.height() - 1 - r.bottom});
    const ZXing::ImageView place =
        image.cropped(r.left - mx, r.top - my, r.right - r.left + 1 + 2 * mx, r.bottom - r.top + 1 + 2 * my);
    for (int turn : {0, 90, 180, 270}) {
        ZXing::Result result = ZXing::ReadBarcode(place.rotated(turn), hints);
        if (result.isValid())
            return result;
    }
    return {};
}

ZXing::Result ReadBands(const ZXing::ImageView& image, const SymbolRegion& r, const ZXing::DecodeHints& hints,
                        int& decodes)
{
    const int height = image.height();
    const int left = std::max(0, r.left - kSweepReach);
    const int right = std::min(image.width() - 1, r.right + kSweepReach);
    for (int middle = kSweepStep; middle < height; middle += kSweepStep) {
        const int reach = std::min({middle, height - middle, kSweepReach});
        if (reach < kSweepStep / 2 || middle < r.top - kRegionMargin || middle > r.bottom + kRegionMargin)
            continue;
        const ZXing::ImageView band = image.cropped(left, middle - reach, right - left + 1, 2 * reach);
        ++decodes;
        for (int turn : {0, 180}) {
            ZXing::Result result = ZXing::ReadBarcode(band.rotated(turn), hints);
            if (result.isValid())
                return result;
        }
    }
    return {};
}

ZXing::Result ReadDataMatrixPlaces(const ZXing::ImageView& image, const std::vector<SymbolRegion>& regions,
                                   int& decodes)
{
    const ZXing::DecodeHints hints = DataMatrixHints();
    for (const SymbolRegion& r : regions) {
        ++decodes;
        ZXing::Result result = ReadPlace(image, r, hints);
        if (!result.isValid())
            result = ReadBands(image, r, hints, decodes);
        if (result.isValid())
            return result;
    }
    return {};
}

} // namespace

KitDecoder::KitDecoder()
{
    // Every symbology the kit knows is on until switched off.
    for (int id : kSwitchIds)
        m_properties[id] = 1;
}

Value KitDecoder::PropertyOr(int id, Value fallback) const
{
    auto it = m_properties.find(id);
    return it == m_properties.end() ? fallback : it->second;
}

int KitDecoder::Set(int id, Value value)
{
    if (!IsWritable(id))
        return kBadProperty;
    m_properties[id] = value;
    return kOk;
}

int KitDecoder::Get(int id, void* out) const
{
    if (out == nullptr)
        return kBadProperty;
    if (IsResultId(id)) {
        if (!m_current.active)
            return kBadProperty;
        Value v = 0;
        switch (id) {
        case kResultText:
            if (!m_current.bytes.empty())
                std::memcpy(out, m_current.bytes.data(), m_current.bytes.size());
            return kOk;
        case kResultLength:
            v = static_cast<Value>(m_current.bytes.size());
            break;
        case kResultSymbology:
            v = m_current.symbologyBit;
            break;
        default:
            v = m_current.extendedBit;
            break;
        }
        std::memcpy(out, &v, sizeof v);
        return kOk;
    }
    auto it = m_properties.find(id);
    if (it == m_properties.end()) {
        if (!IsWritable(id))
            return kBadProperty;
        const Value zero = 0;
        std::memcpy(out, &zero, sizeof zero);
        return kOk;
    }
    std::memcpy(out, &it->second, sizeof it->second);
    return kOk;
}

int KitDecoder::Decode(Handle handle)
{
    m_sweepBands = 0;
    m_bare = false;
    const Value pointer = PropertyOr(kImagePointer, 0);
    const Value width = PropertyOr(kImageWidth, 0);
    const Value height = PropertyOr(kImageHeight, 0);
    const Value pitch = PropertyOr(kImagePitch, 0);
    if (pointer == 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || pitch < width ||
        pitch > kMaxPitch)
        return kBadImage;

    ZXing::BarcodeFormats formats;
    for (int id : kSwitchIds)
        if (PropertyOr(id, 0) != 0)
            formats |= FormatsOfSwitch(id);
    // zxing-cpp takes an empty set for "every format".
    if (formats.empty())
        return 0;

    ZXing::Result found;
    try {
        const ZXing::ImageView image(reinterpret_cast<const uint8_t*>(pointer), static_cast<int>(width),
                                     static_cast<int>(height), ZXing::ImageFormat::Lum, static_cast<int>(pitch));
        // An image without an edge that a module could make holds no code:
        // no decoder looks at it.
        if (m_finder.Measure(reinterpret_cast<const uint8_t*>(pointer), static_cast<int>(width),
                             static_cast<int>(height), static_cast<int>(pitch)) &&
            m_finder.Bare()) {
            m_bare = true;
            return 0;
        }
        // One symbol per decode: zxing-cpp 1.4 aborts the process when asked
        // for several on some images with linear codes.
        ZXing::DecodeHints hints;
        hints.setFormats(formats).setMaxNumberOfSymbols(1);
        found = ZXing::ReadBarcode(image, hints);
        if (!found.isValid() && formats.testFlag(ZXing::BarcodeFormat::DataMatrix)) {
            const std::vector<SymbolRegion> regions = m_finder.Find();
            if (!regions.empty())
                found = ReadDataMatrixPlaces(image, regions, m_sweepBands);
        }
    } catch (...) {
        return kFailed;
    }
    if (!found.isValid())
        return 0;
    const int id = SymbologyIdOf(found.format());
    if (id <= 0)
        return 0;

    const ZXing::ByteArray& bytes = found.bytes();
    m_current.bytes.assign(bytes.begin(), bytes.end());
    m_current.symbologyBit = id <= 26 ? (Value{1} << id) : 0;
    m_current.extendedBit = id >= 27 ? (Value{1} << (id - 27)) : 0;
    m_current.active = true;
    m_properties[kResultTaken] = 0;
    auto callback = reinterpret_cast<ResultCallback>(PropertyOr(kResultCallback, 0));
    if (callback != nullptr)
        callback(handle);
    m_current = CurrentResult{};
    return 1;
}

} // namespace cortexkit
