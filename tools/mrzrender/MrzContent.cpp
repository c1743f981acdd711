/*
 * Builds machine-readable zones for the eight document formats: a table gives each format's line
 * count, line lengths and page size, and two generators return the lines as strings. Specimens are
 * fixed text, while random zones are assembled from small field helpers whose output is cut or
 * filled with '<' to fixed widths and closed with digits from CheckDigit. RandomMrz draws its
 * shared fields before choosing a format, so the sequence of `rng` calls, and thus each line for a
 * given seed, depends on that order.
 */
#include "MrzContent.h"

#include <cstdio>
#include <stdexcept>

namespace mrzrender {

namespace {

// Per row: format, display name, line count, characters per line (0 where a line is unused) and
// page width and height in millimetres; Layout searches it in order.
const FormatLayout kLayouts[] = {
    {DocFormat::TD1, "TD1", 3, {30, 30, 30}, 85.6, 54.0},
    {DocFormat::TD2, "TD2", 2, {36, 36, 0}, 105.0, 74.0},
    {DocFormat::TD3, "TD3", 2, {44, 44, 0}, 125.0, 88.0},
    {DocFormat::MRVA, "MRV-A", 2, {44, 44, 0}, 125.0, 88.0},
    {DocFormat::MRVB, "MRV-B", 2, {36, 36, 0}, 105.0, 74.0},
    {DocFormat::OneLine30, "1x30", 1, {30, 0, 0}, 85.6, 54.0},
    {DocFormat::TwoLine34, "2x34", 2, {34, 34, 0}, 105.0, 74.0},
    {DocFormat::NineThirty, "9/30/30", 3, {9, 30, 30}, 85.6, 54.0},
};

// Cuts to `length` or fills the rest with '<'; for example "AB12" with length 6 gives "AB12<<".
std::string pad(std::string s, size_t length)
{
    if (s.size() > length)
        s.resize(length);
    s.append(length - s.size(), '<');
    return s;
}

// Appends the check digit computed over the field itself.
std::string withCheck(const std::string& field) { return field + CheckDigit(field); }

std::string letters(Rng& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('A' + rng.Int(0, 25));
    return s;
}

std::string digits(Rng& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + rng.Int(0, 9));
    return s;
}

std::string alnum(Rng& rng, int n)
{
    static const char kSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < n; ++i)
        s += kSet[rng.Int(0, 35)];
    return s;
}

// A document number of up to nine characters, filled with '<'.
std::string documentNumber(Rng& rng)
{
    // Zero to two letters then five to seven digits gives 5 to 9 characters, so the pad only fills
    // and never cuts.
    return pad(letters(rng, static_cast<int>(rng.Int(0, 2))) + digits(rng, static_cast<int>(rng.Int(5, 7))), 9);
}

std::string date(Rng& rng)
{
    // February always has 28 days here, so no date is a 29 February; the result is YYMMDD, and the
    // buffer of 7 holds six digits plus the terminator.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = static_cast<int>(rng.Int(0, 99));
    const int month = static_cast<int>(rng.Int(1, 12));
    const int day = static_cast<int>(rng.Int(1, kDays[month - 1]));
    char text[7];
    std::snprintf(text, sizeof(text), "%02d%02d%02d", year, month, day);
    return text;
}

char sex(Rng& rng) { return "MF<"[rng.Int(0, 2)]; }

// Optional data: mostly filler, sometimes characters.
std::string optional(Rng& rng, int n)
{
    // Half the time the field is all filler; otherwise 1 to n random characters, filled to n.
    if (rng.Chance(0.5))
        return std::string(n, '<');
    return pad(alnum(rng, static_cast<int>(rng.Int(1, n))), n);
}

// SURNAME<<GIVEN<NAMES, cut or filled to the length.
std::string names(Rng& rng, int length)
{
    // The parts can reach 43 characters, so for 30-character lines the pad may cut a name in the
    // middle.
    std::string s = letters(rng, static_cast<int>(rng.Int(3, 12)));
    if (rng.Chance(0.2))
        s += "<" + letters(rng, static_cast<int>(rng.Int(2, 8)));
    s += "<<" + letters(rng, static_cast<int>(rng.Int(3, 10)));
    if (rng.Chance(0.5))
        s += "<" + letters(rng, static_cast<int>(rng.Int(3, 9)));
    return pad(s, length);
}

std::string code(Rng& rng, const char* first)
{
    std::string c = first;
    // The second character is '<' with chance 0.7, otherwise a random letter.
    c += rng.Chance(0.7) ? '<' : static_cast<char>('A' + rng.Int(0, 25));
    return c;
}

} // namespace

const FormatLayout& Layout(DocFormat format)
{
    for (const FormatLayout& layout : kLayouts)
        if (layout.format == format)
            return layout;
    throw std::invalid_argument("unknown document format");
}

const std::vector<DocFormat>& AllFormats()
{
    static const std::vector<DocFormat> formats = {DocFormat::TD1,  DocFormat::TD2,       DocFormat::TD3,
                                                   DocFormat::MRVA, DocFormat::MRVB,      DocFormat::OneLine30,
                                                   DocFormat::TwoLine34, DocFormat::NineThirty};
    return formats;
}

// Characters other than digits and A-Z, '<' included, count 0; 'A' is 10. For "AB2": 10*7 + 11*3 +
// 2*1 = 105, giving '5'.
char CheckDigit(std::string_view field)
{
    static const int kWeights[3] = {7, 3, 1};
    int sum = 0;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'Z')
            value = c - 55;
        sum += value * kWeights[i % 3];
    }
    return static_cast<char>('0' + sum % 10);
}

