/*
 * Turns a BenchTally into a fixed-width console table and into one JSON document with the same
 * figures plus each frame's readings. Groups appear in the order Groups() returns them, and
 * LevelTotal supplies the per-level sums for positive and negative frames separately. The table
 * prints totals only for levels with more than one group of a kind, while the stage table and the
 * JSON levels array include every level and kind that HasGroups confirms. The reference engine
 * appears under "tesseract", and its stage times are never written.
 */
#include "BenchReport.h"

#include "ReadScore.h"

#include <cinttypes>
#include <sstream>

namespace {

// A fraction becomes a percentage with two decimals, so 0.98765 prints as 98.77.
std::string percent(double v) { char b[16]; std::snprintf(b, sizeof(b), "%.2f", 100.0 * v); return b; }
std::string number(double v) { char b[32]; std::snprintf(b, sizeof(b), "%.3f", v); return b; }

// Reference median over our median: 2.0 means ours spent half the CPU time per frame; 0 when our
// median is 0, which includes a group with no timed frames.
double speedRatio(const GroupFigures& g)
{
    const double ours = Percentile(g.ours.ms, 0.5);
    return ours > 0 ? Percentile(g.reference.ms, 0.5) / ours : 0;
}

void printRow(std::FILE* out, const GroupFigures& g)
{
    const EngineFigures& a = g.ours;
    const EngineFigures& b = g.reference;
    // Frames without a code have no truth to score, so the row gives only each engine's count of
    // reports, padded to line up with the accuracy columns of positive rows.
    if (g.negative) {
        std::fprintf(out, "%-11s %-11s %6ld | %35s %4ld | %35s %4ld | %7.2f %7.2f | %7.2f %7.2f | %6.1f\n",
                     g.level.c_str(), g.group.c_str(), a.documents, "reports on negatives:", a.reported, "",
                     b.reported, Percentile(a.ms, 0.5), Percentile(a.ms, 0.95), Percentile(b.ms, 0.5),
                     Percentile(b.ms, 0.95), speedRatio(g));
        return;
    }
    std::fprintf(out,
                 "%-11s %-11s %6ld | %7s %7s %7s %7s %4ld | %7s %7s %7s %7s %4ld | %7.2f %7.2f | %7.2f %7.2f | %6.1f\n",
                 g.level.c_str(), g.group.c_str(), a.documents, percent(a.CharAccuracy()).c_str(),
                 percent(a.LineRate()).c_str(), percent(a.WholeRate()).c_str(), percent(a.DecodeRate()).c_str(),
                 a.falseAccepts, percent(b.CharAccuracy()).c_str(), percent(b.LineRate()).c_str(),
                 percent(b.WholeRate()).c_str(), percent(b.DecodeRate()).c_str(), b.falseAccepts,
                 Percentile(a.ms, 0.5), Percentile(a.ms, 0.95), Percentile(b.ms, 0.5), Percentile(b.ms, 0.95),
                 speedRatio(g));
}

// With stages, our four stage medians are appended; the MRZ fields mrz_right and mrz_rate carry
// the whole-zone figures.
void figuresJson(std::ostringstream& o, const EngineFigures& f, bool stages)
{
    o << "{\"documents\":" << f.documents << ",\"characters\":" << f.chars << ",\"edit_distance\":" << f.distance
      << ",\"char_accuracy\":" << number(f.CharAccuracy()) << ",\"lines\":" << f.lines
      << ",\"lines_right\":" << f.linesRight << ",\"line_rate\":" << number(f.LineRate())
      << ",\"mrz_right\":" << f.wholeRight << ",\"mrz_rate\":" << number(f.WholeRate())
      << ",\"reported\":" << f.reported << ",\"decode_rate\":" << number(f.DecodeRate())
      << ",\"reported_right\":" << f.reportedRight << ",\"false_accepts\":" << f.falseAccepts
      << ",\"frames_timed\":" << f.ms.size() << ",\"ms_median\":" << number(Percentile(f.ms, 0.5))
      << ",\"ms_p95\":" << number(Percentile(f.ms, 0.95));
    if (stages)
        o << ",\"crop_ms_median\":" << number(Percentile(f.cropMs, 0.5))
          << ",\"segmentation_ms_median\":" << number(Percentile(f.segmentMs, 0.5))
          << ",\"classification_ms_median\":" << number(Percentile(f.classifyMs, 0.5))
          << ",\"postprocessing_ms_median\":" << number(Percentile(f.postMs, 0.5));
    o << '}';
}

void groupJson(std::ostringstream& o, const GroupFigures& g)
{
    o << "{\"level\":" << JsonString(g.level) << ",\"group\":" << JsonString(g.group)
      << ",\"negative\":" << (g.negative ? "true" : "false") << ",\"ours\":";
    figuresJson(o, g.ours, true);
    o << ",\"tesseract\":";
    figuresJson(o, g.reference, false);
    o << ",\"speed_ratio\":" << number(speedRatio(g)) << '}';
}

void linesJson(std::ostringstream& o, const std::vector<std::string>& lines)
{
    o << '[';
    for (size_t i = 0; i < lines.size(); ++i)
        o << (i ? "," : "") << JsonString(lines[i]);
    o << ']';
}

} // namespace

