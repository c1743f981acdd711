#include "HostCommandMachine.h"

#include "HostReplies.h"

using namespace hostlink;

namespace {

ByteText EscReply(char letter) { return ByteText {static_cast<char>(ESC), letter}; }

bool IsCommandLetter(uint8_t byte)
{
    return byte == 'B' || byte == 'E' || byte == 'I' || byte == 'Q' || byte == 'R' || byte == 'U';
}

} // namespace

void HostCommandMachine::Feed(uint8_t byte, HostCommandPort& port)
{
    switch (m_state) {
    case kAfterWrapper:
        m_state = byte == STX ? kAfterStx : kIdle;
        break;
    case kAfterStx:
        m_state = byte == ESC ? kAfterEsc : kIdle;
        break;
    case kAfterEsc:
        if (byte == 'M') {
            m_state = kAfterM;
        } else if (IsCommandLetter(byte)) {
            m_command = byte;
            m_state = kAfterLetter;
        } else {
            m_state = kIdle;
        }
        break;
    case kAfterM:
        // "M;" prefixes are skipped.
        m_state = byte == ';' ? kAfterEsc : kIdle;
        break;
    case kAfterLetter:
        if (byte != ETX) {
            m_state = kIdle;
        } else if (m_wrapper == STX) {
            Perform(port);
            m_state = kIdle;
        } else {
            m_state = kAfterEtx;
        }
        break;
    case kAfterEtx:
        if (m_wrapper == SO && byte == SI) {
            Perform(port);
        } else if ((m_wrapper == FS && byte == GS) || (m_wrapper == RS && byte == US)) {
            if (m_command == 'Q')
                port.WriteHost(port.DeviceInfoReply(m_wrapper));
        }
        m_state = kIdle;
        break;
    case kImagerCommand:
        FeedImagerCommand(byte, port);
        break;
    default: // idle, and any unknown state
        if (byte == SO || byte == FS || byte == RS) {
            m_wrapper = byte;
            m_command = 0;
            m_state = kAfterWrapper;
        } else if (byte == STX) {
            m_wrapper = STX;
            m_command = 0;
            m_state = kAfterStx;
        } else if (byte == SYN) {
            m_imagerText.assign(1, static_cast<char>(SYN));
            m_state = kImagerCommand;
        } else {
            m_wrapper = 0;
            m_state = kIdle;
        }
        break;
    }
}

// Runs for a command framed by STX alone or by SO and SI; replies carry the
// command's wrapper.
void HostCommandMachine::Perform(HostCommandPort& port)
{
    switch (m_command) {
    case 'Q':
        port.WriteHost(port.DeviceInfoReply(m_wrapper));
        break;
    case 'B':
        m_polledMode = 1;
        break;
    case 'U':
        m_polledMode = 0;
        break;
    case 'I':
        if (m_polledMode == 0) {
            port.WriteHost(FrameReply(EscReply('E'), m_wrapper));
        } else if (m_held) {
            const std::unique_ptr<CData> held = std::move(m_held);
            port.WriteHost(held->GetSita());
        } else {
            port.WriteHost(FrameReply(EscReply('R'), m_wrapper));
        }
        break;
    case 'E':
        if (m_polledMode != 0 && m_held)
            m_held.reset();
        else
            port.WriteHost(FrameReply(EscReply('E'), m_wrapper));
        break;
    case 'R':
        port.WriteHost(FrameReply(EscReply('E'), m_wrapper));
        break;
    default:
        break;
    }
}

void HostCommandMachine::FeedImagerCommand(uint8_t byte, HostCommandPort& port)
{
    if (byte == '.' || byte == '!') {
        if (m_imagerText.size() == kImagerCommandLength)
            AnswerImagerCommand(byte, port);
        m_imagerText.clear();
        m_state = kIdle;
        return;
    }
    m_imagerText += static_cast<char>(byte);
    if (m_imagerText.size() > kImagerCommandLength) {
        m_imagerText.clear();
        m_state = kIdle;
    }
}

// The text holds exactly ten characters: SYN 'M' CR and seven more.
void HostCommandMachine::AnswerImagerCommand(uint8_t terminator, HostCommandPort& port)
{
    static const char kPrefix[] = {static_cast<char>(SYN), 'M', '\r'};
    const bool prefixed = m_imagerText.compare(0, 3, kPrefix, 3) == 0;
    const ByteText name = m_imagerText.substr(3, 6); // characters 4 to 9
    const char last = m_imagerText[9];
    const bool option = prefixed && (name == "VQR_BO" || name == "TRL_BO");

    ByteText reply;
    if (option && (last == '0' || last == '1')) {
        m_optionValue = static_cast<uint8_t>(last);
        m_optionTerminator = terminator;
        reply = name + last;
        reply += static_cast<char>(ACK);
    } else if (option && last == '?') {
        const uint8_t value = m_optionValue.load();
        reply = name + static_cast<char>(value > 0x7F ? '1' : value);
        reply += static_cast<char>(ACK);
    } else {
        reply = m_imagerText.substr(3);
        reply += static_cast<char>(NAK);
    }
    reply += static_cast<char>(terminator);
    port.WriteHost(reply);
}

bool HostCommandMachine::TakePolledMessage(std::unique_ptr<CData>& message)
{
    if (m_polledMode == 0 || !message)
        return false;
    const ByteText& sita = message->GetSita();
    if (sita.empty() || static_cast<uint8_t>(sita[0]) != SO)
        return false;
    if (!m_held)
        m_held = std::move(message);
    else
        message.reset();
    return true;
}
