// The escape command of the maker's chip reader: {0x07, argument} sent
// through the reader's control channel, each time on a context and a direct
// connection of its own. Arguments: 3 when the chip reader initialises and
// when the library unloads, 1 after a card was released and when the camera
// reports RFID fitted. What the reader does with it is its own business.
#pragma once

#include "ChipLog.h"

#include <atomic>
#include <cstdint>

namespace epassport {

class SmartCard {
public:
    // The reader is the first listed whose name begins with this (the
    // resource manager appends the slot's numbers).
    static constexpr const char* kReaderName = "Tarsel ePassport Reader 0";
    // SCARD_CTL_CODE(3500) of this platform's resource manager; the engine
    // key's `RFID Control Code` replaces it.
    static constexpr uint32_t kDefaultControlCode = 0x42000DAC;
    static constexpr uint32_t kAnswerBytes = 50;

    SmartCard() = default;
    // Sends the escape with 3 when enabled.
    ~SmartCard();
    SmartCard(const SmartCard&) = delete;
    SmartCard& operator=(const SmartCard&) = delete;

    void SetLogHook(ChipLogHook hook) { m_log.SetHook(std::move(hook)); }
    void SetControlCode(uint32_t code) { m_controlCode.store(code); }

    // Enabled when on is 1.
    void Enable(int on) { m_enabled.store(on == 1); }
    bool Enabled() const { return m_enabled.load(); }
    // Sends the escape with its argument, only while enabled. Failures are
    // logged and change nothing else.
    void Control(uint8_t argument);

private:
    ChipLog m_log;
    std::atomic<bool> m_enabled{false};
    std::atomic<uint32_t> m_controlCode{kDefaultControlCode};
};

} // namespace epassport
