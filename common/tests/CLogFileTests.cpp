/*
 * Tests the log file class: settings come from a registry key under a fresh temporary root,
 * stamped and unstamped lines go to numbered generation files, and files rotate at a size limit
 * and wrap after the last generation. Hex dumps are masked by level. Helpers store registry
 * values, raw bytes included, read files back, and replace time and build stamps with fixed tokens
 * so whole contents can be compared. The registry values have to be set before Setup, which reads
 * them. The process-wide front-end functions reach TheLogFile and are covered alongside the class.
 */
#include "CLogFile.h"
#include "Log.h"
#include "Root.h"
#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace reg = platform::reg;
using platform::testing::TempRoot;

namespace {

// Tests write under the same key path that the class reads from in Setup.
const std::string kKey = CLogFile::kServiceSettingsKey;
const char* const kTitle = "TREVALO (ATB)";
const char* const kBase = "TREVALO";

reg::Key Settings()
{
    // Create also opens a key that already exists. EXPECT is used because ASSERT cannot return
    // from a function that returns a value.
    reg::Key key;
    EXPECT_EQ(reg::Key::Create(reg::Hive::LocalMachine, kKey, reg::kKeyAllAccess, key), reg::kSuccess);
    return key;
}

void SetDwords(const std::map<std::string, uint32_t>& values)
{
    reg::Key key = Settings();
    for (const auto& [name, value] : values)
        ASSERT_EQ(key.SetDword(name, value), reg::kSuccess) << name;
}

// A string value stored as the given bytes (with or without a terminating zero).
void SetRaw(const std::string& name, const std::string& bytes, uint32_t type = reg::kRegSz)
{
    // Bytes are stored exactly as given, so a test decides whether a terminating zero is present
    // and can store a non-string type.
    reg::Key key = Settings();
    ASSERT_EQ(key.SetValue(name, type, bytes.data(), static_cast<uint32_t>(bytes.size())), reg::kSuccess);
}

std::optional<std::string> ReadFile(const std::string& path)
{
    // Returns nullopt when the file cannot be opened, so a missing file can be told apart from an
    // empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Content(const std::string& path)
{
    auto text = ReadFile(path);
    // A missing file fails the test, and an empty text is returned so the comparison still runs.
    EXPECT_TRUE(text.has_value()) << path;
    return text.value_or("");
}

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    // The error_code form makes a missing directory give an empty set instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Each search restarts one past the last match, so overlapping matches count: "**" occurs
    // three times in "****".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string GenerationName(unsigned g)
{
    // Generation 0 has no suffix; the others use two digits, so 5 gives TREVALO_05.LOG.
    if (g == 0)
        return "TREVALO.LOG";
    char name[32];
    snprintf(name, sizeof name, "TREVALO_%02u.LOG", g);
    return name;
}

// The numbers following each "<tag>" in a text, in file order.
std::vector<int> Numbers(const std::string& text, const std::string& tag)
{
    std::vector<int> out;
    // A tag followed by no digit adds nothing: "line-007 line-x" gives {7}.
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        size_t end = at + tag.size();
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at + tag.size())
            out.push_back(std::stoi(text.substr(at + tag.size(), end - at - tag.size())));
    }
    return out;
}

// True when `text` at `at` has the shape: '9' a digit, '_' a digit or a
// blank, 'A' an upper-case and 'a' a lower-case letter, anything else itself.
bool HasShape(const std::string& text, size_t at, const std::string& shape)
{
    // A shape running past the end of the text never matches.
    if (at + shape.size() > text.size())
        return false;
    for (size_t k = 0; k < shape.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[at + k]);
        // '_' also accepts a blank because the day in the build stamp is padded with a blank: "Jan
        // 4" as well as "Jan 14".
        const bool ok = shape[k] == '9'   ? std::isdigit(c) != 0
                        : shape[k] == '_' ? (std::isdigit(c) != 0 || c == ' ')
                        : shape[k] == 'A' ? std::isupper(c) != 0
                        : shape[k] == 'a' ? std::islower(c) != 0
                                          : c == static_cast<unsigned char>(shape[k]);
        if (!ok)
            return false;
    }
    return true;
}

