/*
 * Tests how CNTService reads its settings from a machine registry held in a TempRoot. They cover
 * the defaults when nothing is stored, how values of each stored type and size turn into numbers
 * and strings, whole binary reads, refused sections, and that a new value shows up at the next
 * read. Each test builds its own root and writes values through platform::reg under the service's
 * Parameters key. It then compares what the service's getters return. The reads themselves create
 * the Parameters key and each section they look in, as the first test checks.
 */
#include "CNTService.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

using namespace platform::reg;
using platform::testing::TempRoot;

namespace {

// The Parameters key of the service named "Trevalo", the name MakeService passes; each setting's
// section is a subkey of it.
const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";

CNTService MakeService() { return CNTService("Trevalo", "Tarsel Serial Ports", 69, "desc"); }

// Creates or opens a section under Parameters with full access so a test can write values into it.
// A failed create is recorded by EXPECT_EQ, but the test goes on with an empty Key.
Key Section(const std::string& section)
{
    Key key;
    EXPECT_EQ(Key::Create(Hive::LocalMachine, std::string(kParameters) + "\\" + section, kKeyAllAccess, key),
              kSuccess);
    return key;
}

} // namespace

TEST(ServiceSettings, fresh_root_yields_every_default_and_creates_the_sections)
{
    TempRoot root;
    const CNTService service = MakeService();
    Key probe;
    // Shows that the root starts without the Parameters key, so the check at the end proves that
    // the reads created it.
    ASSERT_EQ(Key::Open(Hive::LocalMachine, kParameters, kKeyRead, probe), kFileNotFound);

    struct DwordCase {
        DwordSetting setting;
        uint32_t expected;
    } dwords[] = {
        {Settings::HostDataBits, 8},     {Settings::HostParity, 'N'},
        {Settings::AppendingLog, 1},     {Settings::ATBOCRAtStart, 0},
        {Settings::ATBOCR, 1},           {Settings::PassThru, 0},
        {Settings::FlatbedEnabled, 0},   {Settings::CheckNewDevicesIntervalTenthsSec, 0},
        {Settings::Manage0744, 0},       {Settings::ManageHHPHID, 1},
        {Settings::Format, 1},           {Settings::UseDLE, 0},
        {Settings::AuxPort, 0},          {Settings::Aurelan, 0},
        {Settings::QLUpgrade, 0},        {Settings::BGRCount, 0},
        {Settings::DocketryCount, 0},
    };
    for (const auto& c : dwords)
        EXPECT_EQ(service.GetParameter(c.setting), c.expected) << c.setting.section << "\\" << c.setting.name;

    struct StringCase {
        StringSetting setting;
        const char* expected;
    } strings[] = {
        {Settings::HostPortName, "COM6"}, {Settings::HostBaudRate, "9600"},
        {Settings::QLVersion, ""},        {Settings::QLPath, ""},
        {Settings::QLLoaderVersion, ""},  {Settings::QLLoaderPath, ""},
    };
    for (const auto& c : strings)
        EXPECT_EQ(service.GetParameter(c.setting), c.expected) << c.setting.name;

    // The vector starts non-empty to show that a failed binary read leaves it empty rather than
    // untouched.
    std::vector<uint8_t> rules {1, 2, 3};
    EXPECT_FALSE(service.GetParameterBinary(Settings::KindSection(3), Settings::ParseStringName, rules));
    EXPECT_TRUE(rules.empty());

    // The reads made the key and each section they looked in, and no value.
    for (const char* section : {"Host", "Settings", "BGR", "DOCKETRY", "Settings\\3"}) {
        Key key;
        EXPECT_EQ(Key::Open(Hive::LocalMachine, std::string(kParameters) + "\\" + section, kKeyRead, key), kSuccess)
            << section;
        KeyInfo info;
        ASSERT_EQ(key.QueryInfo(info), kSuccess);
        EXPECT_EQ(info.values, 0u) << section;
    }
}

