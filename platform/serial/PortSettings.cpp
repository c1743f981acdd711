/*
 * Turns a textual port description into PortSettings, checks the settings, and maps them to and
 * from termios flags on a tty. BuildPortSettings parses each item through SetItem into a copy and
 * commits only when every item is valid. ApplyPortSettings reads the tty's termios, lays raw mode
 * and the character format over it through TermiosFromSettings, then sets the rate. A standard
 * rate goes in as a B* constant; any other rate goes through SetLineSpeed after the flags are
 * applied. ReadPortSettings goes the other way, pairing the flags with the rate from GetLineSpeed.
 */
#include "serial/PortSettings.h"

#include <cerrno>
#include <termios.h>

namespace platform::serial {

namespace {

// Uppercases ASCII letters only; every other byte passes unchanged, so key matching is exact
// outside a to z.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    }
    return true;
}

// The highest rate taken: above anything a UART or adapter offers.
constexpr uint32_t kMaxBaud = 100000000;

// At most nine digits keeps value * 10 + digit below 10^9, so the uint32_t cannot overflow before
// the range check. For example, "115200" gives 115200, "09600" gives 9600, and "0" and "100000001"
// are refused.
bool ParseBaud(std::string_view text, uint32_t& baud)
{
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > kMaxBaud)
        return false;
    baud = value;
    return true;
}

// A field of s is written only after its value passes its check, so a failing item changes
// nothing. An unknown key returns false.
bool SetItem(std::string_view key, std::string_view value, PortSettings& s)
{
    if (EqualsIgnoreCase(key, "baud"))
        return ParseBaud(value, s.baud);
    if (EqualsIgnoreCase(key, "parity")) {
        if (value.size() != 1)
            return false;
        // A lowercase letter is taken and stored uppercased, so later switches on parity only ever
        // see N, E, O, M or S.
        const char p = Upper(value[0]);
        if (p != 'N' && p != 'E' && p != 'O' && p != 'M' && p != 'S')
            return false;
        s.parity = p;
        return true;
    }
    if (EqualsIgnoreCase(key, "data")) {
        if (value.size() != 1 || value[0] < '5' || value[0] > '8')
            return false;
        // For example, "7" gives 7; a value of two or more characters, such as "08", is refused.
        s.dataBits = static_cast<uint8_t>(value[0] - '0');
        return true;
    }
    if (EqualsIgnoreCase(key, "stop")) {
        // Stop values are compared as exact text, so "1.0" and "2.0" are refused.
        if (value == "1")
            s.stopBits = kOneStopBit;
        else if (value == "1.5")
            s.stopBits = kOneAndHalfStopBits;
        else if (value == "2")
            s.stopBits = kTwoStopBits;
        else
            return false;
        return true;
    }
    return false;
}

// Returns B0 for a rate with no constant; ApplyPortSettings reads B0 as the signal to set a custom
// rate.
speed_t StandardSpeed(uint32_t baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}

