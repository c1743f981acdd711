// The tilt of the text in the MRZ window (MrzTextTilt.h).
//
// The blobs are the components of the label buffer (ink, and ink the blob
// filter erased), boxed in one pass over the window. Each blob of about a
// character's size gives its centre. For angles from -25 to 25 degrees the
// centres are projected across the rows into bins of a third of the usual
// blob height; the angle at which the projection is sharpest (the sum of the
// squared counts of neighbouring bin pairs) is the text's. Its fullest bin
// pair must hold a row: ten blobs or more that follow each other at most two
// and a half blob heights apart. A least-squares line through that row gives
// the final angle and the row's middle.
#include "MrzTextTilt.h"

#include "ChannelWarp.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzCharGrid.h"
#include "MrzClassify.h"
#include "MrzOcrState.h"
#include "MrzSegmentation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLabels = 0x8000;
// A character turned by up to 25 degrees, from the small '<' at a pitch of
// 13 pixels to a full glyph at 35 rows.
constexpr int kMinHeight = 7;
constexpr int kMaxHeight = 45;
constexpr int kMinWidth = 3;
constexpr int kMaxWidth = 45;
constexpr int kMinPixels = 12;
// More blobs than this are texture, not text: the window is not measured.
constexpr int kMaxBlobs = 4096;
constexpr int kMinRowCharacters = 10;
constexpr double kCoarseStep = 0.5;
constexpr double kFineStep = 0.1;

struct Box {
    uint16_t left, right, top, bottom;
    uint16_t pixels;
};

struct Blob {
    float x, y;
    int height;
};

// The boxes of the labels of one window (static: 320 KB, runner thread
// only); every pass leaves the entries it used cleared.
Box s_boxes[kLabels];

std::vector<Blob> characterBlobs(MrzTiltScan scan)
{
    const MrzWindow& w = g_MrzOcr.window;
    std::vector<Blob> blobs;
    if (w.right < w.left || w.bottom < w.top)
        return blobs;
    const uint16_t* labels = FrameStores::Instance().Labels();
    int last = 0;
    for (int x = w.left; x <= w.right; ++x) {
        const uint16_t* column = labels + static_cast<size_t>(x) * FrameStores::kHeight;
        for (int y = w.top; y <= w.bottom; ++y) {
#if defined(__SSE2__)
            // Eight labels below 4 (paper, or ink without a component) are
            // passed over at once in a vector,
            if (scan == MrzTiltScan::Vector && y + 7 <= w.bottom) {
                const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + y));
                const __m128i none = _mm_cmpeq_epi16(_mm_and_si128(eight, _mm_set1_epi16(-4)), _mm_setzero_si128());
                if (_mm_movemask_epi8(none) == 0xFFFF) {
                    y += 7;
                    continue;
                }
            }
#endif
            // and four at once in a word.
            if (y + 3 <= w.bottom) {
                uint64_t four;
                std::memcpy(&four, column + y, sizeof four);
                if ((four & 0xFFFCFFFCFFFCFFFCu) == 0) {
                    y += 3;
                    continue;
                }
            }
            // 2k and 2k + 1 (k >= 2): ink of component k, kept or erased;
            // a run of it down the column goes into its box whole.
            const int k = column[y] >> 1;
            if (k < 2)
                continue;
            const int first = y;
            while (y < w.bottom && column[y + 1] >> 1 == k)
                ++y;
            const int run = y - first + 1;
            Box& b = s_boxes[k];
            last = std::max(last, k);
            if (b.pixels == 0) {
                b = {static_cast<uint16_t>(x), static_cast<uint16_t>(x), static_cast<uint16_t>(first),
                     static_cast<uint16_t>(y), static_cast<uint16_t>(std::min(run, 0xFFFF))};
                continue;
            }
            b.left = std::min<uint16_t>(b.left, static_cast<uint16_t>(x));
            b.right = std::max<uint16_t>(b.right, static_cast<uint16_t>(x));
            b.top = std::min<uint16_t>(b.top, static_cast<uint16_t>(first));
            b.bottom = std::max<uint16_t>(b.bottom, static_cast<uint16_t>(y));
            b.pixels = static_cast<uint16_t>(std::min(b.pixels + run, 0xFFFF));
        }
    }
    bool texture = false;
    for (int k = 2; k <= last; ++k) {
        const Box& b = s_boxes[k];
        const int width = b.right - b.left + 1;
        const int height = b.bottom - b.top + 1;
        if (!texture && b.pixels >= kMinPixels && width >= kMinWidth && width <= kMaxWidth && height >= kMinHeight &&
            height <= kMaxHeight) {
            if (blobs.size() < static_cast<size_t>(kMaxBlobs))
                blobs.push_back({(b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f, height});
            else
                texture = true;
        }
    }
    std::memset(s_boxes, 0, sizeof(Box) * static_cast<size_t>(last + 1));
    if (texture)
        blobs.clear();
    return blobs;
}

