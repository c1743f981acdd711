// What the benchmark's figures rest on: the edit distance, the score of one
// reading, the tallies and percentiles, the reference engine's verdict and
// the JSON.
#include "BenchReport.h"
#include "BenchRunner.h"
#include "BenchTally.h"
#include "EditDistance.h"
#include "ReadScore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::vector<std::string> kTd3 = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                       "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};

// Each case is checked both ways round, so the distance must not depend on which text comes first.
TEST(BenchFigures, edit_distance_counts_insertions_deletions_and_substitutions)
{
    // Worked cases: "ab" and "ba" cost 2 because a swap counts as two substitutions. "L898*02C3"
    // against "L898902C36" costs 2: one substitution of '*' by '9' and one insertion of the final
    // '6'.
    const struct {
        const char* a;
        const char* b;
        int distance;
    } cases[] = {
        {"", "", 0},           {"abc", "", 3},       {"", "abc", 3},         {"kitten", "sitting", 3},
        {"P<UTO", "P<UT0", 1}, {"ab", "ba", 2},      {"A<<B", "A<B", 1},     {"L898*02C3", "L898902C36", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(BenchFigures, a_reading_is_scored_by_characters_lines_and_the_whole_zone)
{
    // Identical lines: chars counts the truth's 88 characters (two lines of 44), with no errors,
    // both lines right and the zone whole.
    ReadScore s = ScoreRead(kTd3, kTd3);
    EXPECT_EQ(s.chars, 88);
    EXPECT_EQ(s.distance, 0);
    EXPECT_EQ(s.linesRight, 2);
    EXPECT_TRUE(s.whole);

    std::vector<std::string> read = kTd3;
    // Index 3 of the second line is an '8'. Putting '*' there is one substitution, so distance
    // becomes 1 and only the first line still matches.
    read[1][3] = '*'; // a rejected character is an error
    s = ScoreRead(kTd3, read);
    EXPECT_EQ(s.distance, 1);
    EXPECT_EQ(s.linesRight, 1);
    EXPECT_FALSE(s.whole);

    s = ScoreRead(kTd3, {kTd3[1]}); // the first line missing
    EXPECT_EQ(s.distance, 45);
    EXPECT_EQ(s.linesRight, 0);

    s = ScoreRead(kTd3, {kTd3[0], kTd3[1], "EXTRA"}); // a line more is not the whole zone
    // Both truth lines are still matched, so linesRight stays 2 even though the extra line keeps
    // the zone from being whole.
    EXPECT_EQ(s.linesRight, 2);
    EXPECT_FALSE(s.whole);

    // The plain edit distance here would be 50. The expected 2 equals the truth's character count,
    // so the error count is held at chars.
    s = ScoreRead({"AB"}, {std::string(50, 'X')}); // never more errors than characters
    EXPECT_EQ(s.distance, 2);

    s = ScoreRead({}, {"ANYTHING"}); // a negative scores no characters
    EXPECT_EQ(s.chars, 0);
    EXPECT_EQ(s.distance, 0);
    EXPECT_FALSE(s.whole);
}

// Nearest rank on the sorted values. For {4,1,3,2}, sorted as 1,2,3,4, p=0.5 takes rank ceil(2)=2,
// giving 2, and p=0.95 takes rank ceil(3.8)=4, giving 4. The hundred values are pushed in
// descending order to show that input order does not matter. An empty list gives 0.
TEST(BenchFigures, percentiles_take_the_nearest_rank)
{
    EXPECT_EQ(Percentile({}, 0.5), 0);
    EXPECT_EQ(Percentile({7}, 0.95), 7);
    EXPECT_EQ(Percentile({4, 1, 3, 2}, 0.5), 2);
    EXPECT_EQ(Percentile({4, 1, 3, 2}, 0.95), 4);
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    EXPECT_EQ(Percentile(hundred, 0.95), 95);
    EXPECT_EQ(Percentile(hundred, 0.5), 50);
}

// Builds one engine's outcome. segmentMs is set to half of ms, which the JSON test's segmentation
// median of 5.000 (10/2) relies on. When ran is false, the engine did not run on the frame.
EngineOutcome outcome(std::vector<std::string> lines, bool reported, double ms, bool ran = true)
{
    EngineOutcome o;
    o.lines = std::move(lines);
    o.reported = reported;
    o.ms = ms;
    o.ran = ran;
    o.segmentMs = ms / 2;
    return o;
}

// Five frames make four groups, (nominal,TD3), (nominal,TD1), (nominal,empty glass) and
// (hard,TD3), listed in the order they first appear. Levels are kept in first-seen order too.
TEST(BenchFigures, tallies_count_decodes_false_accepts_and_timed_frames)
{
    std::vector<std::string> wrong = kTd3;
    wrong[0][10] = 'X'; // a name character: no check digit sees it
    BenchTally t;
    t.Add("nominal", "TD3", false, kTd3, outcome(kTd3, true, 10), outcome({}, false, 100));
    // Our engine reports the altered zone, which no check digit catches: one reported read that is
    // wrong, hence one false accept. The reference engine reads this frame right.
    t.Add("nominal", "TD3", false, kTd3, outcome(wrong, true, 12), outcome(kTd3, true, 90));
    t.Add("nominal", "TD1", false, {"A", "B", "C"}, outcome({"A", "B"}, false, 14), outcome({}, false, 0, false));
    t.Add("nominal", "empty glass", true, {}, outcome({}, false, 2), outcome({"ABCDEFGHI"}, true, 50));
    t.Add("hard", "TD3", false, kTd3, outcome({}, false, 30), outcome({}, false, 120));

    ASSERT_EQ(t.Groups().size(), 4u);
    EXPECT_EQ(t.Groups()[0].group, "TD3");
    EXPECT_EQ(t.Groups()[1].group, "TD1");
    EXPECT_EQ(t.Levels(), (std::vector<std::string>{"nominal", "hard"}));

    const EngineFigures& ours = t.Groups()[0].ours;
    EXPECT_EQ(ours.documents, 2);
    EXPECT_EQ(ours.reported, 2);
    EXPECT_EQ(ours.reportedRight, 1);
    EXPECT_EQ(ours.falseAccepts, 1);
    EXPECT_EQ(ours.wholeRight, 1);
    // Two TD3 frames hold 176 truth characters and our reads have one error between them, so
    // accuracy is 1 - 1/176.
    EXPECT_DOUBLE_EQ(ours.CharAccuracy(), 1.0 - 1.0 / 176.0);
    EXPECT_DOUBLE_EQ(ours.DecodeRate(), 1.0);
    EXPECT_DOUBLE_EQ(ours.RightDecodeRate(), 0.5);
    const EngineFigures& reference = t.Groups()[0].reference;
    EXPECT_EQ(reference.falseAccepts, 0);
    EXPECT_EQ(reference.reportedRight, 1);
    // The reference read nothing on the first frame, which costs all 88 of its characters, and
    // read the second frame fully: 1 - 88/176 = 0.5.
    EXPECT_DOUBLE_EQ(reference.CharAccuracy(), 0.5);

    // A frame the reference engine never saw is counted but not timed.
    EXPECT_EQ(t.Groups()[1].reference.documents, 1);
    EXPECT_TRUE(t.Groups()[1].reference.ms.empty());
    // The TD1 read holds two of the three truth lines, giving a line rate of 2/3.
    EXPECT_DOUBLE_EQ(t.Groups()[1].ours.LineRate(), 2.0 / 3.0);

    // Any report on a negative is a false accept.
    EXPECT_EQ(t.Groups()[2].reference.falseAccepts, 1);
    // Our engine reported nothing on the negative, so it has no false accept there.
    EXPECT_EQ(t.Groups()[2].ours.falseAccepts, 0);

    // The non-negative nominal total merges TD3 and TD1: 3 documents, 176+3 characters, and times
    // 10, 12, 14. Their nearest-rank median is rank ceil(1.5)=2, which is 12.
    const GroupFigures total = t.LevelTotal("nominal", false);
    EXPECT_EQ(total.ours.documents, 3);
    EXPECT_EQ(total.ours.chars, 88 * 2 + 3);
    EXPECT_EQ(total.ours.ms.size(), 3u);
    EXPECT_EQ(Percentile(total.ours.ms, 0.5), 12);
    EXPECT_EQ(t.LevelTotal("nominal", true).ours.documents, 1);
    // The hard level holds only a non-negative group.
    EXPECT_FALSE(t.HasGroups("hard", true));
}

TEST(BenchFigures, the_reference_engine_is_judged_by_the_engines_own_format_rules)
{
    EXPECT_TRUE(JudgeReferenceLines(kTd3).reported);

    std::vector<std::string> badCheck = kTd3;
    // The position changed is index 9, the digit after the document number. One changed digit is
    // enough for the verdict to be not reported.
    badCheck[1][9] = '7'; // the document number's check digit
    EXPECT_FALSE(JudgeReferenceLines(badCheck).reported);

    // Text read above the zone is left out by the format search.
    const EngineOutcome withText = JudgeReferenceLines({"PASSPORT", kTd3[0], kTd3[1]});
    EXPECT_TRUE(withText.reported);
    // Only the two zone lines come back; the leading "PASSPORT" line is gone.
    EXPECT_EQ(withText.lines, kTd3);

    EXPECT_FALSE(JudgeReferenceLines({}).reported);
    // Neither a single 90-character line nor four lines is taken as a zone.
    EXPECT_FALSE(JudgeReferenceLines({std::string(90, '<')}).reported);
    EXPECT_FALSE(JudgeReferenceLines({"A", "B", "C", "D"}).reported);
}

TEST(BenchFigures, json_escapes_texts_and_carries_every_figure)
{
    EXPECT_EQ(JsonString("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
    EXPECT_EQ(JsonString(std::string("\x01", 1)), "\"\\u0001\"");

    BenchTally t;
    // speed_ratio 10.000 comes from the reference's 100 ms against our 10 ms. The reference's
    // partial, unreported read still counts toward its figures.
    t.Add("nominal", "TD3", false, kTd3, outcome(kTd3, true, 10), outcome({"P<UTO"}, false, 100));
    t.Add("frames", "NONE", true, {}, outcome({}, false, 3), outcome({}, false, 0, false));
    RunInfo info;
    info.machine = "test \"machine\"";
    info.threads = 2;
    info.count = 1;
    // The frame record's reference outcome is written under the "tesseract" key, with its ran
    // flag, verdict and lines.
    FrameRecord record{"dir/frame.png", "NONE", {}, outcome({}, false, 3), outcome({"X"}, false, 1)};
    const std::string json = ReportJson(t, info, {record});
    for (const char* part : {"\"machine\":\"test \\\"machine\\\"\"", "\"group\":\"TD3\"", "\"reported\":1",
                             "\"false_accepts\":0", "\"speed_ratio\":10.000", "\"mrz_right\":1",
                             "\"file\":\"dir/frame.png\"", "\"tesseract\":{\"ran\":true,\"reported\":false,\"lines\":[\"X\"]}",
                             "\"negative\":true", "\"segmentation_ms_median\":5.000"})
        EXPECT_NE(json.find(part), std::string::npos) << part;
    // Counting braces and brackets is a rough check that every object and array is closed. None of
    // the texts used contain those characters.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
    EXPECT_EQ(std::count(json.begin(), json.end(), '['), std::count(json.begin(), json.end(), ']'));
}

} // namespace