TEST(ServiceSettings, values_are_read_as_stored_whatever_their_type)
{
    TempRoot root;
    const CNTService service = MakeService();
    Key host = Section("Host");
    host.SetDword("Parity", 0x45);
    host.SetDword("DataBits", 0x107);
    host.SetString("PortName", "COM3");
    const uint8_t two[] = {0x34, 0x12};
    host.SetValue("Short", kRegBinary, two, sizeof two);
    const uint8_t five[] = {1, 2, 3, 4, 5};
    host.SetValue("Long", kRegBinary, five, sizeof five);
    const uint8_t asText[] = {7, 0, 0, 0};
    host.SetValue("TextDword", kRegSz, asText, sizeof asText);

    // Parity is stored as 0x45, whose low byte is 'E'. DataBits is stored as 0x107, and only its
    // low byte 7 is compared.
    EXPECT_EQ(static_cast<char>(service.GetParameter(Settings::HostParity) & 0xFF), 'E');
    EXPECT_EQ(service.GetParameter(Settings::HostDataBits) & 0xFF, 7u);
    EXPECT_EQ(service.GetParameter(Settings::HostPortName), "COM3");
    // A 2-byte binary {0x34, 0x12} reads as 0x1234, low byte first. Five bytes do not fit a dword,
    // so the default 99 comes back. A string-typed value of 4 bytes {7,0,0,0} is still read as the
    // dword 7.
    EXPECT_EQ(service.GetParameterDword("Host", "Short", 99), 0x1234u);
    EXPECT_EQ(service.GetParameterDword("Host", "Long", 99), 99u);
    EXPECT_EQ(service.GetParameterDword("Host", "TextDword", 99), 7u);
}

TEST(ServiceSettings, strings_are_bounded_by_the_size_read)
{
    TempRoot root;
    const CNTService service = MakeService();
    Key settings = Section("Settings");
    // With no terminating zero, the read keeps all 5 bytes. With a zero inside, the string ends
    // there, so "AB" and not "AB\0C".
    const char noZero[] = {'C', 'O', 'M', '1', '2'};
    settings.SetValue("NoZero", kRegSz, noZero, sizeof noZero);
    const char early[] = {'A', 'B', 0, 'C', 0};
    settings.SetValue("Early", kRegSz, early, sizeof early);
    settings.SetValue("Empty", kRegSz, nullptr, 0);
    // Stored as the bytes 41 00 00 00, this dword reads back as the one-character string "A".
    settings.SetDword("Number", 0x41);

    EXPECT_EQ(service.GetParameterString("Settings", "NoZero", "d"), "COM12");
    EXPECT_EQ(service.GetParameterString("Settings", "Early", "d"), "AB");
    EXPECT_EQ(service.GetParameterString("Settings", "Empty", "d"), "");
    EXPECT_EQ(service.GetParameterString("Settings", "Number", "d"), "A"); // the type is not checked
    EXPECT_EQ(service.GetParameterString("Settings", "Missing", "d"), "d");
}

TEST(ServiceSettings, binary_parse_string_of_a_kind_is_read_whole)
{
    TempRoot root;
    const CNTService service = MakeService();
    // 1200 bytes, each (i*7) cut to 8 bits, so a short, shifted or partial read would not compare
    // equal.
    std::vector<uint8_t> program(4 * 300);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<uint8_t>(i * 7);
    Section(Settings::KindSection(4)).SetValue(Settings::ParseStringName, kRegBinary, program.data(),
                                               static_cast<uint32_t>(program.size()));
    std::vector<uint8_t> read;
    ASSERT_TRUE(service.GetParameterBinary(Settings::KindSection(4), Settings::ParseStringName, read));
    EXPECT_EQ(read, program);
    // KindSection joins "Settings" and the kind number with a backslash.
    EXPECT_EQ(Settings::KindSection(9), "Settings\\9");
}

TEST(ServiceSettings, a_refused_section_yields_defaults)
{
    TempRoot root;
    const CNTService service = MakeService();
    Section("Settings").SetDword("Format", 3);
    EXPECT_EQ(service.GetParameter(Settings::Format), 3u);
    // Once the section is refused, its reads give the defaults: Format comes back as its default
    // 1, not the stored 3.
    ASSERT_EQ(SetAccessDenied(Hive::LocalMachine, std::string(kParameters) + "\\Settings", true), kSuccess);
    EXPECT_EQ(service.GetParameter(Settings::Format), 1u);
    EXPECT_EQ(service.GetParameter(Settings::QLPath), "");
    std::vector<uint8_t> out;
    EXPECT_FALSE(service.GetParameterBinary("Settings", "Format", out));
}

TEST(ServiceSettings, changes_count_at_the_next_read)
{
    TempRoot root;
    const CNTService service = MakeService();
    // The first read returns the default. The write between the two reads is seen by the second,
    // so no value is kept from an earlier read.
    EXPECT_EQ(service.GetParameter(Settings::PassThru), 0u);
    Section("Settings").SetDword("PassThru", 1);
    EXPECT_EQ(service.GetParameter(Settings::PassThru), 1u);
}