// Projection of the centres across rows at an angle: the bin of each centre.
struct Projection {
    double binHeight;
    std::vector<int> counts;
    double cosine = 1;
    double sine = 0;

    void Turn(double degrees)
    {
        cosine = std::cos(degrees * kPi / 180);
        sine = std::sin(degrees * kPi / 180);
    }

    // Rows grow downwards: a row at the angle has a constant y cos - x sin;
    // the offset keeps every bin of a 2048 x 1536 store positive.
    int Bin(const Blob& b) const
    {
        const double across = b.y * cosine - b.x * sine + FrameStores::kWidth;
        return std::clamp(static_cast<int>(across / binHeight), 0, static_cast<int>(counts.size()) - 2);
    }
    double Along(const Blob& b) const { return b.x * cosine + b.y * sine; }

    // The sharpness of the projection at the angle, and its fullest pair of
    // bins.
    double Score(const std::vector<Blob>& blobs, double degrees, int& fullest)
    {
        Turn(degrees);
        std::fill(counts.begin(), counts.end(), 0);
        int low = static_cast<int>(counts.size()), high = 0;
        for (const Blob& b : blobs) {
            const int bin = Bin(b);
            ++counts[static_cast<size_t>(bin)];
            low = std::min(low, bin);
            high = std::max(high, bin);
        }
        double score = 0;
        int most = -1;
        for (int i = std::max(low - 1, 0); i <= high; ++i) {
            const int pair = counts[static_cast<size_t>(i)] + counts[static_cast<size_t>(i) + 1];
            score += static_cast<double>(pair) * pair;
            if (pair > most) {
                most = pair;
                fullest = i;
            }
        }
        return score;
    }
};

// A row of text beside the measured one: this many blobs (a line of nine
// characters, some touching) in a pair of bins; rows follow each other at
// most this many characters apart (a zone's lines about 1.7).
constexpr int kMinNeighbourRowBlobs = 5;
constexpr double kMaxRowSpacing = 2.5;
// The margin of the straightened rows read, in characters (the larger of
// the usual blob height and the pitch).
constexpr double kTextRowsMargin = 1.5;

// How far the rows chained to the row through (mx, my) at `degrees` reach
// across it on one side (`side` 1: below, -1: above), for characters of
// `size` (the larger of their height and pitch: a zone of many '<' has a
// small usual blob height).
double rowsReach(const std::vector<Blob>& blobs, double mx, double my, double degrees, double size, int side)
{
    const double binHeight = std::max(2.0, size / 3.0);
    const double cosine = std::cos(degrees * kPi / 180), sine = std::sin(degrees * kPi / 180);
    // Bins counted outwards from the row's middle, within the window's reach.
    const int bins = static_cast<int>(FrameStores::kHeight / binHeight) + 2;
    std::vector<int> counts(static_cast<size_t>(bins) + 1, 0);
    for (const Blob& b : blobs) {
        const double across = side * ((b.y - my) * cosine - (b.x - mx) * sine);
        if (across >= 0 && across < bins * binHeight)
            ++counts[static_cast<size_t>(across / binHeight)];
    }
    const int gap = static_cast<int>(std::ceil(kMaxRowSpacing * size / binHeight));
    int last = 0;
    for (int k = 1; k < bins && k - last <= gap; ++k)
        if (counts[static_cast<size_t>(k)] + counts[static_cast<size_t>(k) + 1] >= kMinNeighbourRowBlobs)
            last = k + 1;
    return last * binHeight;
}

