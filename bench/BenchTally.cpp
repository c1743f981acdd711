/*
 * Tallies both engines' reading figures per document group. BenchTally::Add finds or creates a
 * group keyed by level, group name and negative flag, and adds one document to each engine's
 * EngineFigures. Those score the read lines against the truth and keep per-frame times. LevelTotal
 * then merges a level's groups of one kind into a single figure.
 */
#include "BenchTally.h"

#include <algorithm>
#include <cmath>

namespace {

// A zero or negative denominator gives 0 rather than a division by zero, so an empty group reports
// rates of 0.
double ratio(long a, long b) { return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0; }

void append(std::vector<double>& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); }

} // namespace

void EngineFigures::Add(const std::vector<std::string>& truth, const EngineOutcome& o)
{
    const ReadScore s = ScoreRead(truth, o.lines);
    ++documents;
    chars += s.chars;
    distance += s.distance;
    lines += s.lines;
    linesRight += s.linesRight;
    wholeRight += s.whole ? 1 : 0;
    // Scoring runs for every document, but only a reported zone counts as accepted. A reported
    // zone that is not exactly the truth is a false accept.
    if (o.reported) {
        ++reported;
        if (s.whole)
            ++reportedRight;
        else
            ++falseAccepts;
    }
    // Times are kept only for frames the engine ran on, so time lists can be shorter than
    // `documents`.
    if (o.ran) {
        ms.push_back(o.ms);
        cropMs.push_back(o.cropMs);
        segmentMs.push_back(o.segmentMs);
        classifyMs.push_back(o.classifyMs);
        postMs.push_back(o.postMs);
    }
}

void EngineFigures::Merge(const EngineFigures& o)
{
    documents += o.documents;
    chars += o.chars;
    distance += o.distance;
    lines += o.lines;
    linesRight += o.linesRight;
    wholeRight += o.wholeRight;
    reported += o.reported;
    reportedRight += o.reportedRight;
    falseAccepts += o.falseAccepts;
    append(ms, o.ms);
    append(cropMs, o.cropMs);
    append(segmentMs, o.segmentMs);
    append(classifyMs, o.classifyMs);
    append(postMs, o.postMs);
}

// With no characters the accuracy is 0. It drops below 0 when distance exceeds chars; for example,
// 3 edits on 88 characters give about 0.966.
double EngineFigures::CharAccuracy() const { return chars > 0 ? 1.0 - ratio(distance, chars) : 0.0; }
double EngineFigures::LineRate() const { return ratio(linesRight, lines); }
double EngineFigures::WholeRate() const { return ratio(wholeRight, documents); }
double EngineFigures::DecodeRate() const { return ratio(reported, documents); }
double EngineFigures::RightDecodeRate() const { return ratio(reportedRight, documents); }

void BenchTally::Add(const std::string& level, const std::string& group, bool negative,
                     const std::vector<std::string>& truth, const EngineOutcome& ours, const EngineOutcome& reference)
{
    // The newline cannot occur in a level or group name, so level, group and sign give unique
    // keys. The trailing sign keeps a group's positive and negative documents apart.
    const std::string key = level + '\n' + group + (negative ? "\n-" : "\n+");
    auto it = m_index.find(key);
    if (it == m_index.end()) {
        // The map holds each group's position in m_groups, so groups stay in the order they were
        // first seen while lookups stay logarithmic.
        it = m_index.emplace(key, m_groups.size()).first;
        m_groups.push_back(GroupFigures{level, group, negative, {}, {}});
    }
    GroupFigures& g = m_groups[it->second];
    g.ours.Add(truth, ours);
    g.reference.Add(truth, reference);
}

std::vector<std::string> BenchTally::Levels() const
{
    std::vector<std::string> levels;
    for (const GroupFigures& g : m_groups)
        if (std::find(levels.begin(), levels.end(), g.level) == levels.end())
            levels.push_back(g.level);
    return levels;
}

bool BenchTally::HasGroups(const std::string& level, bool negative) const
{
    return std::any_of(m_groups.begin(), m_groups.end(),
                       [&](const GroupFigures& g) { return g.level == level && g.negative == negative; });
}

GroupFigures BenchTally::LevelTotal(const std::string& level, bool negative) const
{
    // The total is named all or negatives and merges only groups with the same negative flag.
    GroupFigures total{level, negative ? "negatives" : "all", negative, {}, {}};
    for (const GroupFigures& g : m_groups)
        if (g.level == level && g.negative == negative) {
            total.ours.Merge(g.ours);
            total.reference.Merge(g.reference);
        }
    return total;
}
