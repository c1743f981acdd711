/*
 * Writes a diagnostic dump of the reading just made, read from the global OCR state (window, row
 * boxes, text, reading pass). It must be called before another frame is read. DumpRecognition
 * writes a text report of truth, read lines, misreads and each box, plus the grey band and a
 * picture with coloured boxes. For each wrong or rejected box outside the turned pass, it extracts
 * the character grid again and reclassifies it; this overwrites the global grids, features and
 * candidates.
 */
#include "MrzDump.h"

#include "FrameStoreCopies.h"
#include "MrzCharGrid.h"
#include "MrzClassTables.h"
#include "MrzClassify.h"
#include "MrzFormats.h"
#include "MrzOcrState.h"
#include "MrzReadCharacters.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The classifier's group and relaxation as the reading uses them.
constexpr int kGroup = 0;
// The relaxation scales each prototype's relax step in writeNearest and is passed to
// ClassifyCharGrid.
constexpr int kRelax = 2;
// At most this many prototypes are listed per reclassified box.
constexpr int kNearest = 6;

// Bytes outside printable ASCII are written as a hex escape, so a stray byte cannot garble the
// report.
std::string printable(uint8_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return std::string(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof(hex), "\\x%02X", c);
    return hex;
}

// The window the rows were read from, held to the grey store; when the
// window is empty, the rows' own extent.
cv::Rect readArea(const cv::Mat& store)
{
    const MrzWindow& w = g_MrzOcr.window;
    cv::Rect area;
    // The window is used only when right >= left and bottom >= top. The union with the boxes
    // follows, then clipping to the store, so boxes outside the window still show.
    if (w.right >= w.left && w.bottom >= w.top)
        area = cv::Rect(w.left, w.top, w.right - w.left + 1, w.bottom - w.top + 1);
    for (int r = 0; r < mrzRowCount(); ++r)
        for (int j = 0; j < mrzRowChars(r); ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            area |= cv::Rect(b.left, b.top, std::max(1, b.right - b.left + 1), std::max(1, b.bottom - b.top + 1));
        }
    return area & cv::Rect(0, 0, store.cols, store.rows);
}

void writeGrid(std::ostream& out, const uint8_t* grid)
{
    for (int y = 0; y < kMrzGridSize; ++y) {
        out << "      ";
        // The grid is stored column by column (index x * size + y). A zero cell prints as '#', any
        // other as '.'.
        for (int x = 0; x < kMrzGridSize; ++x)
            out << (grid[x * kMrzGridSize + y] ? '.' : '#');
        out << '\n';
    }
}

// The nearest prototypes of the group to the features of the input grid,
// with the limits the reading applies at its relaxation.
void writeNearest(std::ostream& out)
{
    const MrzClassTables& t = mrzClassTables();
    if (!t.prototypes)
        return;
    const int first = std::max(0, t.groups[kGroup].first);
    // The group's range is clamped to the prototype table, so a range in the table that reaches
    // past either end is cut to the table.
    const int last = std::min(t.prototypeCount - 1, t.groups[kGroup].last);
    struct Near {
        int index;
        uint32_t distance;
    };
    std::vector<Near> near;
    for (int i = first; i <= last; ++i)
        if (t.prototypes[i].acceptLimit > 0 || t.prototypes[i].relaxStep > 0) // else never a candidate
            near.push_back(Near{i, MrzPrototypeDistance(t.prototypes[i])});
    // A stable sort keeps prototypes at the same distance in index order, so the listing does not
    // vary between runs.
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    out << "    nearest (char, prototype, distance, accept limit, sure limit, gate):\n";
    for (size_t k = 0; k < near.size() && k < static_cast<size_t>(kNearest); ++k) {
        const MrzPrototype& p = t.prototypes[near[k].index];
        // Relaxation widens both limits by kRelax times the relax step. A step of 10 shows accept
        // plus 20 and sure minus 20.
        const long long step = static_cast<long long>(kRelax) * p.relaxStep;
        bool gateOpen = false;
        if (p.gateFeature >= 1 && p.gateFeature <= kMrzFeatureCount) {
            const long long off = std::llabs(static_cast<long long>(g_MrzFeatures[p.gateFeature - 1]) - p.means[p.gateFeature - 1]);
            // gateFeature counts from 1; 0 or out of range leaves the gate shown as shut. The gate
            // is open when the feature lies within base plus twice the spread of the prototype's
            // mean.
            gateOpen = off < static_cast<long long>(p.gateBase) + 2LL * p.gateSpread;
        }
        out << "      " << printable(static_cast<uint8_t>(p.character)) << "  #" << near[k].index << "  "
            << near[k].distance << "  " << (p.acceptLimit + step) << "  " << (p.sureLimit - step) << "  "
            << (gateOpen ? "open" : "shut") << '\n';
    }
    out << "    candidates:";
    for (int i = 0; i < g_MrzCandidates.count; ++i)
        out << ' ' << printable(g_MrzCandidates.entries[i].character) << '/' << g_MrzCandidates.entries[i].score;
    out << '\n';
}

