// The keyboard-type reader's answers to its version (FF 02) and serial-number
// (FF 03) requests, as the link queues them with the raw-report switch on:
// whole reply reports, report id, 0xFF, 2 or 3, a count, that many text bytes
// and padding. The parser waits for 0xFF; 2 selects the version, 3 the serial
// number, any other byte starts over; the next byte is the count, and that
// many following bytes go to the selected text, except that 0xFF bytes are
// skipped (they still count). When the count runs out it starts over.
#pragma once

#include <cstdint>
#include <string>

namespace managers {

class KeyboardReplyParser {
public:
    void Add(uint8_t byte);

    // Both texts have come.
    bool Complete() const { return !m_version.empty() && !m_serialNumber.empty(); }

    const std::string& Version() const { return m_version; }
    const std::string& SerialNumber() const { return m_serialNumber; }

private:
    enum class State { Lead, Selector, Count, Text };

    State m_state = State::Lead;
    std::string* m_text = nullptr;
    unsigned m_left = 0;
    std::string m_version;
    std::string m_serialNumber;
};

} // namespace managers
