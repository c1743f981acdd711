/*
 * Tests the engine log against a temporary root: a closed log writes nothing, stamped and
 * continued lines, truncation, reopen and append, error texts, concurrent writers, and refusal of
 * a symbolic link at the log's path. The log file is shared by the whole process, so every test
 * opens it itself and the fixture closes it afterwards.
 */
#include "EngineLog.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using platform::testing::TempRoot;

namespace {

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test opens and closes the one log file itself.
struct EngineLog : ::testing::Test {
    TempRoot root;
    // Closing in the fixture's destructor means the next test always starts with no file open.
    ~EngineLog() override { CloseLogFile(); }
};

// Replaces each "\ndd/dd/dddd @ hh:mm:ss:mmm " with "\n<stamp> ".
std::string StripStamps(const std::string& text, size_t* count = nullptr)
{
    // A '0' in the shape matches any digit; every other character must match exactly.
    static const std::string shape = "\n00/00/0000 @ 00:00:00:000 ";
    std::string out;
    size_t found = 0;
    for (size_t i = 0; i < text.size();) {
        // Only a position with room for the whole shape can match.
        bool match = i + shape.size() <= text.size();
        for (size_t k = 0; match && k < shape.size(); ++k)
            match = shape[k] == '0' ? std::isdigit(static_cast<unsigned char>(text[i + k])) != 0
                                    : text[i + k] == shape[k];
        if (match) {
            out += "\n<stamp> ";
            i += shape.size();
            ++found;
        } else {
            out += text[i++];
        }
    }
    if (count)
        *count = found;
    return out;
}

} // namespace

TEST_F(EngineLog, closed_log_writes_nothing)
{
    ASSERT_FALSE(IsLogFileOpen());
    LogMessage(1, "rdStartRead Called");
    LogDebugMessage(0, "RD::VR::Document Removed");
    LogErrorText(2);
    LogHexDump("Rx", "RD", "ab", 2);
    // Writing to a closed log does not even create the file.
    EXPECT_FALSE(std::filesystem::exists(EngineLogPath()));
}

TEST_F(EngineLog, stamped_lines_and_continuations)
{
    EXPECT_EQ(EngineLogPath(), root.Dir() + "/log/DOCUVANE.LOG");
    OpenLogFile(EngineLogPath(), true);
    ASSERT_TRUE(IsLogFileOpen());
    LogMessage(1, "rdStartRead Called");
    LogMessage(0, " and more");
    LogHexDump("Rx", "CCamera", "\x01\xAB", 2);
    const std::string text = Content(EngineLogPath());
    const std::string bare = StripStamps(text);
    // The continuation joins the first line unstamped. The hex dump's header is stamped, and its
    // bytes follow in upper case, each with a trailing blank.
    EXPECT_EQ(bare, "\n<stamp> rdStartRead Called and more\n<stamp> CCamera<Rx>: 01 AB ");
    struct stat st {};
    ASSERT_EQ(stat(EngineLogPath().c_str(), &st), 0);
    // Creation leaves permissions of exactly 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(EngineLog, texts_are_cut_at_511_characters)
{
    OpenLogFile(EngineLogPath(), false);
    const std::string longText(700, 'x');
    LogMessage(0, "%s", longText.c_str());
    // 700 characters go in and 511 come out: the 512-byte buffer minus its terminator.
    EXPECT_EQ(Content(EngineLogPath()), std::string(511, 'x'));
}

TEST_F(EngineLog, reopen_only_moves_to_the_end_and_append_keeps_old_runs)
{
    OpenLogFile(EngineLogPath(), false);
    LogMessage(0, "first run");
    // A second open while already open only seeks to the end, so "first run" survives despite
    // append being false.
    OpenLogFile(EngineLogPath(), false); // open already: nothing is emptied
    LogMessage(0, "|same run");
    CloseLogFile();
    OpenLogFile(EngineLogPath(), true);
    LogMessage(0, "|second run");
    EXPECT_EQ(Content(EngineLogPath()), "first run|same run|second run");
    CloseLogFile();
    OpenLogFile(EngineLogPath(), false);
    // Opening a closed log without append empties it.
    EXPECT_EQ(Content(EngineLogPath()), "");
}

TEST_F(EngineLog, error_texts_name_the_system_error)
{
    OpenLogFile(EngineLogPath(), false);
    // Code 0 writes nothing at all, not even a stamp.
    LogErrorText(0);
    EXPECT_EQ(Content(EngineLogPath()), "");
    LogErrorText(2);
    // Code 2 is ENOENT, whose text on this platform's C library is "No such file or directory".
    EXPECT_NE(Content(EngineLogPath()).find("GetLastError reports No such file or directory"), std::string::npos);
}

TEST_F(EngineLog, threads_never_split_a_stamp_from_its_text)
{
    OpenLogFile(EngineLogPath(), false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                LogMessage(1, "thread %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    const std::string text = Content(EngineLogPath());
    size_t count = 0;
    const std::string bare = StripStamps(text, &count);
    // Four threads times 100 lines gives 400 stamps.
    EXPECT_EQ(count, 400u);
    // Every stamp is followed by its own text.
    size_t pos = 0;
    size_t lines = 0;
    // A stamp counts only when "thread" follows it directly; text from another thread between a
    // stamp and its own text would lower the count.
    while ((pos = bare.find("\n<stamp> thread ", pos)) != std::string::npos) {
        ++lines;
        // Stepping one past the match lets the search find the next newline.
        ++pos;
    }
    EXPECT_EQ(lines, 400u);
}

TEST_F(EngineLog, a_link_in_place_of_the_log_is_not_followed)
{
    std::filesystem::create_directories(root.Dir() + "/log");
    const std::string target = root.Dir() + "/precious";
    std::ofstream(target) << "keep me";
    // The log's path becomes a link to a file that must stay unchanged.
    std::filesystem::create_symlink(target, EngineLogPath());
    OpenLogFile(EngineLogPath(), false);
    // The open is refused, so the log stays closed and the message below is dropped.
    EXPECT_FALSE(IsLogFileOpen());
    LogMessage(1, "through the link?");
    EXPECT_EQ(Content(target), "keep me");
}
