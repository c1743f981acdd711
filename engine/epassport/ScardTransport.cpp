/*
 * Carries APDUs and presence checks over a PC/SC card connection that its owner opened. Transmit
 * sends through SCardTransmit with the send record of the stored protocol, and CardAvailable asks
 * the stored context about the stored reader name.
 */
#include "ScardTransport.h"

#include <PCSC/pcsclite.h>

namespace epassport {

ScardTransport::ScardTransport(SCARDCONTEXT context, SCARDHANDLE card, DWORD protocol, std::string readerName)
    : m_context(context), m_card(card), m_protocol(protocol), m_readerName(std::move(readerName))
{
}

long ScardTransport::Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer,
                              size_t answerCapacity, size_t* answerLength)
{
    *answerLength = 0;
    // The library's own records: on 64-bit Linux they are larger than the
    // two 32-bit words the resource manager of the other platform takes.
    const SCARD_IO_REQUEST* send = m_protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    // The receive record is a copy, so the library can write into it without touching the shared
    // T0/T1 record.
    SCARD_IO_REQUEST receive = *send;
    // length goes in as the answer capacity and comes back as the number of bytes received.
    DWORD length = static_cast<DWORD>(answerCapacity);
    const LONG rc = SCardTransmit(m_card, send, command, static_cast<DWORD>(commandLength), &receive, answer,
                                  &length);
    // A failure is returned as the unsigned 32-bit code widened to long, never negative, which is
    // the form ScardErrorText looks up.
    if (rc != SCARD_S_SUCCESS)
        return static_cast<long>(static_cast<uint32_t>(rc));
    *answerLength = length <= answerCapacity ? length : answerCapacity;
    return 0;
}

bool ScardTransport::CardAvailable()
{
    SCARD_READERSTATE state{};
    state.szReader = m_readerName.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    // With UNAWARE as the current state, the call reports the reader's state at once rather than
    // waiting for a change.
    const LONG rc = SCardGetStatusChange(m_context, 1, &state, 1);
    return rc == SCARD_S_SUCCESS && (state.dwEventState & SCARD_STATE_PRESENT) != 0;
}

} // namespace epassport
