#include "MrzCheckDigits.h"
#include "MrzTestRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

TEST(MrzCheckDigits, check_value_of_texts)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"L898902C3", 6},
        {"740812", 2},
        {"120415", 9},
        {"ZE184226B<<<<<", 1},
        {"<<<<<<<<<", 0},
        {"", 0},
        {"AZ09<", (10 * 7 + 35 * 3 + 0 * 1 + 9 * 7 + 0 * 3) % 10},
        // No check value over a rejected character or anything else below '0'.
        {"**<<<<<<<", -1},
        {"12*45", -1},
        {"12 45", -1},
        {"+", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mrzCheckValue(mrzWeights(), c.text, static_cast<int>(strlen(c.text))), c.value)
            << c.text;
}

TEST(MrzCheckDigits, check_character_passes)
{
    EXPECT_TRUE(mrzCheckCharPasses(0, '<'));
    EXPECT_TRUE(mrzCheckCharPasses(0, '0'));
    EXPECT_TRUE(mrzCheckCharPasses(6, '6'));
    EXPECT_FALSE(mrzCheckCharPasses(6, '<'));
    EXPECT_FALSE(mrzCheckCharPasses(6, '7'));
    EXPECT_FALSE(mrzCheckCharPasses(-1, '0'));
    EXPECT_FALSE(mrzCheckCharPasses(-1, '<'));
    EXPECT_FALSE(mrzCheckCharPasses(4, '*'));
}

namespace {

MrzRows rowsOf(const MrzTestRows& t)
{
    MrzRows rows{};
    for (int i = 0; i < t.count; ++i) {
        rows.row[i] = t.rows[i];
        rows.length[i] = static_cast<int>(strnlen(t.rows[i], kMrzRowBytes));
    }
    return rows;
}

MrzFieldDescriptor descriptor(int line, int start, int length, int check)
{
    MrzFieldDescriptor d{};
    d.line = line;
    d.fieldType = MrzDocumentNumber;
    d.start = start;
    d.length = length;
    d.checkPosition = check;
    return d;
}

} // namespace

TEST(MrzCheckDigits, field_text_and_check_character_go_to_the_buffer)
{
    const MrzTestRows t({"L898902C36UTO"});
    const MrzRows rows = rowsOf(t);

    MrzFieldDescriptor checked = descriptor(0, 0, 9, 9);
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, checked), 1);
    EXPECT_EQ(std::string(checked.text), "L898902C36");

    MrzFieldDescriptor unchecked = descriptor(0, 10, 3, kMrzNoCheck);
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, unchecked), 1);
    EXPECT_EQ(std::string(unchecked.text, 4), std::string("UTO\xFF", 4));

    MrzFieldDescriptor wrong = descriptor(0, 0, 9, 10); // check character 'U'
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, wrong), 0);
    EXPECT_EQ(wrong.checkResult, 0);
}

TEST(MrzCheckDigits, field_outside_the_rows_or_its_buffer_fails_without_overrun)
{
    MrzTestRows t;
    std::memset(t.rows[0], '1', kMrzRowBytes); // a full row without terminator
    t.count = 1;
    const MrzRows rows = rowsOf(t);
    ASSERT_EQ(rows.length[0], 80);

    MrzFieldDescriptor tooLong = descriptor(0, 0, 80, kMrzNoCheck);
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, tooLong), 0);
    MrzFieldDescriptor negative = descriptor(0, -3, 5, kMrzNoCheck);
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, negative), 0);
    // Beyond the row and on a line that is not there, characters read as 0,
    // which no check accepts.
    MrzFieldDescriptor beyond = descriptor(0, 75, 10, 79);
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, beyond), 0);
    MrzFieldDescriptor missingLine = descriptor(2, 0, 5, 5);
    EXPECT_EQ(checkMrzField(mrzWeights(), rows, 1, missingLine), 0);
}

