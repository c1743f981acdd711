/*
 * Runs one byte at a time through a four-state machine: lead, selector, count and text. Replies
 * append to the selected string and never clear it.
 */
#include "KeyboardReplyParser.h"

namespace managers {

namespace {

constexpr uint8_t kLead = 0xFF;
constexpr uint8_t kVersion = 2;
constexpr uint8_t kSerialNumber = 3;

} // namespace

void KeyboardReplyParser::Add(uint8_t byte)
{
    switch (m_state) {
    case State::Lead:
        if (byte == kLead)
            m_state = State::Selector;
        break;
    case State::Selector:
        if (byte == kVersion) {
            m_text = &m_version;
            m_state = State::Count;
        } else if (byte == kSerialNumber) {
            m_text = &m_serialNumber;
            m_state = State::Count;
        } else {
            m_state = State::Lead;
        }
        break;
    case State::Count:
        m_left = byte;
        // A count of 0 selects nothing more and goes straight back to waiting for 0xFF.
        m_state = m_left != 0 ? State::Text : State::Lead;
        break;
    case State::Text:
        // m_text is always set here, because Text is only reached through Selector. For example,
        // FF 02 03 'A' FF 'B' gives the version "AB", with the skipped FF still using up one of
        // the three.
        if (byte != kLead)
            m_text->push_back(static_cast<char>(byte));
        if (--m_left == 0)
            m_state = State::Lead;
        break;
    }
}

} // namespace managers