// The way up of the rows: about this many boxes are sampled, classified by
// the group and relaxation the reading uses.
constexpr int kWayUpSample = 16;
constexpr int kReadingGroup = 0;
constexpr int kReadingRelax = 2;

// A character of a zone: the classifier also knows '>', which is what a '<'
// turned upside down reads as.
bool zoneCharacter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<'; }

} // namespace

MrzTextTilt MeasureMrzTextTilt(MrzTiltScan scan)
{
    MrzTextTilt tilt;
    const std::vector<Blob> blobs = characterBlobs(scan);
    if (static_cast<int>(blobs.size()) < kMinRowCharacters)
        return tilt;
    std::vector<int> heights;
    heights.reserve(blobs.size());
    for (const Blob& b : blobs)
        heights.push_back(b.height);
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    const int usual = heights[heights.size() / 2];

    Projection p{std::max(2.0, usual / 3.0), {}};
    p.counts.assign(static_cast<size_t>(2.0 * (FrameStores::kWidth + FrameStores::kHeight) / p.binHeight) + 2, 0);
    double bestDegrees = 0, bestScore = -1;
    const auto tryAngle = [&](double degrees) {
        int fullest = 0;
        const double score = p.Score(blobs, degrees, fullest);
        // On equal sharpness the angle nearer level wins.
        if (score > bestScore || (score == bestScore && std::fabs(degrees) < std::fabs(bestDegrees))) {
            bestScore = score;
            bestDegrees = degrees;
        }
    };
    for (double d = -kMrzMostTilt; d <= kMrzMostTilt + 1e-9; d += kCoarseStep)
        tryAngle(d);
    const double coarse = bestDegrees;
    for (double d = coarse - kCoarseStep; d <= coarse + kCoarseStep + 1e-9; d += kFineStep)
        tryAngle(d);

    // The fullest row at that angle, in order along it.
    int fullest = 0;
    p.Score(blobs, bestDegrees, fullest);
    std::vector<std::pair<double, const Blob*>> row;
    for (const Blob& b : blobs) {
        const int bin = p.Bin(b);
        if (bin == fullest || bin == fullest + 1)
            row.emplace_back(p.Along(b), &b);
    }
    std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The longest run of blobs that follow each other as characters do.
    const double gap = 2.5 * usual;
    size_t runStart = 0, bestStart = 0, bestLength = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0 && row[i].first - row[i - 1].first > gap)
            runStart = i;
        if (i + 1 - runStart > bestLength) {
            bestLength = i + 1 - runStart;
            bestStart = runStart;
        }
    }
    if (static_cast<int>(bestLength) < kMinRowCharacters)
        return tilt;

    double sx = 0, sy = 0;
    for (size_t i = bestStart; i < bestStart + bestLength; ++i) {
        sx += row[i].second->x;
        sy += row[i].second->y;
    }
    const double n = static_cast<double>(bestLength);
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (size_t i = bestStart; i < bestStart + bestLength; ++i) {
        const double dx = row[i].second->x - mx;
        sxx += dx * dx;
        sxy += dx * (row[i].second->y - my);
    }
    tilt.found = true;
    tilt.degrees = sxx > 0 ? std::atan(sxy / sxx) * 180 / kPi : bestDegrees;
    // A fit pulled far off the projection's angle by a stray blob keeps the projection's.
    if (std::fabs(tilt.degrees - bestDegrees) > kCoarseStep)
        tilt.degrees = bestDegrees;
    tilt.x = mx;
    tilt.y = my;
    tilt.characters = static_cast<int>(bestLength);
    tilt.height = usual;
    std::vector<double> steps;
    for (size_t i = bestStart + 1; i < bestStart + bestLength; ++i)
        steps.push_back(row[i].first - row[i - 1].first);
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
    tilt.pitch = steps[steps.size() / 2];
    const double size = std::max<double>(usual, tilt.pitch);
    tilt.above = rowsReach(blobs, mx, my, tilt.degrees, size, -1);
    tilt.below = rowsReach(blobs, mx, my, tilt.degrees, size, 1);
    return tilt;
}