TEST(MrzCheckDigits, verdict_is_the_composite_when_there_is_one_else_every_field)
{
    // The check digit of "123456789" is 7.
    const MrzTestRows t({"12345678900"});
    const MrzRows rows = rowsOf(t);
    auto format = std::make_unique<MrzFormatRecord>();
    format->id = 7;
    format->fieldCount = 1;
    format->fields[0] = descriptor(0, 0, 9, 9); // check '0': wrong

    EXPECT_FALSE(verifyMrzFormat(mrzWeights(), rows, 1, *format));
    EXPECT_EQ(format->composite.checkResult, 0);

    // A composite over the first nine characters whose check (position 10) holds.
    const char check = icaoCheckDigit("123456789");
    MrzTestRows withCheck({std::string("1234567890") + check});
    format->compositeSegmentCount = 2;
    format->compositeSegments[0] = {0, 0, 0, 9, -1};
    format->compositeSegments[1] = {0, 0, 10, 1, 10};
    EXPECT_TRUE(verifyMrzFormat(mrzWeights(), rowsOf(withCheck), 1, *format));
    EXPECT_EQ(format->fields[0].checkResult, 0);
    EXPECT_EQ(format->composite.checkResult, 1);
    EXPECT_EQ(format->composite.length, 9);
    EXPECT_EQ(std::string(format->composite.text), "123456789");
    EXPECT_EQ(format->compositeCheckChar, check);

    // A letter in the field's check position is no digit at all: the
    // composite no longer carries it.
    EXPECT_FALSE(verifyMrzFormat(mrzWeights(), rowsOf(MrzTestRows({std::string("123456789X") + check})), 1,
                                 *format));
    EXPECT_EQ(format->fields[0].checkResult, 0);
    EXPECT_EQ(format->composite.checkResult, 1);

    format->id = -1;
    EXPECT_FALSE(verifyMrzFormat(mrzWeights(), rowsOf(withCheck), 1, *format));
}

TEST(MrzCheckDigits, a_character_no_zone_holds_fails_the_zone_where_no_field_covers_it)
{
    // A field over the first nine characters with its check at 9; the rest
    // of the row belongs to no field. The classifier also knows '(', ')' and
    // 'Ñ', which no zone holds; '>' (left in a last row) and '*' (a refused
    // character) are the post-processing's own and stay as they were.
    const std::string number = std::string("123456789") + icaoCheckDigit("123456789");
    struct Case {
        char tail;
        bool verified;
    } cases[] = {{'<', true}, {'A', true}, {'7', true}, {'>', true}, {'*', true},
                 {'(', false}, {')', false}, {static_cast<char>(0xD1), false}, {'@', false}, {' ', false}};
    for (const Case& c : cases) {
        auto format = std::make_unique<MrzFormatRecord>();
        format->id = 3;
        format->fieldCount = 1;
        format->fields[0] = descriptor(0, 0, 9, 9);
        const MrzTestRows t({number + "<<<" + c.tail + "<"});
        EXPECT_EQ(verifyMrzFormat(mrzWeights(), rowsOf(t), 1, *format), c.verified) << "'" << c.tail << "'";
        EXPECT_EQ(format->composite.checkResult, c.verified ? 1 : 0) << "'" << c.tail << "'";
    }
}

TEST(MrzCheckDigits, composite_longer_than_its_buffer_fails)
{
    MrzTestRows t({std::string(30, '<'), std::string(30, '<'), std::string(30, '<')});
    auto format = std::make_unique<MrzFormatRecord>();
    format->id = 1;
    format->compositeSegmentCount = 4;
    for (int i = 0; i < 3; ++i)
        format->compositeSegments[i] = {i, 0, 0, 30, -1};
    format->compositeSegments[3] = {2, 0, 29, 1, 29};
    EXPECT_FALSE(verifyMrzFormat(mrzWeights(), rowsOf(t), 3, *format));
    EXPECT_EQ(format->composite.checkResult, 0);
    EXPECT_LE(format->composite.length, kMrzRowBytes);
}
