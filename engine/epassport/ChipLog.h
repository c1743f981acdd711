// The chip reader's logging hook. The engine log connects here; until then
// every line is dropped. Lines never carry key material, random numbers, the
// MRZ information or file contents: only labels, status words, lengths and
// file numbers.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace epassport {

enum class ChipLogKind {
    Message, // a stamped log line
    Debug,   // a debug line
};

using ChipLogHook = std::function<void(ChipLogKind kind, const std::string& line)>;

class ChipLog {
public:
    void SetHook(ChipLogHook hook) { m_hook = std::move(hook); }

    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void Emit(ChipLogKind kind, const char* format, va_list args);

    ChipLogHook m_hook;
};

} // namespace epassport
