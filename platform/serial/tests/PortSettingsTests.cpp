// Port descriptions, the termios they give, and COM names.
#include "TempRoot.h"
#include "serial/ComName.h"
#include "serial/PortSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace platform::serial;

// A pty pair made by the test: the slave stands in for a serial port.
struct Pty {
    // Stays -1 if posix_openpt fails; the destructor closes it only when it is 0 or above.
    int master = -1;
    // Stays -1 if any step of the constructor fails, which the tests catch with
    // ASSERT_GE(pty.slave, 0) before using the pair.
    int slave = -1;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave can only be opened after grantpt and unlockpt succeed. An early return leaves
        // master open for the destructor to close.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

struct DescriptionCase {
    const char* text;
    bool ok;
    // Read only when ok is true. A refused case is checked against the starting settings instead.
    PortSettings expected; // when ok
};

TEST(PortSettings, descriptions_give_settings_or_are_refused)
{
    // Every starting field differs from the parsed defaults, so a kept field shows. For example,
    // "data=8" must give {1200, 'E', 8, kTwoStopBits}, with only the data bits changed.
    const PortSettings start {1200, 'E', 7, kTwoStopBits};
    const DescriptionCase cases[] = {
        {"baud=9600 parity=N data=8 stop=1", true, {9600, 'N', 8, kOneStopBit}},
        {"baud=19200 parity=E data=7 stop=2", true, {19200, 'E', 7, kTwoStopBits}},
        {"baud=300 parity=o data=5 stop=1.5", true, {300, 'O', 5, kOneAndHalfStopBits}},
        {"BAUD=115200 Parity=m DATA=6 STOP=1", true, {115200, 'M', 6, kOneStopBit}},
        {"baud=12345 parity=S data=8 stop=1", true, {12345, 'S', 8, kOneStopBit}},
        {"  baud=2400   ", true, {2400, 'E', 7, kTwoStopBits}},      // the rest kept
        {"data=8", true, {1200, 'E', 8, kTwoStopBits}},
        {"", false, {}},
        {"baud= parity=N data=8 stop=1", false, {}},
        {"baud=0 parity=N data=8 stop=1", false, {}},
        {"baud=96x0 parity=N data=8 stop=1", false, {}},
        {"baud=9999999999 parity=N", false, {}},
        {"baud=9600 parity=X data=8 stop=1", false, {}},
        {"baud=9600 parity=NE data=8 stop=1", false, {}},
        {"baud=9600 parity=N data=4 stop=1", false, {}},
        {"baud=9600 parity=N data=9 stop=1", false, {}},
        {"baud=9600 parity=N data=8 stop=3", false, {}},
        {"baud=9600 parity=N data=8 stop=0", false, {}},
        {"baud=9600 flow=x", false, {}},
        {"baud9600", false, {}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case. A refused description must leave every field as it was, so
        // "baud=9600 parity=X ..." still reads baud 1200 afterwards.
        PortSettings s = start;
        EXPECT_EQ(BuildPortSettings(c.text, s), c.ok) << c.text;
        EXPECT_EQ(s, c.ok ? c.expected : start) << c.text;
    }
}

TEST(PortSettings, uart_refuses_stop_bit_combinations_it_cannot_send)
{
    // By these expectations, 1.5 stop bits go only with 5 data bits, and 2 stop bits need at least
    // 6.
    EXPECT_TRUE(SettingsUsable({9600, 'N', 5, kOneAndHalfStopBits}));
    EXPECT_FALSE(SettingsUsable({9600, 'N', 8, kOneAndHalfStopBits}));
    EXPECT_FALSE(SettingsUsable({9600, 'N', 5, kTwoStopBits}));
    EXPECT_TRUE(SettingsUsable({9600, 'N', 6, kTwoStopBits}));
}

struct TermiosCase {
    PortSettings settings;
    // Each of these bits must be on in c_cflag after the conversion.
    tcflag_t cflagSet;   // bits that must be set
    // Each of these bits must be off. A value of 0 checks nothing.
    tcflag_t cflagClear; // bits that must be clear
};

TEST(PortSettings, settings_map_to_raw_termios_and_back)
{
    const TermiosCase cases[] = {
        {{9600, 'N', 8, kOneStopBit}, CS8, PARENB | CSTOPB | CRTSCTS},
        {{19200, 'E', 7, kTwoStopBits}, CS7 | PARENB | CSTOPB, PARODD | CMSPAR},
        {{4800, 'O', 6, kOneStopBit}, CS6 | PARENB | PARODD, CMSPAR | CSTOPB},
        {{300, 'M', 5, kOneAndHalfStopBits}, CS5 | PARENB | PARODD | CMSPAR | CSTOPB, 0},
        {{115200, 'S', 8, kOneStopBit}, CS8 | PARENB | CMSPAR, PARODD},
    };
    for (const auto& c : cases) {
        // Start from a cooked terminal with flow control.
        termios t {};
        t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
        t.c_oflag = OPOST | ONLCR;
        t.c_iflag = ICRNL | IXON | IXOFF;
        // CRTSCTS and CSTOPB are set beforehand so the first case proves the conversion clears
        // them rather than inheriting them.
        t.c_cflag = CS8 | PARENB | CRTSCTS | CSTOPB;
        ASSERT_TRUE(TermiosFromSettings(c.settings, t)) << c.settings.baud;
        EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet) << c.settings.baud;
        EXPECT_EQ(t.c_cflag & c.cflagClear, 0u) << c.settings.baud;
        // Both the receiver enable and the ignore-modem-lines bit must be set whatever the
        // settings.
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF), 0u);
        // The rate is passed in separately, and every other field must come back exactly as given.
        EXPECT_EQ(SettingsFromTermios(t, c.settings.baud), c.settings);
    }
    termios t {};
    // The same refusal SettingsUsable makes: 8 data bits with 1.5 stop bits gives false.
    EXPECT_FALSE(TermiosFromSettings({9600, 'N', 8, kOneAndHalfStopBits}, t));
}

