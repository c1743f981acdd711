/*
 * Tests the zone generator and the random source: check digits, the line shape of every format,
 * validation by the engine's own checker with and without its extra layouts, and that a seed
 * reproduces its zones.
 */
#include "MrzContent.h"

#include "CMrzExtraFormats.h"
#include "MrzFormats.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mrzrender;

namespace {

// Copies up to three lines into zero-filled rows of the engine's fixed width, cutting longer
// lines, and passes the zone's line count.
bool validateWithEngine(const std::vector<std::string>& zone)
{
    char rows[3][kMrzRowBytes] = {};
    for (size_t i = 0; i < zone.size() && i < 3; ++i)
        std::memcpy(rows[i], zone[i].data(), std::min<size_t>(zone[i].size(), kMrzRowBytes));
    return validateMrzLines(rows, static_cast<int>(zone.size()));
}

// The ASSERT ends the check before zone[l] is indexed when the line count is wrong.
void expectShape(DocFormat format, const std::vector<std::string>& zone)
{
    const FormatLayout& layout = Layout(format);
    ASSERT_EQ(static_cast<int>(zone.size()), layout.lines) << layout.name;
    for (int l = 0; l < layout.lines; ++l) {
        EXPECT_EQ(static_cast<int>(zone[l].size()), layout.chars[l]) << layout.name << " line " << l;
        for (char c : zone[l])
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<') << layout.name << ": " << zone[l];
    }
}

} // namespace

TEST(MrzContent, check_digits_of_the_passport_specimen)
{
    EXPECT_EQ(CheckDigit("L898902C3"), '6');
    EXPECT_EQ(CheckDigit("740812"), '2');
    EXPECT_EQ(CheckDigit("120415"), '9');
    EXPECT_EQ(CheckDigit("ZE184226B<<<<<"), '1');
    // The last call joins the earlier strings with their check digits, so its digit depends on all
    // of them.
    EXPECT_EQ(CheckDigit("L898902C36" "7408122" "120415" "9ZE184226B<<<<<1"), '0');
}

TEST(MrzContent, specimens_and_random_zones_have_the_format_shape)
{
    Rng rng(7);
    for (DocFormat format : AllFormats()) {
        expectShape(format, SpecimenMrz(format));
        for (int i = 0; i < 20; ++i)
            expectShape(format, RandomMrz(format, rng));
    }
}

TEST(MrzContent, the_engine_validates_random_zones_of_the_checked_formats)
{
    Rng rng(11);
    for (DocFormat format : {DocFormat::TD1, DocFormat::TD2, DocFormat::TD3, DocFormat::MRVA, DocFormat::MRVB,
                             DocFormat::OneLine30}) {
        EXPECT_TRUE(validateWithEngine(SpecimenMrz(format))) << Layout(format).name;
        for (int i = 0; i < 20; ++i) {
            const std::vector<std::string> zone = RandomMrz(format, rng);
            EXPECT_TRUE(validateWithEngine(zone)) << Layout(format).name << ": " << zone[0] << " / " << zone.back();
        }
    }
}

TEST(MrzContent, random_one_line_zones_hold_under_the_formats_the_engine_adds)
{
    // The engine adds layouts of its own behind the built-in ones, among
    // them the one-line card whose code begins with 'C' and whose fields
    // carry their own check digits: a random zone of the plain one-line
    // layout must not be taken for it.
    CMrzExtraFormats extra;
    // The call returns 1 when the engine takes the extra table.
    ASSERT_EQ(setMrzFormatTable(&extra.Tables(), 0), 1);
    Rng rng(5);
    // Three hundred zones make it likely that a plain zone whose code begins with 'C' turns up.
    for (int i = 0; i < 300; ++i) {
        const std::vector<std::string> zone = RandomMrz(DocFormat::OneLine30, rng);
        EXPECT_TRUE(validateWithEngine(zone)) << zone[0];
    }
    // EXPECT failures do not return early, so this call is reached whenever the ASSERT above has
    // passed.
    setMrzFormatTable(nullptr, 0);
}

TEST(MrzContent, a_seed_gives_the_same_zones)
{
    Rng a(99), b(99), c(100);
    const auto first = RandomMrz(DocFormat::TD3, a);
    EXPECT_EQ(first, RandomMrz(DocFormat::TD3, b));
    // A different seed is expected to change at least one character of the zone.
    EXPECT_NE(first, RandomMrz(DocFormat::TD3, c));
}

TEST(MrzRng, whole_numbers_stay_in_range_and_cover_it)
{
    Rng rng(3);
    bool seen[10] = {};
    // A thousand draws over ten values give each value many chances to appear, so a missing one
    // points to a range fault.
    for (int i = 0; i < 1000; ++i) {
        const int64_t v = rng.Int(0, 9);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        seen[v] = true;
        const double u = rng.Unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_EQ(rng.Int(5, 5), 5);
    // A reversed range returns lo without drawing.
    EXPECT_EQ(rng.Int(5, 2), 5);
}