const char* readingName(MrzBoxReading r)
{
    switch (r) {
    case MrzBoxReading::kFirst:
        return "first";
    case MrzBoxReading::kDarker:
        return "darker";
    case MrzBoxReading::kHeld:
        return "held";
    case MrzBoxReading::kThinned:
        return "thinned";
    case MrzBoxReading::kWhole:
        return "whole";
    case MrzBoxReading::kShape:
        return "shape";
    }
    return "?";
}

const char* fieldName(int type)
{
    switch (type) {
    case MrzDocumentCode:
        return "code";
    case MrzIssuingState:
        return "issuer";
    case MrzDocumentNumber:
        return "number";
    case MrzOptionalData:
    case MrzOptionalData2:
        return "optional";
    case MrzDateOfBirth:
        return "birth";
    case MrzSex:
        return "sex";
    case MrzDateOfExpiry:
        return "expiry";
    case MrzNationality:
        return "nationality";
    case MrzGivenNames:
    case MrzSurname:
        return "name";
    default:
        return "other";
    }
}

// The field of the truth's format at a place, and whether a check digit (the
// field's own or the composite) covers it; "none" outside every field.
struct FieldAt {
    const char* name = "none";
    bool checked = false;
};

FieldAt fieldAt(const std::vector<std::string>& truth, int line, int position)
{
    FieldAt at;
    const int n = static_cast<int>(truth.size());
    // Only one to three truth lines can name a format table; any other count gives none, not
    // checked.
    if (n < 1 || n > 3)
        return at;
    MrzRows rows{};
    for (int i = 0; i < n; ++i) {
        rows.row[i] = truth[static_cast<size_t>(i)].c_str();
        rows.length[i] = static_cast<int>(truth[static_cast<size_t>(i)].size());
    }
    const MrzFormatTable& table = mrzFormatTablesInUse().tables[n - 1];
    int candidates[kMrzMaxFormats];
    const int count = listMrzFormatsByLength(table, rows, n, candidates);
    if (count == 0)
        return at;
    // Length alone may fit several formats; chooseMrzFormat then picks one using the rows'
    // contents.
    const int chosen = count == 1 ? candidates[0] : chooseMrzFormat(table, rows, n, candidates, count);
    if (chosen < 0 || chosen >= kMrzMaxFormats)
        return at;
    const MrzFormatRecord* record = &table.records[chosen];
    // A record with no fields of its own borrows the field list of its layout record.
    if (record->fieldCount <= 0 && record->layoutRecord >= 0 && record->layoutRecord < kMrzMaxFormats)
        record = &table.records[record->layoutRecord];
    for (int f = 0; f < std::min(record->fieldCount, kMrzMaxFields); ++f) {
        const MrzFieldDescriptor& d = record->fields[f];
        if (d.line != line)
            continue;
        if (position >= d.start && position < d.start + d.length) {
            at.name = fieldName(d.fieldType);
            at.checked = at.checked || d.checkPosition != kMrzNoCheck;
        } else if (position == d.checkPosition) {
            at.name = "check";
            at.checked = true;
        }
    }
    for (int k = 0; k < std::min(record->compositeSegmentCount, kMrzMaxCompositeSegments); ++k) {
        const MrzCompositeSegment& g = record->compositeSegments[k];
        // A segment with check position -1 marks its span as covered by the composite check; any
        // other segment marks only the composite check digit's own position.
        if (g.line == line && ((g.checkPosition == -1 && position >= g.start && position < g.start + g.length) ||
                               (g.checkPosition != -1 && position == g.checkPosition)))
            at.checked = true;
    }
    return at;
}

