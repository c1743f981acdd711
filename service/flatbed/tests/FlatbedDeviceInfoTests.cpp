// The attach report of the bridge, as the device-information store keeps it.
#include "FlatbedDeviceInfo.h"

#include <gtest/gtest.h>

#include <string>

TEST(FlatbedDeviceInfo, the_engine_report_is_normalised_for_the_store)
{
    FlatbedDeviceInfo info;
    info.Parse("Camera 0102; FPGA 0304\r\nSN-4711\r\n0\r\n1\r\n5");
    EXPECT_EQ(info.firmware, "Camera 0102; FPGA 0304");
    EXPECT_EQ(info.serialNo, "SN-4711");
    EXPECT_EQ(info.barcodeStatus, 0);
    EXPECT_EQ(info.rfidStatus, 1);
    EXPECT_EQ(info.hardwareType, 5);
    EXPECT_EQ(info.StoredFirmware(), "0102-0304");
    EXPECT_EQ(info.StoredSerialNo(), "SN4711");
    EXPECT_EQ(info.Modes(), "OCR/GLR/RFD");
    EXPECT_EQ(info.Family(), "MFD");
}

TEST(FlatbedDeviceInfo, modes_and_family_follow_the_barcode_and_rfid_status)
{
    const struct {
        const char* body;
        const char* modes;
        const char* family;
    } cases[] = {
        {"F\r\nS\r\n0\r\n1\r\n5", "OCR/GLR/RFD", "MFD"},
        {"F\r\nS\r\n1\r\n0\r\n5", "OCR", "SFD"},
        {"F\r\nS\r\n0\r\n0\r\n5", "OCR/GLR", "MFD"},
        {"F\r\nS\r\n-1\r\n1\r\n5", "OCR/RFD", "MFD"},
        {"F\r\nS\r\n 0x\r\n2\r\n5", "OCR/GLR", "MFD"}, // digits as far as they go
        {"F\r\nS\r\nabc\r\n1\r\n5", "OCR/GLR/RFD", "MFD"}, // no digits read as 0
    };
    for (const auto& c : cases) {
        FlatbedDeviceInfo info;
        info.Parse(c.body);
        EXPECT_EQ(info.Modes(), c.modes) << c.body;
        EXPECT_EQ(info.Family(), c.family) << c.body;
    }
}

TEST(FlatbedDeviceInfo, texts_are_cleaned_at_both_ends_and_numbers_are_bounded)
{
    const struct {
        const char* firmware;
        const char* stored;
    } cases[] = {
        {"Camera 0102; FPGA 0304", "0102-0304"},
        {"camera 7;fpga 8;", "7-8"},
        {"-;v1.2 beta;-", "V1.2BETA"},
        {"", ""},
    };
    for (const auto& c : cases) {
        FlatbedDeviceInfo info;
        info.Parse(std::string(c.firmware) + "\r\n-12-34-\r\n0\r\n0\r\n99999999999999");
        EXPECT_EQ(info.StoredFirmware(), c.stored) << c.firmware;
        EXPECT_EQ(info.StoredSerialNo(), "1234");
        EXPECT_EQ(info.hardwareType, 2147483647);
    }
}

TEST(FlatbedDeviceInfo, fields_the_report_lacks_keep_their_last_values)
{
    FlatbedDeviceInfo info;
    EXPECT_EQ(info.hardwareType, -1);
    info.Parse("A\r\nB\r\n0\r\n1\r\n5");
    info.Parse("C\r\nD\r\n1\r\n0");
    EXPECT_EQ(info.firmware, "C");
    EXPECT_EQ(info.barcodeStatus, 1);
    EXPECT_EQ(info.rfidStatus, 0);
    EXPECT_EQ(info.hardwareType, 5);
}
