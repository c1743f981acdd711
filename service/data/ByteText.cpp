/*
 * Implements the clamped part, search, trim and compare helpers over std::string_view. Each
 * returns a new ByteText, built from the view, so a result is its own copy of the bytes.
 */
#include "ByteText.h"

namespace bytetext {

ByteText Left(std::string_view text, size_t count)
{
    // substr clamps the count itself, and a start of 0 never throws.
    return ByteText(text.substr(0, count));
}

ByteText Right(std::string_view text, size_t count)
{
    if (count >= text.size())
        return ByteText(text);
    // For "ABCDE" with count 2, the part starts at 5 - 2 = 3 and gives "DE".
    return ByteText(text.substr(text.size() - count));
}

ByteText Mid(std::string_view text, size_t start, size_t count)
{
    // The check avoids string_view::substr throwing when start is past the size; at exactly the
    // size both paths give empty.
    if (start >= text.size())
        return {};
    return ByteText(text.substr(start, count));
}

size_t Find(std::string_view text, char what, size_t start)
{
    if (start >= text.size())
        return npos;
    return text.find(what, start);
}

size_t Find(std::string_view text, std::string_view what, size_t start)
{
    // Unlike the char version, start may equal the size, so an empty `what` is found at the end.
    if (start > text.size())
        return npos;
    return text.find(what, start);
}

ByteText Trim(std::string_view text)
{
    return Trim(text, " \t\n\v\f\r");
}

ByteText TrimLeft(std::string_view text, std::string_view chars)
{
    const size_t begin = text.find_first_not_of(chars);
    // An all-stripped or empty text yields an empty result.
    return begin == std::string_view::npos ? ByteText() : ByteText(text.substr(begin));
}

ByteText TrimRight(std::string_view text, std::string_view chars)
{
    const size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? ByteText() : ByteText(text.substr(0, last + 1));
}

ByteText Trim(std::string_view text, std::string_view chars)
{
    // TrimLeft's temporary result is viewed by TrimRight and copied again.
    return TrimRight(TrimLeft(text, chars), chars);
}

unsigned char At(std::string_view text, size_t index, unsigned char fallback)
{
    return index < text.size() ? static_cast<unsigned char>(text[index]) : fallback;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Only ASCII A–Z are folded; bytes of 0x80 and above must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace bytetext