// The text with every line stamp "12/03/2015 @ 14:05:09:042: " replaced by
// "<T> " and the build stamp "Jan 14 2015 @ 09:31:53" by "<BUILD>".
std::string Unstamp(const std::string& text)
{
    const std::string stamp = "99/99/9999 @ 99:99:99:999: ";
    const std::string build = "Aaa _9 9999 @ 99:99:99";
    std::string out;
    // The line stamp is tried first at each position, and text that matches neither shape is
    // copied one character at a time.
    for (size_t i = 0; i < text.size();) {
        if (HasShape(text, i, stamp)) {
            out += "<T> ";
            i += stamp.size();
        } else if (HasShape(text, i, build)) {
            out += "<BUILD>";
            i += build.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// "ABC" then CR and LF; in dumps the two control bytes appear as '.' in the text column.
const std::vector<uint8_t> kCrLfData = {0x41, 0x42, 0x43, 0x0D, 0x0A};

} // namespace

TEST(CLogFile, disabled_log_creates_no_file_and_every_write_returns_zero)
{
    struct Case {
        const char* name;
        bool makeKey;
    };
    // A disabled log and a missing key must both leave every writer, the class's and the
    // process-wide front ends, returning 0, with no file in the log directory or the root.
    for (const Case& c : {Case{"Log Enabled 0", true}, Case{"no settings key", false}}) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        if (c.makeKey)
            SetDwords({{"Log Enabled", 0}, {"Log Level", 255}});

        CLogFile log;
        log.Setup(kKey, kTitle, kBase, 1);
        EXPECT_EQ(log.WriteStamped(1, "a line"), 0);
        EXPECT_EQ(log.WriteStamped(255, "CTrevalo::Start - <<<STARTED>>>"), 0);
        EXPECT_EQ(log.Write(255, "<<<LOG ENDS>>>\n"), 0);
        EXPECT_EQ(log.WriteTrace(255, "Rx", "ATBOCRHidManager", kCrLfData.data(), kCrLfData.size()), 0);

        TheLogFile().Setup(kKey, kTitle, kBase, 1);
        EXPECT_EQ(LogPrint(255, "marker"), 0);
        EXPECT_EQ(LogPrintDefault("line"), 0);
        EXPECT_EQ(LogPrintContinue(255, "more"), 0);
        EXPECT_EQ(LogTraceData(255, "Rx", "Src", kCrLfData.data(), kCrLfData.size()), 0);

        EXPECT_TRUE(FilesIn(platform::LogDirectory()).empty());
        EXPECT_TRUE(FilesIn(root.Dir() + "/").count("TREVALO.LOG") == 0);
    }
}

TEST(CLogFile, zero_level_size_and_generations_behave_as_the_defaults)
{
    TempRoot root;
    // Zero means default for each value: level mask 1, size 15000000, 20 generations.
    SetDwords({{"Log Enabled", 1}, {"Log Level", 0}, {"Log Max Size", 0}, {"Log Max Generations", 0}});

    CLogFile log;
    log.Setup(kKey, kTitle, kBase, 0);
    EXPECT_EQ(log.GetLevelMask(), 1);
    EXPECT_EQ(log.GetMaxSize(), 15000000u);
    EXPECT_EQ(log.GetMaxGenerations(), 20);
    EXPECT_EQ(log.GetKeyPath(), kKey);
    EXPECT_EQ(log.GetTitle(), kTitle);

    EXPECT_GT(log.WriteStamped(1, "level one"), 0);
    // A level is written when it shares a bit with the mask. With mask 1, level 2 (2 & 1 = 0) is
    // dropped, and level 3 (3 & 1 = 1) is kept.
    EXPECT_EQ(log.WriteStamped(2, "level two"), 0);
    EXPECT_GT(log.WriteStamped(3, "level three"), 0);
    const std::string text = Content(platform::LogDirectory() + "TREVALO.LOG");
    EXPECT_NE(text.find("level one"), std::string::npos);
    EXPECT_EQ(text.find("level two"), std::string::npos);
    EXPECT_NE(text.find("level three"), std::string::npos);
}

TEST(CLogFile, level_mask_selects_lines_and_masks_host_dumps)
{
    struct Case {
        uint32_t mask;
        bool one, two, three;
        bool hostDumpMasked;
    };
    // With mask 1, the level-3 trace is written but its dump is masked, since the mask lacks bit
    // 2. A mask holding 2 shows the bytes. Level 255 shares a bit with every mask here.
    const Case cases[] = {
        {1, true, false, true, true},
        {2, false, true, true, false},
        {3, true, true, true, false},
    };
    const std::vector<uint8_t> secret = {'S', 'E', 'C', 'R', 'E', 'T'};
    for (const Case& c : cases) {
        SCOPED_TRACE("Log Level " + std::to_string(c.mask));
        TempRoot root;
        SetDwords({{"Log Enabled", 1}, {"Log Level", c.mask}});
        CLogFile log;
        log.Setup(kKey, kTitle, kBase, 1);

        EXPECT_EQ(log.WriteStamped(1, "line at one") > 0, c.one);
        EXPECT_EQ(log.WriteTrace(2, "Rx", "ATBOCRHidManager", secret.data(), secret.size()) > 0, c.two);
        EXPECT_EQ(log.WriteTrace(3, "Tx", "HostOutput", secret.data(), secret.size()) > 0, c.three);
        EXPECT_GT(log.WriteStamped(255, "line at max"), 0);

        const std::string text = Content(platform::LogDirectory() + "TREVALO.LOG");
        EXPECT_EQ(text.find("line at one") != std::string::npos, c.one);
        EXPECT_EQ(text.find("ATBOCRHidManager<Rx>: \n53 45 43 52  45 54 ") != std::string::npos, c.two);
        EXPECT_NE(text.find("line at max"), std::string::npos);
        const auto host = text.find("HostOutput<Tx>: \n");
        ASSERT_NE(host, std::string::npos);
        // 17 is the length of "HostOutput<Tx>: \n", so the dump starts right after it.
        const std::string dump = text.substr(host + 17);
        if (c.hostDumpMasked) {
            // A masked dump begins with one of two three-character markers, and neither the bytes
            // nor their text may appear.
            EXPECT_TRUE(dump.rfind("JX ** ", 0) == 0 || dump.rfind("KV ** ", 0) == 0) << dump;
            EXPECT_EQ(dump.find("SECRET"), std::string::npos);
            EXPECT_EQ(dump.find("53 45"), std::string::npos);
        } else {
            EXPECT_EQ(dump.rfind("53 45 43 52  45 54 ", 0), 0u) << dump;
            EXPECT_NE(dump.find("\tSECRET\n"), std::string::npos);
        }
    }
}

TEST(CLogFile, first_file_follows_log_generation)
{
    struct Case {
        uint32_t generation;
        uint32_t generations;
        const char* file;
    };
    // The first file is the stored generation when below Max Generations, otherwise generation 0.
    // Only the low byte is used, so 0x105 acts as 5.
    const Case cases[] = {
        {0, 20, "TREVALO.LOG"},
        {5, 20, "TREVALO_05.LOG"},
        {19, 20, "TREVALO_19.LOG"},
        {20, 20, "TREVALO.LOG"},
        {25, 20, "TREVALO.LOG"},
        {0x105, 20, "TREVALO_05.LOG"}, // only the low byte counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.generation) + " of " + std::to_string(c.generations));
        TempRoot root;
        SetDwords({{"Log Enabled", 1},
                   {"Log Generation", c.generation},
                   {"Log Max Generations", c.generations}});
        CLogFile log;
        log.Setup(kKey, kTitle, kBase, 1);
        EXPECT_EQ(FilesIn(platform::LogDirectory()), std::set<std::string>{c.file});
    }
}

TEST(CLogFile, appended_generation_five_then_rotation_truncates_generation_six)
{
    TempRoot root;
    const std::string dir = platform::LogDirectory();
    // Generation 5 already has content and is reused; generation 6 holds stale content that
    // rotation has to discard.
    std::ofstream(dir + "TREVALO_05.LOG") << "earlier run\n";
    std::ofstream(dir + "TREVALO_06.LOG") << "stale content\n";
    SetDwords({{"Log Enabled", 1}, {"Log Generation", 5}, {"Log Max Size", 600}});

    CLogFile log;
    log.Setup(kKey, kTitle, kBase, 1);
    const std::string five = Content(dir + "TREVALO_05.LOG");
    // Opening a generation at startup appends to it, so the earlier run stays at the front and one
    // start marker is added.
    EXPECT_EQ(five.rfind("earlier run\n", 0), 0u);
    EXPECT_EQ(Count(five, "<<<LOG STARTS>>>"), 1u);

    // Filler lines go until rotation has written the header into generation 6, with twelve lines
    // as the upper bound.
    for (int i = 0; i < 12 && Content(dir + "TREVALO_06.LOG").find("<<<LOG STARTS>>>") == std::string::npos; ++i)
        log.WriteStamped(1, "filler line %02d ..........................................", i);
    const std::string six = Content(dir + "TREVALO_06.LOG");
    EXPECT_EQ(six.find("stale content"), std::string::npos);
    // A file opened by rotation is truncated and starts with the three line breaks of the header.
    EXPECT_EQ(six.rfind("\n\n\n", 0), 0u);
    EXPECT_EQ(Count(six, "<<<LOG STARTS>>>"), 1u);
    // No wrap happened, so generation 0 must not have been created.
    EXPECT_FALSE(fs::exists(dir + "TREVALO.LOG"));
}

TEST(CLogFile, log_directory_is_a_plain_prefix)
{
    struct Case {
        const char* name;
        std::string directory; // below the root; "-" for no value
        bool withZero;
        std::string file;      // below the root
    };
    // The directory value is put straight in front of the file name: "/logs" gives
    // "/logsTREVALO.LOG". A missing or empty value, or one stored without its terminating zero,
    // falls back to /log/ under the root.
    const Case cases[] = {
        {"no value", "-", true, "/log/TREVALO.LOG"},
        {"empty", "", true, "/log/TREVALO.LOG"},
        {"trailing slash", "/logs/", true, "/logs/TREVALO.LOG"},
        {"no trailing slash", "/logs", true, "/logsTREVALO.LOG"},
        {"stored without its zero is not taken", "/logs/", false, "/log/TREVALO.LOG"},
        {".LOG inside the directory", "/a.LOG.d/", true, "/a.LOG.d/TREVALO.LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        fs::create_directories(root.Dir() + "/logs");
        fs::create_directories(root.Dir() + "/a.LOG.d");
        SetDwords({{"Log Enabled", 1}});
        if (c.directory != "-") {
            // An empty value stays empty instead of becoming the root path, so the empty case
            // really stores an empty string.
            std::string value = c.directory.empty() ? "" : root.Dir() + c.directory;
            if (c.withZero)
                value.push_back('\0');
            SetRaw("Log Directory", value);
        }
        CLogFile log;
        log.Setup(kKey, kTitle, kBase, 1);
        EXPECT_GT(log.WriteStamped(1, "where am I"), 0);
        EXPECT_NE(Content(root.Dir() + c.file).find("where am I"), std::string::npos);
    }
}

TEST(CLogFile, set_file_name_takes_off_only_the_trailing_extension)
{
    struct Case {
        std::string name; // below the root
        std::string file; // below the root
    };
    // Blanks and tabs around the name are trimmed. A name ending in an extension is used as given,
    // a name without one gets ".log", and ".LOG" inside a directory name is not taken as an
    // extension. Each case must create exactly one file.
    const Case cases[] = {
        {"/a.LOG.d/TREVALO.LOG", "/a.LOG.d/TREVALO.LOG"},
        {"/a.LOG.d/X.LOG.LOG", "/a.LOG.d/X.LOG.LOG"},
        {"/a.LOG.d/TREVALO", "/a.LOG.d/TREVALO.log"},
        {"/a.LOG.d/bridge.txt", "/a.LOG.d/bridge.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        fs::create_directories(root.Dir() + "/a.LOG.d");
        CLogFile log;
        ASSERT_TRUE(log.SetFileName("  " + root.Dir() + c.name + " \t"));
        EXPECT_GT(log.WriteStamped(1, "named"), 0);
        EXPECT_NE(Content(root.Dir() + c.file).find("named"), std::string::npos);
        EXPECT_EQ(FilesIn(root.Dir() + "/a.LOG.d").size(), 1u);
    }
}

TEST(CLogFile, version_text_is_built_from_beta_text_and_install_version)
{
    struct Case {
        const char* name;
        bool makeKey;
        std::optional<std::string> beta;    // raw bytes as stored
        std::optional<std::string> install; // raw bytes as stored
        uint32_t betaType;
        std::string expected;
    };
    using namespace std::string_literals;
    // Beta text is taken only as a string type of at most 20 bytes whose last byte is zero. It
    // ends at its first zero and is trimmed of blanks. The install version is read the same way,
    // as the no-zero case shows. The result is "<beta> v<install>", or "v<install>" without beta,
    // and it is empty when the key is missing.
    const Case cases[] = {
        {"both with zeros", true, "BETA\0"s, "1.2.3\0"s, reg::kRegSz, "BETA v1.2.3"},
        {"both without zeros are not taken", true, "BETA"s, "1.2.3"s, reg::kRegSz, "v"},
        {"twenty bytes without zero", true, "ABCDEFGHIJKLMNOPQRST"s, "1\0"s, reg::kRegSz, "v1"},
        {"nineteen bytes and the zero", true, "ABCDEFGHIJKLMNOPQRS\0"s, "1\0"s, reg::kRegSz,
         "ABCDEFGHIJKLMNOPQRS v1"},
        {"longer than twenty bytes", true, "ABCDEFGHIJKLMNOPQRSTU"s, "1\0"s, reg::kRegSz, "v1"},
        {"blanks trimmed", true, "  Beta 7 \0"s, "2.0 \0"s, reg::kRegExpandSz, "Beta 7 v2.0"},
        {"ends at the first zero", true, "AB\0CD\0"s, "3\0"s, reg::kRegSz, "AB v3"},
        {"zero not at the end", true, "AB\0CD"s, "3\0"s, reg::kRegSz, "v3"},
        {"not a string", true, "\x01\x02\x03\x04"s, "4\0"s, reg::kRegDword, "v4"},
        {"empty beta text", true, std::nullopt, "2.0\0"s, reg::kRegSz, "v2.0"},
        {"no values", true, std::nullopt, std::nullopt, reg::kRegSz, "v"},
        {"no key", false, std::nullopt, std::nullopt, reg::kRegSz, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        if (c.makeKey)
            Settings();
        if (c.beta)
            SetRaw("BetaText", *c.beta, c.betaType);
        if (c.install)
            SetRaw("InstallVersion", *c.install);
        CLogFile log;
        EXPECT_EQ(log.GetVersionText(), c.expected);
    }
}

TEST(CLogFile, header_and_stamped_lines_with_leading_breaks_dropped)
{
    TempRoot root;
    SetDwords({{"Log Enabled", 1}});
    SetRaw("BetaText", std::string("RC1\0", 4));
    SetRaw("InstallVersion", std::string("4.5.6\0", 6));

    CLogFile log;
    log.Setup(kKey, kTitle, kBase, 1);
    // Leading CR and LF are dropped from stamped lines; of six line feeds one remains. A stamped
    // line after unterminated text starts on a new line. Write adds no stamp, and after a line end
    // its leading breaks are dropped as well.
    log.WriteStamped(1, "\r\n\r\nHello %d", 7);
    log.WriteStamped(1, "\n\n\n\n\n\nsix breaks");
    log.Write(1, " continued");
    log.Write(1, " ends\n");
    log.Write(1, "\r\n\nafter a line end");
    log.Write(255, "<<<LOG ENDS>>>\n");

    const std::string text = Content(platform::LogDirectory() + "TREVALO.LOG");
    // The header is three line breaks, then stamped lines for the title and build, the version
    // text and the start marker, and then three more breaks.
    EXPECT_EQ(Unstamp(text), "\n\n\n<T> TREVALO (ATB) Compiled: <BUILD>"
                             "\n<T> Qel Version: RC1 v4.5.6"
                             "\n<T> CLogFile::Open - <<<LOG STARTS>>>\n\n\n"
                             "<T> Hello 7"
                             "\n<T> \nsix breaks continued ends\n"
                             "after a line end<<<LOG ENDS>>>\n");
}

TEST(CLogFile, front_ends_reach_the_process_wide_log)
{
    TempRoot root;
    SetDwords({{"Log Enabled", 1}, {"Log Level", 3}});
    TheLogFile().Setup(kKey, kTitle, kBase, 0);

    // The front ends behave like the class: LogPrint and LogPrintDefault stamp, LogPrintContinue
    // carries on the line, and LogFormatData only returns the dump without writing it.
    EXPECT_GT(LogPrint(2, "\n\ntraced %s", "text"), 0);
    EXPECT_GT(LogPrintDefault("default %d", 1), 0);
    EXPECT_GT(LogPrintContinue(1, " and more\n"), 0);
    EXPECT_GT(LogTraceData(2, "Rx", "ATBOCRHidManager", kCrLfData.data(), kCrLfData.size()), 0);
    EXPECT_EQ(LogFormatData(2, kCrLfData.data(), kCrLfData.size()).rfind("41 42 43 0d  0a ", 0), 0u);
    EXPECT_EQ(LogGetVersionText(), TheLogFile().GetVersionText());

    const std::string text = Unstamp(Content(platform::LogDirectory() + "TREVALO.LOG"));
    // The five-byte dump is padded with 35 blanks to the width of a full line, then five blanks, a
    // tab and the text column.
    const std::string tail = "<<<LOG STARTS>>>\n\n\n<T> traced text\n<T> default 1 and more\n"
                             "<T> ATBOCRHidManager<Rx>: \n41 42 43 0d  0a " +
                             std::string(35 + 5, ' ') + "\tABC..\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(CLogFile, unmasked_hex_dump_layout)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::string expected;
    };
    std::vector<uint8_t> sixteen;
    for (uint8_t b = 0x30; b < 0x40; ++b)
        sixteen.push_back(b);
    std::vector<uint8_t> seventeen(16, 0x00);
    seventeen.push_back(0x7F);
    // Each byte is two hex digits and a blank, with an extra blank after every fourth, so a full
    // line is 51 characters. That is followed by five blanks, a tab and the text column. Full
    // lines end in a line feed and a short last line does not. In the text column 0x00 shows as
    // '.' and 0x7f as itself.
    const Case cases[] = {
        {"41 42 43 0D 0A", kCrLfData, "41 42 43 0d  0a " + std::string(35, ' ') + "     \tABC.."},
        {"one full line", sixteen,
         "30 31 32 33  34 35 36 37  38 39 3a 3b  3c 3d 3e 3f      \t0123456789:;<=>?\n"},
        {"one more than a line", seventeen,
         "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00      \t................\n7f " +
             std::string(48, ' ') + "     \t\x7f"},
        {"no data", {}, ""},
    };
    CLogFile log;
    // HexDump's first argument is the level; setting the mask to the same value keeps every dump
    // unmasked.
    for (uint8_t mask : {1, 2}) {
        log.SetLevelMask(mask);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(mask));
            // Level bits 1 never mask; level bits 2 show the data when the mask holds 2.
            EXPECT_EQ(log.HexDump(mask, c.data.data(), c.data.size()), c.expected);
        }
    }
}

TEST(CLogFile, masked_hex_dump_redacts_every_byte)
{
    // The marker takes the place of the first item: "JX " or "KV ", three items, the group gap,
    // two items and 32 blanks make 51 characters. In the text column the marker shows as '.' and
    // each byte as '*'.
    CLogFile log; // level mask 1: level bits with 2 are masked
    const std::string dump = log.HexDump(3, kCrLfData.data(), kCrLfData.size());
    ASSERT_GE(dump.size(), 3u);
    const std::string marker = dump.substr(0, 3);
    EXPECT_TRUE(marker == "JX " || marker == "KV ") << dump;
    EXPECT_EQ(dump.substr(3), "** ** ** " + std::string(" ") + "** ** " + std::string(32, ' ') +
                                  "     \t.*****");

    // The marker counts as one item: fifteen bytes fill the first line.
    const std::vector<uint8_t> fifteen(15, 0x55);
    EXPECT_EQ(log.HexDump(2, fifteen.data(), fifteen.size()).substr(3),
              "** ** **  ** ** ** **  ** ** ** **  ** ** ** **      \t.***************\n");

    // Every byte value: nothing of the data is left, only the marker, the
    // redaction marks and the layout.
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    const std::string full = log.HexDump(3, all.data(), all.size());
    // With every byte value dumped, only '*', blank, '.', tab and line feed may follow the marker.
    // That is two '*' per hex item plus one per text character, or 3 * 256.
    EXPECT_EQ(full.find_first_not_of("* .\t\n", 3), std::string::npos);
    EXPECT_EQ(Count(full, "** "), 256u);
    EXPECT_EQ(Count(full, "*"), 3 * 256u); // "**" and the text column's "*"
}

TEST(CLogFile, rotation_at_the_size_limit_wraps_back_to_generation_zero)
{
    TempRoot root;
    // With 400 bytes and three generations, thirty lines of more than 40 characters must fill all
    // three files and wrap back over generation 0.
    constexpr uint32_t kMaxSize = 400;
    SetDwords({{"Log Enabled", 1}, {"Log Max Size", kMaxSize}, {"Log Max Generations", 3}});
    CLogFile log;
    log.Setup(kKey, kTitle, kBase, 1);

    const std::string pad(40, '.');
    constexpr int kLines = 30;
    size_t longest = 0;
    for (int i = 0; i < kLines; ++i)
        longest = std::max(longest, static_cast<size_t>(log.WriteStamped(1, "line-%03d %s", i, pad.c_str())));

    const std::string dir = platform::LogDirectory();
    ASSERT_EQ(FilesIn(dir), (std::set<std::string>{"TREVALO.LOG", "TREVALO_01.LOG", "TREVALO_02.LOG"}));
    std::vector<std::vector<int>> lines(3);
    std::vector<size_t> sizes(3);
    int last = -1; // the generation holding the last line
    for (unsigned g = 0; g < 3; ++g) {
        const std::string text = Content(dir + GenerationName(g));
        EXPECT_EQ(text.rfind("\n\n\n", 0), 0u) << g;
        EXPECT_EQ(Count(text, "<<<LOG STARTS>>>"), 1u) << g;
        // The size is checked after a line is written, so a file can pass the limit by less than
        // one line.
        EXPECT_LT(text.size(), kMaxSize + longest) << g;
        sizes[g] = text.size();
        lines[g] = Numbers(text, "line-");
        for (size_t i = 1; i < lines[g].size(); ++i)
            EXPECT_EQ(lines[g][i], lines[g][i - 1] + 1) << g;
        if (!lines[g].empty() && lines[g].back() == kLines - 1)
            last = static_cast<int>(g);
    }
    ASSERT_GE(last, 0);
    // When the last line filled its file, the next generation was opened at
    // once and holds only its header; that one is being written, else the
    // last line's file is. Every other file reached the limit.
    const int next = (last + 1) % 3;
    const int current = lines[next].empty() ? next : last;
    for (int g = 0; g < 3; ++g) {
        if (g != current) {
            EXPECT_GE(sizes[g], kMaxSize) << g;
        }
        if (lines[g].empty()) {
            EXPECT_EQ(g, next);
        }
    }
    // Going back from the last line, each older generation ends right before
    // the newer one starts; the first lines were overwritten by the wrap.
    int newer = last;
    for (int step = 1; step < 3; ++step) {
        // Walks back through older generations and checks that line numbers carry on without a gap
        // across each file boundary.
        const int older = (last + 3 - step) % 3;
        if (lines[older].empty())
            break;
        EXPECT_EQ(lines[older].back() + 1, lines[newer].front()) << older;
        newer = older;
    }
    // The oldest surviving line is after 0 because the wrap truncated the file that held the first
    // lines.
    EXPECT_GT(lines[newer].front(), 0);
}

TEST(CLogFile, concurrent_writers_lose_no_line_and_rotate_in_turn)
{
    TempRoot root;
    constexpr uint32_t kMaxSize = 2000;
    // 200 generations keep four writers of 200 lines each from wrapping, so every line must
    // survive, and rotation between the threads must neither skip nor repeat a generation.
    SetDwords({{"Log Enabled", 1}, {"Log Max Size", kMaxSize}, {"Log Max Generations", 200}});
    CLogFile log;
    log.Setup(kKey, kTitle, kBase, 0);

    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.WriteStamped(1, "writer-%d line %03d ......................", t, i);
        });
    for (auto& th : threads)
        th.join();

    const std::string dir = platform::LogDirectory();
    const std::set<std::string> files = FilesIn(dir);
    std::map<int, std::vector<int>> seen; // writer -> line numbers in file order
    unsigned g = 0;
    for (; g < 200 && files.count(GenerationName(g)) != 0; ++g) {
        const std::string text = Content(dir + GenerationName(g));
        EXPECT_EQ(Count(text, "<<<LOG STARTS>>>"), 1u) << g;
        // A file may pass the limit by at most about one line, and every file but the last must
        // have reached it.
        EXPECT_LT(text.size(), kMaxSize + 100) << g;
        if (files.count(GenerationName(g + 1)) != 0) {
            EXPECT_GE(text.size(), kMaxSize) << g;
        }
        for (int t = 0; t < kThreads; ++t)
            for (int n : Numbers(text, "writer-" + std::to_string(t) + " line "))
                seen[t].push_back(n);
    }
    // More than ten files shows that rotation really ran while the writers were competing.
    EXPECT_GT(g, 10u);
    EXPECT_EQ(files.size(), g) << "a generation was skipped";
    for (int t = 0; t < kThreads; ++t) {
        std::vector<int> expected(kLines);
        for (int i = 0; i < kLines; ++i)
            expected[i] = i;
        EXPECT_EQ(seen[t], expected) << "writer " << t;
    }
}

