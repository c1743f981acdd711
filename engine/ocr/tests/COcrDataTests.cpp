/*
 * Checks that a new COcrData starts with every field empty. It also checks that Clear empties
 * every field except Sex, while the document number and both dates keep their values.
 */
#include "COcrData.h"

#include <gtest/gtest.h>

TEST(COcrData, clear_empties_the_fields_but_the_sex_and_keeps_the_mrz_information)
{
    COcrData data;
    for (int f = 0; f < COcrData::FieldCount; ++f)
        EXPECT_TRUE(data.m_Fields[f].empty());
    data.m_DocumentNumber = u"L898902C36";
    data.m_DateOfBirth = u"7408122";
    data.m_DateOfExpiry = u"1204159";
    for (int f = 0; f < COcrData::FieldCount; ++f)
        data.m_Fields[f] = u"X";

    data.Clear();
    for (int f = 0; f < COcrData::FieldCount; ++f)
        EXPECT_EQ(data.m_Fields[f].empty(), f != COcrData::Sex) << f;
    EXPECT_EQ(data.m_DocumentNumber, u"L898902C36");
    EXPECT_EQ(data.m_DateOfBirth, u"7408122");
    EXPECT_EQ(data.m_DateOfExpiry, u"1204159");
}