bool MrzTextOffLevel(const MrzTextTilt& tilt) { return tilt.found && std::fabs(tilt.degrees) > kMrzLevelTolerance; }

bool MrzTextBeyondReading(const MrzTextTilt& tilt)
{
    return tilt.found && std::fabs(tilt.degrees) > kMrzReadTolerance && tilt.characters >= kMrzSureRowCharacters &&
           tilt.pitch >= kMrzSurePitchToHeight * tilt.height;
}

bool MrzRowsWithinReading()
{
    const double most = std::tan(kMrzReadTolerance * kPi / 180);
    for (int r = 0; r < mrzRowCount(); ++r) {
        const int n = mrzRowChars(r);
        if (n < kMrzSureRowCharacters)
            continue;
        const MrzCharBox& first = g_MrzOcr.rowTable.boxes[r][0];
        const MrzCharBox& last = g_MrzOcr.rowTable.boxes[r][n - 1];
        const int along = last.centreColumn - first.centreColumn;
        if (along > 0 && std::abs(last.centreRow - first.centreRow) <= most * along)
            return true;
    }
    return false;
}

MrzTextTilt MrzTextTiltTurned(const MrzTextTilt& tilt, cv::Size size)
{
    MrzTextTilt turned = tilt;
    turned.x = std::min(size.width, FrameStores::kWidth) - 1 - tilt.x;
    turned.y = std::min(size.height, FrameStores::kHeight) - 1 - tilt.y;
    std::swap(turned.above, turned.below);
    return turned;
}

bool MrzRowsReadBetterTurned()
{
    const int rows = mrzRowCount();
    struct Place {
        int row, position;
    };
    std::vector<Place> boxes;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < mrzRowChars(r); ++j)
            boxes.push_back({r, j});
    const int step = std::max(1, static_cast<int>(boxes.size()) / kWayUpSample);
    std::vector<Place> sample;
    for (size_t i = static_cast<size_t>(step / 2); i < boxes.size(); i += static_cast<size_t>(step))
        sample.push_back(boxes[i]);
    const int sampled = static_cast<int>(sample.size());
    // More turned than upright readings by `margin` says upside down; the
    // sampling stops once the boxes left can no longer change that.
    const int margin = sampled / 4;
    int lead = 0; // turned readings less upright ones so far
    for (int k = 0; k < sampled; ++k) {
        const int left = sampled - k;
        if (lead - left > margin || lead + left <= margin)
            break;
        // Sampling writes the box's grey threshold: the box is kept as
        // segmentation left it. The turned grid is the upright one mirrored
        // both ways.
        MrzCharBox& box = g_MrzOcr.rowTable.boxes[sample[k].row][sample[k].position];
        const MrzCharBox kept = box;
        if (ExtractCharGrid(sample[k].position, sample[k].row, false, false)) {
            int32_t classByte = 0, spare = 0, confidence = 0;
            lead -= zoneCharacter(ClassifyCharGrid(kReadingGroup, kReadingRelax, classByte, spare, confidence));
            MirrorGridLeftRight();
            MirrorGridTopBottom();
            std::memcpy(g_MrzGrids.input, g_MrzGrids.binary, sizeof g_MrzGrids.input);
            lead += zoneCharacter(ClassifyCharGrid(kReadingGroup, kReadingRelax, classByte, spare, confidence));
        }
        box = kept;
    }
    return sampled > 0 && lead > margin;
}