TEST(CLogFile, log_files_are_mode_0640_whatever_the_umask)
{
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        TempRoot root;
        SetDwords({{"Log Enabled", 1}, {"Log Max Size", 300}});
        // The umask is changed around the log's whole life, and the inner scope closes the log
        // before the umask is restored and the files are checked.
        const mode_t old = umask(mask);
        {
            CLogFile log;
            log.Setup(kKey, kTitle, kBase, 1);
            // One 300-byte line reaches the 300-byte limit and makes the log open generation 1, so
            // both files are checked.
            log.WriteStamped(1, "%s", std::string(300, 'x').c_str()); // rotates to generation 1
        }
        umask(old);
        for (const char* name : {"TREVALO.LOG", "TREVALO_01.LOG"}) {
            struct stat st {};
            ASSERT_EQ(stat((platform::LogDirectory() + name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
        }
    }
}

TEST(CLogFile, a_link_planted_in_the_log_directory_is_not_followed)
{
    TempRoot root;
    const std::string shared = root.Dir() + "/shared/";
    fs::create_directories(shared);
    const std::string target = root.Dir() + "/precious";
    std::ofstream(target) << "keep me";
    // The target's mode differs from 0640, so a permission change made through the link would show
    // up as well as a write.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, shared + "TREVALO.LOG");
    SetDwords({{"Log Enabled", 1}});
    SetRaw("Log Directory", shared + std::string(1, '\0'));
    {
        CLogFile log;
        log.Setup(kKey, kTitle, kBase, 0);
        // The log file name is a symbolic link, so the write returns 0, and the target keeps its
        // content and its mode.
        EXPECT_EQ(log.WriteStamped(1, "through the link?"), 0);
    }
    EXPECT_EQ(Content(target), "keep me");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