void PrintTable(std::FILE* out, const BenchTally& tally, const RunInfo& info)
{
    std::fprintf(out, "MRZ benchmark: our decode core against tesseract (LSTM, one thread) on the same grey band\n");
    std::fprintf(out, "machine: %s; ", info.machine.c_str());
    if (info.frames.empty())
        std::fprintf(out, "synthetic documents, %ld per format and level, seed %llu\n", info.count, info.seed);
    else
        std::fprintf(out, "frames from %s\n", info.frames.c_str());
    std::fprintf(out, "char = 1 - edit distance / characters ('*' an error); line, mrz = exact lines, exact zones; "
                      "dec = reported (validated); FA = reported but wrong; ms = CPU per frame (median, p95)\n\n");
    std::fprintf(out, "%-11s %-11s %6s | %-40s | %-40s | %-15s | %-15s | %6s\n", "level", "group", "docs",
                 "ours: char    line     mrz     dec   FA", "tesseract: char line  mrz     dec   FA", "ours ms",
                 "tesseract ms", "speed");
    // Within each level, group rows come first, then the level's totals.
    for (const std::string& level : tally.Levels()) {
        for (const GroupFigures& g : tally.Groups())
            if (g.level == level)
                printRow(out, g);
        // A total row is printed only when the level has two or more groups of that kind, since
        // one group's total would repeat its own row.
        for (bool negative : {false, true}) {
            int groups = 0;
            for (const GroupFigures& g : tally.Groups())
                groups += g.level == level && g.negative == negative;
            if (groups > 1)
                printRow(out, tally.LevelTotal(level, negative));
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "our stages, median ms per frame:\n%-11s %-11s %8s %8s %8s %8s\n", "level", "group", "crop",
                 "segment", "classify", "post");
    // Stage medians are printed per level total only, skipping kinds with no groups so that no row
    // of zeros appears.
    for (const std::string& level : tally.Levels())
        for (bool negative : {false, true}) {
            if (!tally.HasGroups(level, negative))
                continue;
            const GroupFigures t = tally.LevelTotal(level, negative);
            std::fprintf(out, "%-11s %-11s %8.2f %8.2f %8.2f %8.2f\n", level.c_str(), t.group.c_str(),
                         Percentile(t.ours.cropMs, 0.5), Percentile(t.ours.segmentMs, 0.5),
                         Percentile(t.ours.classifyMs, 0.5), Percentile(t.ours.postMs, 0.5));
        }
    std::fprintf(out, "\nwall time %.1f s\n", info.wallSeconds);
}

void PrintFrameList(std::FILE* out, const std::vector<FrameRecord>& frames)
{
    std::fprintf(out, "per frame (truth / ours / tesseract; '+' reported):\n");
    for (const FrameRecord& f : frames) {
        std::fprintf(out, "%s [%s]\n", f.file.c_str(), f.group.c_str());
        const std::string truth = f.truth.empty() ? "NONE" : JoinLines(f.truth);
        std::fprintf(out, "  truth      %s\n", truth.c_str());
        const struct { const char* name; const EngineOutcome* o; } engines[] = {{"ours", &f.ours},
                                                                               {"tesseract", &f.reference}};
        for (const auto& e : engines) {
            std::string text = JoinLines(e.o->lines);
            // Multi-line readings are shown on one line: each newline becomes " / ", and the
            // search resumes past the three inserted characters so it never rescans them.
            for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p))
                text.replace(p, 1, " / "), p += 3;
            std::fprintf(out, "  %-9s %c %s\n", e.name, e.o->reported ? '+' : ' ',
                         !e.o->ran ? "(no document found)" : text.empty() ? "(nothing)" : text.c_str());
        }
    }
}

std::string ReportJson(const BenchTally& tally, const RunInfo& info, const std::vector<FrameRecord>& frames)
{
    std::ostringstream o;
    o << "{\"machine\":" << JsonString(info.machine) << ",\"threads\":" << info.threads
      << ",\"synthetic\":" << (info.frames.empty() ? "true" : "false") << ",\"count\":" << info.count
      << ",\"seed\":" << info.seed << ",\"frames_directory\":" << JsonString(info.frames)
      << ",\"wall_seconds\":" << number(info.wallSeconds) << ",\"groups\":[";
    // Writes a comma before every group except the first, keeping the array valid JSON.
    bool first = true;
    for (const GroupFigures& g : tally.Groups()) {
        o << (first ? "" : ",");
        groupJson(o, g);
        first = false;
    }
    o << "],\"levels\":[";
    first = true;
    for (const std::string& level : tally.Levels())
        for (bool negative : {false, true}) {
            if (!tally.HasGroups(level, negative))
                continue;
            o << (first ? "" : ",");
            groupJson(o, tally.LevelTotal(level, negative));
            first = false;
        }
    o << "],\"frames\":[";
    // Frames are written in the order given, each with its truth and both engines' ran and
    // reported flags and lines.
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameRecord& f = frames[i];
        o << (i ? "," : "") << "{\"file\":" << JsonString(f.file) << ",\"group\":" << JsonString(f.group)
          << ",\"truth\":";
        linesJson(o, f.truth);
        o << ",\"ours\":{\"ran\":" << (f.ours.ran ? "true" : "false")
          << ",\"reported\":" << (f.ours.reported ? "true" : "false") << ",\"lines\":";
        linesJson(o, f.ours.lines);
        o << "},\"tesseract\":{\"ran\":" << (f.reference.ran ? "true" : "false")
          << ",\"reported\":" << (f.reference.reported ? "true" : "false") << ",\"lines\":";
        linesJson(o, f.reference.lines);
        o << "}}";
    }
    o << "]}\n";
    return o.str();
}
