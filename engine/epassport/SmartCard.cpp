/*
 * Sends a reader escape command through a short-lived PC/SC session. Control opens a user-scope
 * context and finds the reader by name prefix. It connects in direct mode, issues SCardControl
 * with the current control code, then disconnects and releases the context. Each failure is logged
 * and the steps carry on to cleanup.
 */
#include "SmartCard.h"

#include <PCSC/winscard.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace epassport {

namespace {

// Reinterprets a PC/SC result as unsigned so the %x log format prints the 32-bit code.
unsigned Code(LONG rc) { return static_cast<unsigned>(static_cast<uint32_t>(rc)); }

// The first listed reader whose name begins with `prefix`; empty when none.
std::string FindReader(SCARDCONTEXT context, const char* prefix)
{
    // The list is a run of NUL-terminated names closed by an empty one. Zeroing the buffer leaves
    // terminators in place even if fewer bytes are written.
    char list[2000] = {};
    DWORD length = sizeof list;
    if (SCardListReaders(context, nullptr, list, &length) != SCARD_S_SUCCESS)
        return {};
    if (length > sizeof list)
        length = sizeof list;
    const size_t prefixLength = strlen(prefix);
    // Example: for names "A 0" then "B 1" with prefix "B", the first has n = 3 and fails, pos
    // moves to 4, and "B 1" is returned. A NUL at pos ends the scan.
    for (size_t pos = 0; pos < length && list[pos] != '\0';) {
        const size_t n = strnlen(list + pos, length - pos);
        if (n >= prefixLength && memcmp(list + pos, prefix, prefixLength) == 0)
            return std::string(list + pos, n);
        pos += n + 1;
    }
    return {};
}

} // namespace

SmartCard::~SmartCard()
{
    if (m_enabled.load())
        Control(3);
}

void SmartCard::Control(uint8_t argument)
{
    if (!m_enabled.load())
        return;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const std::string reader = FindReader(context, kReaderName);
    // A missing reader takes the unknown-reader code, so the failure log shows a result just as a
    // refused connect would.
    LONG rc = reader.empty() ? SCARD_E_UNKNOWN_READER
                             : SCardConnect(context, reader.c_str(), SCARD_SHARE_DIRECT, 0, &card, &protocol);
    const bool connected = rc == SCARD_S_SUCCESS;
    if (connected)
        m_log.Message("\n SmartCard::Read Connect Success %x\n ", 0u);
    else
        m_log.Message("\n SmartCard::Reader Connect Failed  %x\n ", Code(rc));

    const uint8_t escape[2] = {0x07, argument};
    uint8_t answer[kAnswerBytes] = {};
    DWORD returned = 0;
    // Without a connection the escape is skipped and logged as an invalid handle.
    rc = connected ? SCardControl(card, m_controlCode.load(), escape, sizeof escape, answer, sizeof answer, &returned)
                   : SCARD_E_INVALID_HANDLE;
    if (rc != SCARD_S_SUCCESS)
        m_log.Message("SmartCard::Control Failed Fails %x", Code(rc));

    if (connected && SCardDisconnect(card, SCARD_LEAVE_CARD) != SCARD_S_SUCCESS)
        m_log.Message("SmartCard::Disconnect Failed Fails");
    // The context is released whether or not the connect succeeded.
    if (SCardReleaseContext(context) != SCARD_S_SUCCESS) {
        fputs("SmartCard::Failed SCardReleaseContext\n", stdout);
        fflush(stdout);
    }
}

} // namespace epassport