// One line per character of the text read as a wrong character (not '*')
// against the truth, in zones of the truth's rows, in rows of the truth's
// length whose boxes match it and that hold at least half their characters
// right (else the row is another line of the page, or its boxes are out of
// step with its characters: "unmatched row ROW"):
// "misread ROW POSITION read X truth Y box B doubt yes|no source S field F
// checked yes|no", the source the reading that gave the box its character
// (MrzBoxReading), "turned-" before it in the turned pass, "post" where
// post-processing wrote another character than the box's.
void writeMisreads(std::ostream& out, const std::vector<std::string>& truth, int pass)
{
    // Misreads are only meaningful when the reading found as many rows as the truth has.
    if (mrzRowCount() != static_cast<int>(truth.size()))
        return;
    for (int r = 0; r < mrzRowCount(); ++r) {
        const std::string& want = truth[static_cast<size_t>(r)];
        const size_t length = strnlen(g_MrzOcr.text[r], kMrzRowBytes);
        if (want == "NONE" || length != want.size() || mrzRowChars(r) != static_cast<int>(want.size()))
            continue;
        size_t right = 0;
        for (size_t j = 0; j < length; ++j)
            right += g_MrzOcr.text[r][j] == want[j] ? 1 : 0;
        // Fewer than half the characters right means the row is not this truth line. With 44
        // characters and 20 right, 40 < 44, so the row is reported as unmatched.
        if (2 * right < length) {
            out << "unmatched row " << r << '\n';
            continue;
        }
        for (int j = 0; j < static_cast<int>(length); ++j) {
            const char read = g_MrzOcr.text[r][j];
            if (read == '*' || read == want[static_cast<size_t>(j)])
                continue;
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            const FieldAt at = fieldAt(truth, r, j);
            // When the text differs from the box's own character, post-processing changed it, so
            // the box's reading source would be misleading.
            std::string source = b.character != static_cast<uint8_t>(read) ? "post"
                                                                            : readingName(mrzBoxReadingOf(r, j));
            if (pass == 2 && source != "post")
                source = "turned-" + source;
            out << "misread " << r << ' ' << j << " read " << read << " truth " << want[static_cast<size_t>(j)]
                << " box " << printable(b.character) << " doubt " << (b.rivals[0] != 0 ? "yes" : "no")
                << " source " << source << " field " << at.name << " checked " << (at.checked ? "yes" : "no")
                << '\n';
        }
    }
}

// Characters other than letters, digits, '-', '_' and '.' as '_'.
std::string fileSafe(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return name;
}

} // namespace

std::string DumpName(const std::string& name)
{
    // Keeps the part after the last '/', then drops the last extension unless the dot is the first
    // character. For example, /x/frame_01.jpg gives frame_01.
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    // An empty base, from a path ending in '/', becomes frame.
    return base.empty() ? "frame" : fileSafe(base);
}

std::string DumpSampleName(const std::string& level, const std::string& group, const std::string& file, size_t index)
{
    // A group name may hold '/' (9/30/30): it is part of the name, not a
    // directory.
    return fileSafe(level) + "_" + (file.empty() ? fileSafe(group) + "_" + std::to_string(index) : DumpName(file));
}

std::string DumpRunName(const std::string& name, const RoadRun& run)
{
    // The suffixes keep the dumps of a turned or straightened run of the same frame from
    // overwriting each other.
    return name + (run.turned ? ".turned" : "") + (run.straightened ? ".straight" : "");
}