// A pty keeps the rate (any rate) and the stop bits; it always reads as 8
// data bits without parity.
TEST(PortSettings, a_tty_takes_standard_and_custom_rates)
{
    // 12345 and 250000 are not among the fixed termios rates, so the custom rate path is exercised
    // too.
    for (const uint32_t baud : {9600u, 115200u, 12345u, 250000u}) {
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        ASSERT_TRUE(ApplyPortSettings(pty.slave, {baud, 'N', 8, kTwoStopBits})) << baud;
        PortSettings back;
        ASSERT_TRUE(ReadPortSettings(pty.slave, back));
        EXPECT_EQ(back, (PortSettings {baud, 'N', 8, kTwoStopBits}));
        // What the slave was given, its master sees too.
        ASSERT_TRUE(ReadPortSettings(pty.master, back));
        EXPECT_EQ(back.baud, baud);
        termios t {};
        ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    }
}

TEST(PortSettings, unusable_settings_leave_the_tty_alone)
{
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const PortSettings good {9600, 'N', 8, kOneStopBit};
    ASSERT_TRUE(ApplyPortSettings(pty.slave, good));
    // The refused apply must not touch the tty, so the 9600 settings read back unchanged.
    EXPECT_FALSE(ApplyPortSettings(pty.slave, {19200, 'N', 8, kOneAndHalfStopBits}));
    PortSettings back;
    ASSERT_TRUE(ReadPortSettings(pty.slave, back));
    EXPECT_EQ(back, good);
}

TEST(PortSettings, character_length_counts_every_bit)
{
    // The count is in half bits: start 1 + data 8 + stop 1 = 10 bits = 20.
    EXPECT_EQ(CharacterHalfBits({9600, 'N', 8, kOneStopBit}), 20u);   // 10 bits
    // Start 1 + data 7 + parity 1 + stop 2 = 11 bits = 22.
    EXPECT_EQ(CharacterHalfBits({9600, 'E', 7, kTwoStopBits}), 22u);  // 11 bits
    // Start 1 + data 5 + stop 1.5 = 7.5 bits = 15 half bits, which is why half bits are counted.
    EXPECT_EQ(CharacterHalfBits({9600, 'N', 5, kOneAndHalfStopBits}), 15u);
}

TEST(ComName, names_resolve_to_the_ports_directory)
{
    // The expected path below is root.Dir() + "/ports/" + the canonical name.
    platform::testing::TempRoot root;
    struct Case {
        const char* name;
        const char* canonical; // null: refused
    } cases[] = {
        {"COM3", "COM3"}, {"com3", "COM3"}, {"\\\\.\\COM3", "COM3"}, {"\\\\.\\cOm12", "COM12"},
        {"COM9999", "COM9999"}, {"COM", nullptr}, {"COM0", nullptr}, {"COM03", nullptr},
        {"COM10000", nullptr}, {"COM3 ", nullptr}, {"COM-1", nullptr}, {"LPT1", nullptr},
        {"\\\\?\\COM3", nullptr}, {"COM3/../x", nullptr}, {"\\\\.\\", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string canonical, path;
        // CanonicalComName and ComPortPath must accept and refuse exactly the same names.
        EXPECT_EQ(CanonicalComName(c.name, canonical), c.canonical != nullptr) << c.name;
        EXPECT_EQ(ComPortPath(c.name, path), c.canonical != nullptr) << c.name;
        if (c.canonical != nullptr) {
            EXPECT_EQ(canonical, c.canonical);
            EXPECT_EQ(path, root.Dir() + "/ports/" + c.canonical);
        }
    }
}

} // namespace