double MrzTextEnlargement(const MrzTextTilt& tilt, int windowWidth)
{
    if (!tilt.found || tilt.pitch <= 0 || tilt.pitch >= kMrzSmallPitch)
        return 1.0;
    const double fits = windowWidth / (44.0 * tilt.pitch);
    return std::max(1.0, std::min({kMrzNominalPitch / tilt.pitch, 2.0, fits}));
}

void MrzStraightenedTextRows(const MrzTextTilt& tilt, int& firstRow, int& rowCount)
{
    const MrzWindow& w = g_MrzOcr.window;
    firstRow = w.top;
    rowCount = w.bottom - w.top + 1;
    if (!tilt.found || tilt.height <= 0 || w.right < w.left || w.bottom < w.top)
        return;
    // The row lies on the window's middle row, enlarged about it.
    const double scale = MrzTextEnlargement(tilt, w.right - w.left + 1);
    const double middle = (w.top + w.bottom) / 2.0;
    const double margin = kTextRowsMargin * std::max<double>(tilt.height, tilt.pitch);
    const int top = std::max<int>(w.top, static_cast<int>(std::floor(middle - scale * (tilt.above + margin))));
    const int bottom = std::min<int>(w.bottom, static_cast<int>(std::ceil(middle + scale * (tilt.below + margin))));
    if (bottom >= top) {
        firstRow = top;
        rowCount = bottom - top + 1;
    }
}

cv::Matx23d StraightenMrzWindow(const cv::Mat& source, const MrzTextTilt& tilt)
{
    const MrzWindow& w = g_MrzOcr.window;
    if (source.empty() || w.right < w.left || w.bottom < w.top)
        return cv::Matx23d(1, 0, 0, 0, 1, 0);
    const cv::Rect area(w.left, w.top, w.right - w.left + 1, w.bottom - w.top + 1);
    cv::Mat window = greyStoreMat()(area);
    // Turned about the row's middle, which then moves to the window's middle
    // row; the transform maps store coordinates to the window's own.
    const double scale = MrzTextEnlargement(tilt, area.width);
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(tilt.x), static_cast<float>(tilt.y)),
                                        tilt.degrees, scale);
    // An enlarged row spreads about its middle: that goes to the window's middle.
    m.at<double>(0, 2) += (scale > 1 ? (w.left + w.right) / 2.0 - tilt.x : 0) - area.x;
    m.at<double>(1, 2) += (w.top + w.bottom) / 2.0 - tilt.y - area.y;
    // Only the rows of the text are turned; the rows beyond them repeat
    // their edge rows (segmentation reads none of them).
    int firstRow = 0, rowCount = 0;
    MrzStraightenedTextRows(tilt, firstRow, rowCount);
    const int top = firstRow - area.y, bottom = top + rowCount;
    cv::Mat rows = m.clone();
    rows.at<double>(1, 2) -= top;
    cv::Mat text = window.rowRange(top, bottom);
    // A grey source (never the store itself) is warped straight into the
    // window's rows, pixel for pixel as the library's warp makes them.
    if (source.type() == CV_8UC1 && CanWarpChannel(source, 0, rows, text.size()))
        WarpChannelReplicatedInto(source, 0, rows, text);
    else
        cv::warpAffine(source, text, rows, text.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    for (int y = 0; y < top; ++y)
        window.row(top).copyTo(window.row(y));
    for (int y = bottom; y < window.rows; ++y)
        window.row(bottom - 1).copyTo(window.row(y));
    cv::Matx23d toStore = m;
    toStore(0, 2) += area.x;
    toStore(1, 2) += area.y;
    return toStore;
}
