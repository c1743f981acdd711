/*
 * Turns the bridge's attach report into the reader's fields and the forms the device-information
 * store takes. Parse splits the body at each CR and fills the fields in order: firmware and serial
 * number are trimmed, and the three statuses are read by ReadInteger. StoredFirmware and
 * StoredSerialNo normalise those texts, and Modes builds the mode list from the two statuses.
 * Family depends on Modes, so it follows the same status values.
 */
#include "FlatbedDeviceInfo.h"

#include "ByteText.h"

#include <cctype>
#include <climits>
#include <vector>

namespace {

constexpr const char* kStoredTrim = " ;-\r\n";

// A decimal integer after leading white space, as far as digits go; 0 when
// there is none. Clamped to the 32-bit range.
int32_t ReadInteger(const std::string& text)
{
    // Skips leading white space, so the LF left at the head of each field after a CR split is
    // passed over. For example "\n1" reads as 1, "  +12x" as 12, and "" as 0.
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // The cap is INT_MAX + 1, not INT_MAX, so that "-2147483648" negates to exactly INT_MIN.
        // Capping also stops long digit runs from overflowing the long long.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only a positive value can still be INT_MAX + 1 here. It is pulled back to INT_MAX, so
    // "9999999999" reads as 2147483647.
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int32_t>(value);
}

void EraseAll(std::string& text, const std::string& what)
{
    // The search resumes at the erase point, because the bytes after the removed text have moved
    // there.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

} // namespace

void FlatbedDeviceInfo::Parse(const std::string& body)
{
    // The leading space keeps an empty firmware text a field of its own.
    const std::string text = " " + body;
    std::vector<std::string> fields;
    size_t start = 0;
    // Every CR yields a field, even an empty one, and the text after the last CR is the final
    // field. For example " A\r\nS1\r\n1\r\n0\r\n5" splits into " A", "\nS1", "\n1", "\n0" and
    // "\n5".
    for (;;) {
        const size_t cr = text.find('\r', start);
        fields.push_back(text.substr(start, cr == std::string::npos ? std::string::npos : cr - start));
        if (cr == std::string::npos)
            break;
        start = cr + 1;
    }
    // The split always yields at least one field, so firmware is set on every call. The later
    // fields keep their old values when the body has fewer CRs.
    if (fields.size() > 0)
        firmware = bytetext::Trim(fields[0]);
    if (fields.size() > 1)
        serialNo = bytetext::Trim(fields[1]);
    if (fields.size() > 2)
        barcodeStatus = ReadInteger(fields[2]);
    if (fields.size() > 3)
        rfidStatus = ReadInteger(fields[3]);
    if (fields.size() > 4)
        hardwareType = ReadInteger(fields[4]);
}

std::string FlatbedDeviceInfo::StoredFirmware() const
{
    std::string text = firmware;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EraseAll(text, "CAMERA");
    EraseAll(text, "FPGA");
    EraseAll(text, " ");
    for (char& c : text)
        if (c == ';')
            c = '-';
    return bytetext::Trim(text, kStoredTrim);
}

std::string FlatbedDeviceInfo::StoredSerialNo() const
{
    std::string text = serialNo;
    EraseAll(text, "-");
    return bytetext::Trim(text, kStoredTrim);
}

std::string FlatbedDeviceInfo::Modes() const
{
    std::string modes = "OCR";
    // Per the statuses described in the header: 0 means the barcode scanner is enabled and 1 means
    // the RFID reader is fitted. Any other value adds nothing.
    if (barcodeStatus == 0)
        modes += "/GLR";
    if (rfidStatus == 1)
        modes += "/RFD";
    return modes;
}

std::string FlatbedDeviceInfo::Family() const
{
    // "OCR" alone is three characters, so a longer text means at least one mode was added.
    return Modes().size() > 3 ? "MFD" : "SFD";
}
