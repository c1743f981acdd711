/*
 * Turns a smart-card resource manager result code into the text the chip reader logs. Only the low
 * 32 bits of the code are looked up, so a code carried as a signed 32-bit value and as its
 * unsigned form find the same entry. kTexts is searched front to back. A code not in the table
 * gets a formatted hex message instead.
 */
#include "ScardErrorText.h"

#include <cstdint>
#include <cstdio>

namespace epassport {

namespace {

// One table row: a 32-bit result code and the literal text returned for it.
struct CodeText {
    uint32_t code;
    const char* text;
};

// Searched linearly in this order, so a repeated code would give its first text. The codes are not
// contiguous: 0x80100018 and 0x8010001F to 0x80100064 are absent and fall through to the formatted
// message.
const CodeText kTexts[] = {
    {0x00000000u, "OK"},
    {0x80100001u, "An internal consistency check failed."},
    {0x80100002u, "The action was cancelled by an SCardCancel request."},
    {0x80100003u, "The supplied handle was invalid."},
    {0x80100004u, "One or more of the supplied parameters could not be properly interpreted."},
    {0x80100005u, "Registry startup information is missing or invalid."},
    {0x80100006u, "Not enough memory available to complete this command."},
    {0x80100007u, "An internal consistency timer has expired."},
    {0x80100008u, "The data buffer to receive returned data is too small for the returned data."},
    {0x80100009u, "The specified reader name is not recognized."},
    {0x8010000Au, "The user-specified timeout value has expired."},
    {0x8010000Bu, "The card cannot be accessed because of other connections outstanding."},
    {0x8010000Cu, "The operation requires a smart card but no smart card is currently in the device."},
    {0x8010000Du, "The specified card name is not recognized."},
    {0x8010000Eu, "The system could not dispose of the media in the requested manner."},
    {0x8010000Fu, "The requested protocols are incompatible with the protocol currently in use with the card."},
    {0x80100010u, "The reader or card is not ready to accept commands."},
    // The apostrophe is the code-page-1252 right single quote, as logged.
    {0x80100011u, "One or more of the supplied parameters\x92 values could not be properly interpreted."},
    {0x80100012u, "The action was cancelled by the system presumably to log off or shut down."},
    {0x80100013u, "An internal communications error has been detected."},
    {0x80100014u, "An internal error has been detected but the source is unknown."},
    {0x80100015u, "An ATR obtained from the registry is not a valid ATR string."},
    {0x80100016u, "An attempt was made to end a non-existent transaction."},
    {0x80100017u, "The specified reader is not currently available for use."},
    {0x80100019u, "The PCI Receive buffer was too small."},
    {0x8010001Au, "The reader driver does not meet minimal requirements for support."},
    {0x8010001Bu, "The reader driver didn't produce a unique reader name."},
    {0x8010001Cu, "The smart card does not meet minimal requirements for support."},
    {0x8010001Du, "The Smart card resource manager is not running."},
    {0x8010001Eu, "The Smart card resource manager has shut down."},
    {0x80100065u, "The reader cannot communicate with the card due to ATR configuration conflicts."},
    {0x80100066u, "The card is not responding to a reset."},
    {0x80100067u, "Power has been removed from the card so that further communication is not possible."},
    {0x80100068u, "The card has been reset so any shared state information is invalid."},
    {0x80100069u, "The card has been removed so that further communication is not possible."},
};

} // namespace

std::string ScardErrorText(long code)
{
    // Only the low 32 bits count, so -2146435071 (the signed form of 0x80100001) and 0x80100001
    // itself both give the internal-check text.
    const uint32_t c = static_cast<uint32_t>(code);
    for (const CodeText& t : kTexts) {
        if (t.code == c)
            return t.text;
    }
    char buf[64];
    // Example: code 0x80100018 yields "Function returned 0x80100018 error code.", 40 characters,
    // well within the 64-byte buffer. The hex is uppercase with no leading zeros.
    snprintf(buf, sizeof buf, "Function returned 0x%X error code.", c);
    return buf;
}

} // namespace epassport
