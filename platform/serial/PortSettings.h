// Line settings of a serial port and the textual port description
// "baud=9600 parity=N data=8 stop=1" from which the system builds them.
#pragma once

#include <cstdint>
#include <string_view>

struct termios;

namespace platform::serial {

// Stop bits as the system counts them.
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kOneAndHalfStopBits = 1;
constexpr uint8_t kTwoStopBits = 2;

struct PortSettings {
    uint32_t baud = 9600;
    char parity = 'N';           // N none, E even, O odd, M mark, S space
    uint8_t dataBits = 8;        // 5 to 8
    uint8_t stopBits = kOneStopBit;

    bool operator==(const PortSettings&) const = default;
};

// Reads a description of space-separated "key=value" items: baud (a decimal
// rate), parity (one of N, E, O, M, S), data (5 to 8) and stop (1, 1.5 or 2);
// keys and letters in any case. Fields the text does not name keep their
// values in `settings`. False, with `settings` unchanged, for an unknown key,
// a value out of range or a malformed item.
bool BuildPortSettings(std::string_view description, PortSettings& settings);

// True when a UART can run the settings: 1.5 stop bits only with 5 data bits,
// 2 stop bits only with 6 to 8.
bool SettingsUsable(const PortSettings& settings);

// Puts the tty in raw mode (no echo, no line editing, no translation, no flow
// control, receiver on, modem status lines ignored for open and read) with
// the settings. Any rate goes: a standard one as such, others as a custom
// rate. False when the settings are not usable or the tty refuses them.
bool ApplyPortSettings(int fd, const PortSettings& settings);

// The termios flags of raw mode with the settings, on top of `t`; the speed
// is left to the caller. False when the settings are not usable.
bool TermiosFromSettings(const PortSettings& settings, termios& t);
// The settings that termios flags and a rate stand for.
PortSettings SettingsFromTermios(const termios& t, uint32_t baud);

// Raw mode only, keeping the line settings the tty has.
bool MakeRaw(int fd);

// The tty's current settings. For a pty master these are its slave's; a pty
// keeps the rate and the stop bits but always reads as 8 data bits, no parity.
bool ReadPortSettings(int fd, PortSettings& settings);

// The length of one character on the line in half bits: start bit, data
// bits, parity bit and stop bits.
uint32_t CharacterHalfBits(const PortSettings& settings);

// The custom-rate calls, kept apart from <termios.h> whose types clash with
// the kernel's.
bool SetLineSpeed(int fd, uint32_t baud);
bool GetLineSpeed(int fd, uint32_t& baud);

} // namespace platform::serial
