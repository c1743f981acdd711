/*
 * Walks a HID report descriptor item by item and fills Caps with the byte length of the longest
 * input, output and feature report, the usage page and usage of the first top-level collection,
 * and whether any report id appears. Global items (usage page, report size, report count, report
 * id) live in one Globals value, and Push and Pop save and restore it on a fixed stack. The
 * current Usage lasts only until the next main item. Bits are summed per kind and per report id. A
 * truncated item, bad Pop, deep Push or nesting, invalid id or oversized report fails the whole
 * parse before caps is written.
 */
#include "hid/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace platform::hid {

namespace {

// A Push beyond this many saved states fails the parse.
constexpr int kMaxPushDepth = 16;
// 65534 data bytes plus the id byte make 65535, the largest length a uint16_t field holds.
constexpr uint32_t kMaxReportBits = 65534u * 8u;  // leaves room for the id byte

struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// Item data is little-endian: with size 2 and bytes {0x34, 0x12}, the loop takes p[1] first and
// then p[0], giving 0x1234. Size 0 gives 0.
uint32_t Unsigned(const uint8_t* p, int size)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

bool ParseReportDescriptor(const uint8_t* data, size_t size, Caps& caps)
{
    if (data == nullptr && size != 0)
        return false;

    // Bits per report id for input (0), output (1) and feature (2) reports.
    std::array<std::map<uint32_t, uint32_t>, 3> bits;
    Globals g;
    std::array<Globals, kMaxPushDepth> stack{};
    int depth = 0;
    int collectionDepth = 0;
    uint32_t usage = 0;
    bool haveUsage = false;
    bool topSet = false;
    // Set once any Report ID item is seen, even if a later Pop restores an id of 0.
    bool numbered = false;
    uint16_t topPage = 0, topUsage = 0;

    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = data[i];
        if (prefix == 0xFE) {
            // A long item: size byte, tag byte, data. No long items are defined;
            // skip it whole.
            if (i + 3 > size)
                return false;
            const size_t len = data[i + 1];
            if (i + 3 + len > size)
                return false;
            i += 3 + len;
            continue;
        }
        // Size code 3 means four data bytes, so the codes 0, 1, 2 and 3 give 0, 1, 2 and 4 bytes.
        const int len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + static_cast<size_t>(len) > size)
            return false;
        const uint32_t value = Unsigned(data + i + 1, len);
        // Type is bits 2-3 and tag is bits 4-7: prefix 0x75 has size 1, type 1 (global) and tag 7
        // (Report Size).
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + static_cast<size_t>(len);

        if (type == 0) {  // main
            int kind = -1;
            if (tag == 0x8)
                kind = 0;
            else if (tag == 0x9)
                kind = 1;
            else if (tag == 0xB)
                kind = 2;
            if (kind >= 0) {
                // The product is taken in 64 bits so a huge size times count cannot wrap. For
                // example, size 8 and count 64 add 512 bits to the current report id.
                const uint64_t add = static_cast<uint64_t>(g.reportSize) * g.reportCount;
                uint64_t total = bits[kind][g.reportId] + add;
                if (total > kMaxReportBits)
                    return false;
                bits[kind][g.reportId] = static_cast<uint32_t>(total);
            } else if (tag == 0xA) {  // collection
                // Only the first collection opened at depth 0 sets the top-level page and usage.
                // Its usage is the Usage seen since the last main item, or 0 when there is none.
                if (collectionDepth == 0 && !topSet) {
                    topPage = static_cast<uint16_t>(g.usagePage);
                    topUsage = static_cast<uint16_t>(haveUsage ? usage : 0);
                    topSet = true;
                }
                if (++collectionDepth > 64)
                    return false;
            } else if (tag == 0xC) {  // end collection
                // An End Collection with nothing open is ignored rather than failing.
                if (collectionDepth > 0)
                    --collectionDepth;
            }
            // Every main item clears the local usage, so a Usage applies only to the main item
            // that follows it.
            haveUsage = false;
            usage = 0;
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x0: g.usagePage = value; break;
            case 0x7: g.reportSize = value; break;
            case 0x8:
                // Id 0 is refused, and an id must fit in one byte.
                if (value == 0 || value > 0xFF)
                    return false;
                g.reportId = value;
                numbered = true;
                break;
            case 0x9: g.reportCount = value; break;
            case 0xA:
                if (depth >= kMaxPushDepth)
                    return false;
                stack[depth++] = g;
                break;
            case 0xB:
                if (depth == 0)
                    return false;
                g = stack[--depth];
                break;
            default: break;
            }
        } else if (type == 2) {  // local
            // Only the first Usage before a main item is kept; later ones are skipped.
            if (tag == 0x0 && !haveUsage) {
                // A four-byte usage carries its own page in the high half.
                usage = len == 4 ? (value & 0xFFFF) : value;
                haveUsage = true;
            }
        }
    }

    auto longest = [&](int kind) -> uint16_t {
        uint32_t most = 0;
        for (const auto& [id, n] : bits[kind])
            most = std::max(most, n);
        if (most == 0)
            return 0;
        // Bits are rounded up to bytes, then one byte is added for the id: 61 bits give 8 bytes
        // plus 1, which is 9. A kind with no bits stays 0 and gets no id byte.
        return static_cast<uint16_t>((most + 7) / 8 + 1);
    };
    caps.usagePage = topPage;
    caps.usage = topUsage;
    caps.inputReportByteLength = longest(0);
    caps.outputReportByteLength = longest(1);
    caps.featureReportByteLength = longest(2);
    caps.numberedReports = numbered;
    return true;
}

} // namespace platform::hid
