#include "KeyboardHandlerRecord.h"

#include <algorithm>
#include <cstring>

KeyboardHandlerRecord::KeyboardHandlerRecord(std::string_view className, std::string_view windowName,
                                             std::string_view data)
{
    m_bytes.fill(0);
    Put(kClassNameOffset, kClassNameSize, className, kCutClassName);
    Put(kWindowNameOffset, kWindowNameSize, windowName, kCutWindowName);
    Put(kDataOffset, kDataSize, data, kCutData);
}

void KeyboardHandlerRecord::Put(size_t offset, size_t size, std::string_view text, uint32_t cutBit)
{
    // The last byte of every field stays zero.
    const size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        m_cut |= cutBit;
    // An empty view may have no data at all: memcpy must not see its null.
    if (n > 0)
        std::memcpy(m_bytes.data() + offset, text.data(), n);
}

bool KeyboardHandlerRecord::Decode(const uint8_t* bytes, size_t length, std::string& className,
                                   std::string& windowName, std::string& data)
{
    if (bytes == nullptr || length != kSize)
        return false;
    auto field = [bytes](size_t offset, size_t size) {
        const char* begin = reinterpret_cast<const char*>(bytes + offset);
        return std::string(begin, strnlen(begin, size));
    };
    className = field(kClassNameOffset, kClassNameSize);
    windowName = field(kWindowNameOffset, kWindowNameSize);
    data = field(kDataOffset, kDataSize);
    return true;
}
