// What the chip reader needs from the card's connection: send one command and
// get its answer, and ask whether the card is still in the field. The PC/SC
// connection implements it on the machine; tests use scripted answers or the
// chip simulator in-process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace epassport {

class CardTransport {
public:
    virtual ~CardTransport() = default;

    // Sends the command and fills the answer (status word included). Returns 0
    // on success, otherwise the smart-card error code of the failed
    // transmission. On success *answerLength is at most answerCapacity.
    virtual long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer,
                          size_t answerCapacity, size_t* answerLength) = 0;

    // True while a card is present.
    virtual bool CardAvailable() = 0;
};

} // namespace epassport
