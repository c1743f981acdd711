// libFuzzer target over the keyboard-handler pipe record: a received record
// is decoded into its three fields, and a record made of fields reads back
// the same. Input: byte 0 picks the direction, the rest is the record (or
// the three fields, split at the first two zero bytes).

#include "KeyboardHandlerRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    std::string className, windowName, text;
    if ((data[0] & 1) == 0) {
        // As received: any length, any bytes. A field without its zero is
        // taken whole, never beyond.
        if (KeyboardHandlerRecord::Decode(rest, length, className, windowName, text)) {
            if (length != KeyboardHandlerRecord::kSize || className.size() > KeyboardHandlerRecord::kClassNameSize ||
                windowName.size() > KeyboardHandlerRecord::kWindowNameSize ||
                text.size() > KeyboardHandlerRecord::kDataSize)
                __builtin_trap();
        }
        return 0;
    }
    // As sent: three fields, each cut to its size, then read back.
    const std::string_view all(reinterpret_cast<const char*>(rest), length);
    const size_t a = all.find('\0');
    const size_t b = a == std::string_view::npos ? a : all.find('\0', a + 1);
    const std::string_view f1 = all.substr(0, a);
    const std::string_view f2 = a == std::string_view::npos ? std::string_view() : all.substr(a + 1, b - a - 1);
    const std::string_view f3 = b == std::string_view::npos ? std::string_view() : all.substr(b + 1);
    const KeyboardHandlerRecord record(f1, f2, f3);
    if (!KeyboardHandlerRecord::Decode(record.Bytes().data(), record.Bytes().size(), className, windowName, text))
        __builtin_trap();
    const auto prefix = [](std::string_view field, size_t size) {
        field = field.substr(0, field.find('\0'));
        return std::string(field.substr(0, size - 1));
    };
    if (className != prefix(f1, KeyboardHandlerRecord::kClassNameSize) ||
        windowName != prefix(f2, KeyboardHandlerRecord::kWindowNameSize) ||
        text != prefix(f3, KeyboardHandlerRecord::kDataSize))
        __builtin_trap();
    return 0;
}
