// The chip simulator in-process, behind the card transport: a card that has
// left the field fails every transmission as removed.
#pragma once

#include "CardTransport.h"
#include "ChipCard.h"

#include <cstring>

namespace epassport::testing {

class SimTransport : public CardTransport {
public:
    explicit SimTransport(chipsim::ChipCard& card) : m_card(card) { m_card.PowerOn(); }

    long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                  size_t* answerLength) override
    {
        *answerLength = 0;
        ++transmissions;
        const chipsim::Bytes a = m_card.Process(chipsim::Bytes(command, command + commandLength));
        if (a.empty())
            return 0x80100069; // the card has been removed
        if (a.size() > answerCapacity)
            return 0x80100008;
        memcpy(answer, a.data(), a.size());
        *answerLength = a.size();
        return 0;
    }

    bool CardAvailable() override { return m_card.Present(); }

    int transmissions = 0;

private:
    chipsim::ChipCard& m_card;
};

} // namespace epassport::testing