bool DumpRecognition(const std::string& directory, const std::string& name, const std::string& made,
                     const std::vector<std::string>& truth, const std::vector<std::string>& read, bool reported,
                     const RoadRun& run, std::string& error)
{
    const std::string stem = directory + "/" + name;
    // The grey store and the reading pass are read once up front; the reclassification below
    // overwrites grids and features, but not these.
    const cv::Mat store = greyStoreMat();
    const cv::Rect area = readArea(store);
    const int pass = mrzReadPass();

    std::ostringstream text;
    char straightened[96] = "no";
    if (run.straightened)
        std::snprintf(straightened, sizeof(straightened), "by %.1f degrees, enlarged %.2f times", run.degrees,
                      run.enlargement);
    text << "frame " << name << "\nreported " << (reported ? "yes" : "no") << ", turned by 180 degrees "
         << (run.turned ? "yes" : "no") << ", straightened " << straightened << ", reading pass " << pass << '\n';
    if (!made.empty())
        text << "made: " << made << '\n';
    text << "truth:\n";
    for (const std::string& l : truth)
        text << "  " << l << '\n';
    text << "read:\n";
    for (const std::string& l : read)
        text << "  " << l << '\n';
    writeMisreads(text, truth, pass);
    text << "window " << area.x << "," << area.y << " " << area.width << "x" << area.height << ", "
         << mrzRowCount() << " rows\n";

    cv::Mat boxes;
    if (!area.empty())
        cv::cvtColor(store(area), boxes, cv::COLOR_GRAY2BGR);
    for (int r = 0; r < mrzRowCount(); ++r) {
        const std::string want = r < static_cast<int>(truth.size()) && truth[static_cast<size_t>(r)] != "NONE"
                                     ? truth[static_cast<size_t>(r)]
                                     : std::string();
        // Truth characters are shown only when the row's box count equals the truth line's length;
        // otherwise positions would not correspond.
        const bool aligned = static_cast<int>(want.size()) == mrzRowChars(r);
        text << "row " << r << ": " << mrzRowChars(r) << " boxes" << (want.empty() || aligned ? "" : " (truth has ")
             << (want.empty() || aligned ? "" : std::to_string(want.size()) + ")") << '\n';
        for (int j = 0; j < mrzRowChars(r); ++j) {
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[r][j];
            const bool rejected = b.character == '*';
            const bool wrong = aligned && !rejected && static_cast<uint8_t>(want[static_cast<size_t>(j)]) != b.character;
            if (!boxes.empty()) {
                // Colours are BGR: red for a rejected box, blue for a wrong one, green otherwise.
                const cv::Scalar colour = rejected ? cv::Scalar(0, 0, 255) : wrong ? cv::Scalar(255, 0, 0) : cv::Scalar(0, 160, 0);
                cv::rectangle(boxes, cv::Point(b.left - area.x, b.top - area.y),
                              cv::Point(b.right - area.x, b.bottom - area.y), colour, 1);
            }
            text << "  " << j << " '" << printable(b.character) << "'";
            if (aligned)
                text << " truth '" << want[static_cast<size_t>(j)] << "'";
            text << " box " << b.left << "," << b.top << "-" << b.right << "," << b.bottom << " threshold "
                 << static_cast<int>(b.greyThreshold);
            if (b.rivals[0] != 0) {
                text << " rivals ";
                for (int k = 0; k < kMrzMaxRivals && b.rivals[k] != 0; ++k)
                    text << printable(b.rivals[k]);
            }
            if (b.nearest != 0)
                text << " nearest '" << printable(b.nearest) << "'" << (b.nearlyRead ? " nearly read" : "");
            if (mrzBoxReadingOf(r, j) != MrzBoxReading::kFirst)
                text << " read by " << readingName(mrzBoxReadingOf(r, j));
            text << '\n';
            // Boxes of a turned reading pass are sampled mirrored into another
            // place: their grids are not taken again.
            if (!(rejected || wrong) || pass == 2)
                continue;
            if (!ExtractCharGrid(j, r, false, false)) {
                text << "    no grid: the box's border never clears of ink, or no ink box\n";
                continue;
            }
            int32_t classByte = 0, spare = 0, confidence = 0;
            // The reclassification fills g_MrzCandidates, which writeNearest then lists alongside
            // the grid.
            const uint8_t again = ClassifyCharGrid(kGroup, kRelax, classByte, spare, confidence);
            text << "    classified again: '" << printable(again) << "'\n";
            writeGrid(text, g_MrzGrids.input);
            writeNearest(text);
        }
    }

    // The images are written before the text. The first failed write returns false, leaving any
    // files already written in place.
    if (!area.empty() && !cv::imwrite(stem + ".band.png", store(area))) {
        error = "cannot write " + stem + ".band.png";
        return false;
    }
    if (!boxes.empty() && !cv::imwrite(stem + ".boxes.png", boxes)) {
        error = "cannot write " + stem + ".boxes.png";
        return false;
    }
    std::ofstream out(stem + ".txt", std::ios::trunc);
    out << text.str();
    if (!out.flush()) {
        error = "cannot write " + stem + ".txt";
        return false;
    }
    return true;
}
