// The card transport on a connected PC/SC card: commands go out with the
// library's protocol control record of the active protocol, and presence is
// asked of the connected reader alone.
#pragma once

#include "CardTransport.h"

#include <PCSC/winscard.h>

#include <string>

namespace epassport {

class ScardTransport : public CardTransport {
public:
    // The handle stays the connection's: the transport neither connects nor
    // disconnects.
    ScardTransport(SCARDCONTEXT context, SCARDHANDLE card, DWORD protocol, std::string readerName);

    long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                  size_t* answerLength) override;

    // A 1 ms status query of the connected reader; a failed query is no card.
    bool CardAvailable() override;

private:
    SCARDCONTEXT m_context;
    SCARDHANDLE m_card;
    DWORD m_protocol;
    std::string m_readerName;
};

} // namespace epassport