std::vector<std::string> SpecimenMrz(DocFormat format)
{
    switch (format) {
    case DocFormat::TD1:
        return {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    case DocFormat::TD2:
        return {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"};
    case DocFormat::TD3:
        return {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
    case DocFormat::MRVA:
        return {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"};
    case DocFormat::MRVB:
        return {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109<<<<<<<<"};
    case DocFormat::OneLine30: {
        const std::string body = "D1D231458907<<UTO<<<<<<<<<<<<";
        // The body is 29 characters, so the check digit covers all of it and the line is 30.
        return {body.substr(0, 29) + CheckDigit(body.substr(0, 29))};
    }
    case DocFormat::TwoLine34: {
        const std::string second = "D231458907UTO7408122F1204159<<<<";
        // The second line is 32 characters; its check digit covers only the four '<' at positions
        // 28 to 31, and a final '<' makes 34.
        return {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<", second + CheckDigit(second.substr(28, 4)) + "<"};
    }
    case DocFormat::NineThirty:
        return {"D23145890", "I<UTOD23145890<<<<<740812<<<<<", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    }
    return {};
}

std::vector<std::string> RandomMrz(DocFormat format, Rng& rng)
{
    // Drawn before the switch in a fixed order, so every format uses these first draws the same
    // way.
    const std::string state = letters(rng, 3);
    const std::string nationality = rng.Chance(0.5) ? state : letters(rng, 3);
    const std::string number = documentNumber(rng);
    const std::string birth = date(rng);
    const std::string expiry = date(rng);
    switch (format) {
    case DocFormat::TD1: {
        // Code (2) + state (3) + number with check (10) + optional (15) = 30.
        const std::string one = code(rng, rng.Chance(0.5) ? "I" : "A") + state + withCheck(number) + optional(rng, 15);
        std::string two = withCheck(birth) + sex(rng) + withCheck(expiry) + nationality + optional(rng, 11);
        // The composite covers line one from position 5 (25 characters), birth with check (0-6),
        // expiry with check (8-14) and the optional data (18-28), skipping sex and nationality;
        // line two grows from 29 to 30.
        two += CheckDigit(one.substr(5, 25) + two.substr(0, 7) + two.substr(8, 7) + two.substr(18, 11));
        return {one, two, names(rng, 30)};
    }
    case DocFormat::TD2:
    case DocFormat::TD3: {
        const bool td3 = format == DocFormat::TD3;
        const int length = td3 ? 44 : 36;
        const std::string one = code(rng, td3 ? "P" : "I") + state + names(rng, length - 5);
        // Number with check (10) + nationality (3) + birth with check (7) + sex (1) + expiry with
        // check (7) = 28.
        std::string two = withCheck(number) + nationality + withCheck(birth) + sex(rng) + withCheck(expiry);
        if (td3) {
            const std::string personal = optional(rng, 14);
            // The personal number's check is '<' when the field is all filler; 28 + 14 + 1 = 43
            // before the composite.
            two += personal + (personal == std::string(14, '<') ? '<' : CheckDigit(personal));
        } else {
            two += optional(rng, 7);
        }
        // Positions 10-12 (nationality) and 20 (sex) are left out of the composite; TD2 reaches 36
        // and TD3 44 with it.
        two += CheckDigit(two.substr(0, 10) + two.substr(13, 7) + two.substr(21));
        return {one, two};
    }
    case DocFormat::MRVA:
    case DocFormat::MRVB: {
        const int length = format == DocFormat::MRVA ? 44 : 36;
        const std::string one = code(rng, "V") + state + names(rng, length - 5);
        // Visa zones carry no composite digit: 28 plus the optional data gives exactly `length`.
        const std::string two = withCheck(number) + nationality + withCheck(birth) + sex(rng) + withCheck(expiry) +
                                optional(rng, length - 28);
        return {one, two};
    }
    case DocFormat::OneLine30: {
        // A 'C' first is the one-line card whose fields carry their own
        // check digits, a layout of its own: this layout's code never
        // begins with it.
        const char first = "ABDEFGHIJKLMNOPQRSTUVWXYZ"[rng.Int(0, 24)];
        // 1 + 1 + 12 + 3 + 12 = 29 characters, with the check digit over all of them making 30.
        const std::string body =
            first + letters(rng, 1) + alnum(rng, 12) + state + pad(alnum(rng, static_cast<int>(rng.Int(0, 12))), 12);
        return {body + CheckDigit(body)};
    }
    case DocFormat::TwoLine34: {
        const std::string one = code(rng, "I") + state + names(rng, 29);
        std::string two = withCheck(number) + nationality + withCheck(birth) + sex(rng) + withCheck(expiry);
        const std::string extra = optional(rng, 4);
        // 28 + 4 + 1 + 1 = 34; this check digit covers only the four optional characters.
        two += extra + CheckDigit(extra) + "<";
        return {one, two};
    }
    case DocFormat::NineThirty: {
        const std::string first = alnum(rng, 9);
        // 2 + 3 + 9 + 5 + 6 + 5 = 30, with no check digits on this line.
        const std::string two = code(rng, "I") + state + number + "<<<<<" + birth + "<<<<<";
        return {first, two, names(rng, 30)};
    }
    }
    // Reached only for a value outside the enumerators; the caller gets no lines.
    return {};
}

} // namespace mrzrender
