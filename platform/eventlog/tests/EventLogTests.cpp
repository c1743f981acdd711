/*
 * Checks message formatting, the shape of each appended line, the refusal of bad servers, names
 * and handles, and that a symbolic link in the event log's place is not written through. Tests
 * that write run inside a TempRoot, so the log lands in a fresh root. TableScope installs kTable
 * for one test and removes it afterwards. Lines and Fields read the log back, split into lines and
 * tab-separated fields.
 */
#include "eventlog/EventLog.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace platform::evlog;
using platform::testing::TempRoot;

namespace {

const MessageEntry kTable[] = {
    {0x40000002, "\"%1\" was successfully installed.\r\n"},
    {0xC0000008, "Failed to open the service, ErrorCode:%1.\r\n"},
    {0x4000000A, "%1\r\n"},
    {0x10, "%2 before %1, 100%% and %3 kept\r\n"},
};

struct TableScope {
    TableScope() { SetMessageTable(kTable, std::size(kTable)); }
    // Clearing on exit keeps the table from carrying over into tests that expect none.
    ~TableScope() { SetMessageTable(nullptr, 0); }
};

std::vector<std::string> Lines()
{
    // A log that was never created reads as no lines.
    std::ifstream in(platform::EventLogPath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');)
        out.push_back(f);
    return out;
}

} // namespace

TEST(EventLog, message_texts_fill_insertion_strings)
{
    TableScope table;
    struct {
        uint32_t id;
        std::vector<std::string> strings;
        const char* expected;
    } cases[] = {
        {0x40000002, {"Tarsel Serial Ports"}, "\"Tarsel Serial Ports\" was successfully installed.\r\n"},
        {0xC0000008, {"1060"}, "Failed to open the service, ErrorCode:1060.\r\n"},
        {0x4000000A, {"6"}, "6\r\n"},
        {0x10, {"a", "b"}, "b before a, 100% and %3 kept\r\n"},
        {0x12345, {"x"}, ""},
    };
    // Each case prints its id in hex on failure; 0x12345 is absent from kTable and must give an
    // empty text.
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.id, c.strings), c.expected) << std::hex << c.id;
}

TEST(EventLog, report_appends_one_line_with_time_type_id_source_user_and_text)
{
    TempRoot root;
    TableScope table;
    const EventSourceHandle h = RegisterEventSource(nullptr, "Tarsel Serial Ports");
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(ReportEvent(h, kInformation, 0, 0x40000002, "alice", {"Tarsel Serial Ports"}, nullptr, 0));
    ASSERT_TRUE(ReportEvent(h, kError, 0, 0xC0000008, nullptr, {"1060"}, nullptr, 0));
    // Text with line breaks of its own stays on one line.
    ASSERT_TRUE(ReportEvent(h, kInformation, 0, 0x4000000A, "bob", {"two\nlines"}, nullptr, 0));
    // 0x77 is not in kTable, so its line carries the fallback text with the strings appended.
    ASSERT_TRUE(ReportEvent(h, kWarning, 0, 0x77, "bob", {"5", "x"}, nullptr, 0));
    EXPECT_TRUE(DeregisterEventSource(h));

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    const auto f0 = Fields(lines[0]);
    ASSERT_EQ(f0.size(), 6u);
    EXPECT_EQ(f0[0].size(), 19u); // YYYY-MM-DD HH:MM:SS
    EXPECT_EQ(f0[1], "Information");
    EXPECT_EQ(f0[2], "0x40000002");
    EXPECT_EQ(f0[3], "Tarsel Serial Ports");
    EXPECT_EQ(f0[4], "alice");
    // The message's closing CR LF is gone from the written field.
    EXPECT_EQ(f0[5], "\"Tarsel Serial Ports\" was successfully installed.");
    const auto f1 = Fields(lines[1]);
    ASSERT_EQ(f1.size(), 6u);
    EXPECT_EQ(f1[1], "Error");
    EXPECT_EQ(f1[2], "0xC0000008");
    // A null user is written as N/A.
    EXPECT_EQ(f1[4], "N/A");
    EXPECT_EQ(f1[5], "Failed to open the service, ErrorCode:1060.");
    EXPECT_EQ(Fields(lines[2]).at(5), "two lines");
    EXPECT_EQ(Fields(lines[3]).at(5),
              "The description for Event ID 0x00000077 from source Tarsel Serial Ports cannot be found. "
              "The following information was included with the event: 5 x");
}

TEST(EventLog, unusable_sources_and_handles_are_refused)
{
    TempRoot root;
    uint32_t error = 0;
    EXPECT_EQ(RegisterEventSource("OTHERPC", "Trevalo", &error), 0u);
    EXPECT_EQ(error, 1722u);
    EXPECT_EQ(RegisterEventSource(nullptr, "", &error), 0u);
    EXPECT_EQ(error, 87u);
    const EventSourceHandle h = RegisterEventSource(".", "Trevalo");
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(DeregisterEventSource(h));
    EXPECT_FALSE(DeregisterEventSource(h));
    // A deregistered handle is refused with 6 before anything is formatted or written.
    EXPECT_FALSE(ReportEvent(h, kError, 0, 1, nullptr, {}, nullptr, 0, &error));
    EXPECT_EQ(error, 6u);
    // No report succeeded, so the log has no lines.
    EXPECT_TRUE(Lines().empty());
}

TEST(EventLog, a_link_in_place_of_the_event_log_is_not_followed)
{
    TempRoot root;
    TableScope table;
    const std::string target = root.Dir() + "/precious";
    std::ofstream(target) << "keep me";
    // The link takes the event log's own name and points at a file that must stay untouched.
    ASSERT_EQ(symlink(target.c_str(), platform::EventLogPath().c_str()), 0);
    const EventSourceHandle h = RegisterEventSource(nullptr, "Tarsel Serial Ports");
    ASSERT_NE(h, 0u);
    // Its result is not checked: the test only asks that the target keeps its content.
    ReportEvent(h, kInformation, 0, 0x40000002, "alice", {"Tarsel Serial Ports"}, nullptr, 0);
    EXPECT_TRUE(DeregisterEventSource(h));
    std::ifstream in(target);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "keep me");
}