void SetRawFlags(termios& t)
{
    // cfmakeraw also sets CS8 and clears PARENB. CLOCAL ignores the modem status lines and CREAD
    // turns the receiver on. VMIN 1 with VTIME 0 makes a blocking read return as soon as one byte
    // is there.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool SetAttributes(int fd, const termios& t)
{
    // Retries only when a signal interrupts the call; any other error fails.
    while (tcsetattr(fd, TCSANOW, &t) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

bool BuildPortSettings(std::string_view description, PortSettings& settings)
{
    // Works on a copy, so "data=7 foo" fails and leaves every field of settings untouched.
    PortSettings s = settings;
    bool any = false;
    size_t pos = 0;
    while (pos < description.size()) {
        // Spaces and tabs separate items, and runs of them are skipped.
        if (description[pos] == ' ' || description[pos] == '\t') {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < description.size() && description[end] != ' ' && description[end] != '\t')
            ++end;
        const std::string_view item = description.substr(pos, end - pos);
        const size_t eq = item.find('=');
        // Splits at the first '=', so "baud=96=00" hands "96=00" to ParseBaud, which refuses it.
        // An item with no '=' fails, and so does "=8", whose empty key SetItem does not know.
        if (eq == std::string_view::npos || !SetItem(item.substr(0, eq), item.substr(eq + 1), s))
            return false;
        any = true;
        pos = end;
    }
    // A description that is empty or only blanks fails.
    if (!any)
        return false;
    settings = s;
    return true;
}

bool SettingsUsable(const PortSettings& s)
{
    // Repeats the ranges that parsing enforces, since settings can also come straight from a
    // caller.
    if (s.baud == 0 || s.baud > kMaxBaud || s.dataBits < 5 || s.dataBits > 8)
        return false;
    switch (s.parity) {
    case 'N': case 'E': case 'O': case 'M': case 'S': break;
    default: return false;
    }
    switch (s.stopBits) {
    case kOneStopBit: return true;
    // For example, data 8 with 1.5 stop bits is refused, and so is data 5 with 2 stop bits.
    case kOneAndHalfStopBits: return s.dataBits == 5;
    case kTwoStopBits: return s.dataBits != 5;
    default: return false;
    }
}

bool TermiosFromSettings(const PortSettings& s, termios& t)
{
    if (!SettingsUsable(s))
        return false;
    SetRawFlags(t);
    // PARODD, CMSPAR and CSTOPB would otherwise survive from the tty's earlier flags. All the
    // format bits are cleared before the chosen ones are set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // dataBits is already checked to be 5 to 8, so the index runs 0 to 3; 7 gives kSizes[2], which
    // is CS7.
    t.c_cflag |= kSizes[s.dataBits - 5];
    switch (s.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // With 5 data bits a UART sends one and a half stop bits for CSTOPB.
    if (s.stopBits != kOneStopBit)
        t.c_cflag |= CSTOPB;
    if (s.parity != 'N')
        t.c_iflag |= INPCK;
    return true;
}

bool ApplyPortSettings(int fd, const PortSettings& s)
{
    // Starts from the tty's current termios, so fields that raw mode and the format do not touch
    // keep their values.
    termios t {};
    if (tcgetattr(fd, &t) != 0 || !TermiosFromSettings(s, t))
        return false;
    const speed_t standard = StandardSpeed(s.baud);
    if (standard != B0) {
        cfsetispeed(&t, standard);
        cfsetospeed(&t, standard);
        return SetAttributes(fd, t);
    }
    // SetLineSpeed reads the flags back with TCGETS2 and changes only the rate. It therefore comes
    // after tcsetattr, so that the flags just applied stay in place.
    return SetAttributes(fd, t) && SetLineSpeed(fd, s.baud);
}

bool MakeRaw(int fd)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return false;
    SetRawFlags(t);
    return SetAttributes(fd, t);
}

// Any CSIZE value other than CS5 to CS7 reads as 8. CSTOPB reads as 1.5 stop bits with 5 data
// bits, mirroring TermiosFromSettings, so usable settings read back equal.
PortSettings SettingsFromTermios(const termios& t, uint32_t baud)
{
    PortSettings r;
    r.baud = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5: r.dataBits = 5; break;
    case CS6: r.dataBits = 6; break;
    case CS7: r.dataBits = 7; break;
    default: r.dataBits = 8; break;
    }
    if ((t.c_cflag & PARENB) == 0)
        r.parity = 'N';
    else if ((t.c_cflag & CMSPAR) != 0)
        r.parity = (t.c_cflag & PARODD) != 0 ? 'M' : 'S';
    else
        r.parity = (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    if ((t.c_cflag & CSTOPB) == 0)
        r.stopBits = kOneStopBit;
    else
        r.stopBits = r.dataBits == 5 ? kOneAndHalfStopBits : kTwoStopBits;
    return r;
}

bool ReadPortSettings(int fd, PortSettings& s)
{
    termios t {};
    uint32_t baud = 0;
    // The rate comes from the termios2 output speed, so a custom rate set by SetLineSpeed reads
    // back as set.
    if (tcgetattr(fd, &t) != 0 || !GetLineSpeed(fd, baud))
        return false;
    s = SettingsFromTermios(t, baud);
    return true;
}

uint32_t CharacterHalfBits(const PortSettings& s)
{
    // Half bits keep 1.5 stop bits an integer. 8N1 gives 2 + 16 + 0 + 2 = 20, that is 10 bits;
    // 5N1.5 gives 2 + 10 + 0 + 3 = 15; 7E2 gives 2 + 14 + 2 + 4 = 22.
    uint32_t half = 2 + 2u * s.dataBits;
    if (s.parity != 'N')
        half += 2;
    half += s.stopBits == kOneStopBit ? 2 : s.stopBits == kOneAndHalfStopBits ? 3 : 4;
    return half;
}

} // namespace platform::serial
