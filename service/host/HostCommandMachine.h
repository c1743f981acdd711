// The host command state machine: every byte the host software sends on host
// link 1 goes through it, one at a time. It switches the polled mode for
// magnetic-stripe data, sends or discards the held message, answers the
// identification query and keeps the emulated imager option.
//
// Framed commands: [SO|FS|RS] STX ESC {"M;"} letter ETX [SI|GS|US], with the
// letters B, E, I, Q, R and U. Commands in SO or bare STX frames are performed;
// in FS and RS frames only Q is. Imager-style commands: SYN 'M' CR and seven
// characters, ended by '.' or '!'.
//
// The frame's wrapper byte is kept with the input state, so a command whose
// bytes arrive over several passes of the host handler is still performed.
//
// The machine runs on the service thread only; the option value is also read
// by the imager manager threads and is therefore atomic.
#pragma once

#include "ByteText.h"
#include "CData.h"

#include <atomic>
#include <cstdint>
#include <memory>

// What the machine drives.
class HostCommandPort {
public:
    virtual ~HostCommandPort() = default;
    // Writes a reply to host link 1.
    virtual void WriteHost(const ByteText& bytes) = 0;
    // The identification reply framed for the wrapper (CTrevalo::DeviceInfoReply).
    virtual ByteText DeviceInfoReply(uint8_t wrapper) = 0;
};

class HostCommandMachine {
public:
    // Host input states.
    enum : uint32_t {
        kAfterWrapper = 0,
        kIdle = 1,
        kAfterStx = 2,
        kAfterEsc = 3,
        kAfterM = 4,
        kAfterLetter = 5,
        kAfterEtx = 6,
        kImagerCommand = 7,
    };

    // The longest imager-style command text, SYN included.
    static constexpr size_t kImagerCommandLength = 10;

    // Feeds one host byte.
    void Feed(uint8_t byte, HostCommandPort& port);

    // Step 3 of the output of a message: while polled mode is on, a
    // magnetic-stripe message (SITA bytes beginning with SO) becomes the held
    // message when none is held, else it is dropped. True when the machine
    // took the message (nothing is to be sent); false leaves it with the caller.
    bool TakePolledMessage(std::unique_ptr<CData>& message);

    // Polled mode off and no message held (the service's start).
    void ClearPolledMode()
    {
        m_polledMode = 0;
        m_held.reset();
    }

    uint32_t State() const { return m_state; }
    uint8_t Wrapper() const { return m_wrapper; }
    uint8_t CommandLetter() const { return m_command; }
    bool PolledMode() const { return m_polledMode != 0; }
    const CData* HeldMessage() const { return m_held.get(); }
    // The emulated imager option ('0' or '1') and the terminator last used to
    // set it.
    uint8_t OptionValue() const { return m_optionValue.load(); }
    uint8_t OptionTerminator() const { return m_optionTerminator.load(); }

private:
    void Perform(HostCommandPort& port);
    void FeedImagerCommand(uint8_t byte, HostCommandPort& port);
    void AnswerImagerCommand(uint8_t terminator, HostCommandPort& port);

    uint32_t m_state = kIdle;
    uint8_t m_wrapper = 0;
    uint8_t m_command = 0;
    uint32_t m_polledMode = 0;
    std::unique_ptr<CData> m_held;
    std::atomic<uint8_t> m_optionValue {'1'};
    std::atomic<uint8_t> m_optionTerminator {'.'};
    ByteText m_imagerText;
};
