/*
 * Keeps every bitmap in one process-wide table that maps an id to its header and zeroed pixel
 * buffer. CreateDibSection checks a header, sizes the buffer from DibStride and the height, and
 * enters it under the table lock. GetDibSection and DeleteBitmap look ids up under the same lock.
 */
#include "Bitmap.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// At 32 bits a pixel the largest image is 65536 bytes a row times 16384 rows, 1 GiB, which fits
// the 32 bits of biSizeImage.
constexpr int32_t kMaxSide = 16384;

struct Dib {
    BITMAPINFOHEADER header;
    std::vector<uint8_t> pixels;
};

struct BitmapTable {
    std::mutex lock;
    std::map<HBITMAP, std::unique_ptr<Dib>> bitmaps;
    HBITMAP next = 0x20000; // ids are never reused within a process
};

BitmapTable& Table()
{
    static BitmapTable* table = new BitmapTable; // outlives every late caller
    return *table;
}

} // namespace

uint32_t DibStride(int32_t width, uint16_t bitCount)
{
    // Example: a width of 3 at 24 bits is 72 bits, which rounds up to 3 words of 32 bits, so 12
    // bytes; a negative width counts by its size.
    const uint64_t bits = static_cast<uint64_t>(width < 0 ? -static_cast<int64_t>(width) : width) * bitCount;
    return static_cast<uint32_t>(((bits + 31) / 32) * 4);
}

HBITMAP CreateDibSection(const BITMAPINFOHEADER& header, void** bits)
{
    if (bits)
        *bits = nullptr;
    // A negative height means top-down rows; only its size matters for the buffer.
    const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (header.biSize < 40 || header.biWidth <= 0 || header.biWidth > kMaxSide || height == 0 ||
        height > kMaxSide || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        (header.biBitCount != 8 && header.biBitCount != 24 && header.biBitCount != 32))
        return 0;
    auto dib = std::make_unique<Dib>();
    dib->header = header;
    dib->header.biSize = 40;
    dib->header.biSizeImage = DibStride(header.biWidth, header.biBitCount) * static_cast<uint32_t>(height);
    try {
        // The catch makes running out of memory return 0 instead of throwing to the caller.
        dib->pixels.assign(dib->header.biSizeImage, 0);
    } catch (...) {
        return 0;
    }
    BitmapTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const HBITMAP id = t.next;
    t.next += 4;
    // The pointer is taken before the move; moving the unique_ptr leaves the Dib and its buffer
    // where they are.
    if (bits)
        *bits = dib->pixels.data();
    t.bitmaps.emplace(id, std::move(dib));
    return id;
}

bool GetDibSection(HBITMAP bitmap, BITMAPINFOHEADER* header, void** bits)
{
    BitmapTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.bitmaps.find(bitmap);
    if (it == t.bitmaps.end())
        return false;
    if (header)
        *header = it->second->header;
    if (bits)
        *bits = it->second->pixels.data();
    return true;
}

bool DeleteBitmap(HBITMAP bitmap)
{
    // Declared before the lock guard, so the pixels are freed after the mutex is released.
    std::unique_ptr<Dib> gone;
    BitmapTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.bitmaps.find(bitmap);
    if (it == t.bitmaps.end())
        return false;
    gone = std::move(it->second);
    t.bitmaps.erase(it);
    return true;
}

} // namespace platform
