#include "MrzReadCharacters.h"

#include "MrzCharGrid.h"
#include "MrzClassify.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"

#include <cstring>

namespace {

int g_pass = 0;
int g_ratio = 1024;

constexpr int kRelax = 2;
constexpr int kHalf = 512;

struct Reading {
    uint8_t character = '*';
    uint8_t rivals[kMrzMaxRivals] = {};
    uint8_t nearest = 0;
};

Reading classifyBox(int group, int position, int row, bool turned, MrzGridInk ink)
{
    Reading r;
    if (!ExtractCharGrid(position, row, turned, turned, ink))
        return r;
    int32_t classByte = 0;
    int32_t spare = 0;
    r.character = ClassifyCharGrid(group, kRelax, classByte, spare, g_MrzOcr.rowTable.boxes[row][position].confidence);
    std::memcpy(r.rivals, mrzLastAnswerMargin().rivals, sizeof r.rivals);
    r.nearest = mrzLastAnswerMargin().nearest;
    return r;
}

// Reads one box: its character and the characters nearly read instead. A box
// no prototype takes is read once more by its darker ink only: blur and ink
// spread fill counters and join strokes with grey the grid's own threshold
// counts as ink. The second reading passes the same prototypes and limits.
Reading readBox(int group, int position, int row, bool turned)
{
    const Reading own = classifyBox(group, position, row, turned, MrzGridInk::kOwnThreshold);
    if (own.character != '*')
        return own;
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    const uint8_t ownThreshold = box.greyThreshold;
    const Reading darker = classifyBox(group, position, row, turned, MrzGridInk::kDarkerHalf);
    if (darker.character != '*')
        return darker;
    box.greyThreshold = ownThreshold;
    return own;
}

void writeBox(int row, int position, const Reading& r)
{
    MrzCharBox& box = g_MrzOcr.rowTable.boxes[row][position];
    box.character = r.character;
    std::memcpy(box.rivals, r.rivals, sizeof box.rivals);
    box.nearest = r.nearest;
}

int ratioOf(int rejects, int boxes) { return boxes == 0 ? 1024 : rejects * 1024 / boxes; }

int readNormally(int group)
{
    int rejects = 0;
    int boxes = 0;
    const int rows = mrzRowCount();
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < mrzRowChars(i); ++j) {
            const Reading r = readBox(group, j, i, false);
            writeBox(i, j, r);
            ++boxes;
            if (r.character == '*')
                ++rejects;
        }
    }
    return ratioOf(rejects, boxes);
}

// Row i, position j is sampled turned and written to row (rows - 1 - i),
// position (count - 1 - j), count being the target row's character count.
// Positions beyond row i's own count hold no box: they read as rejects.
int readTurned(int group)
{
    int rejects = 0;
    int boxes = 0;
    const int rows = mrzRowCount();
    for (int i = 0; i < rows; ++i) {
        const int target = rows - 1 - i;
        const int count = mrzRowChars(target);
        const int own = mrzRowChars(i);
        for (int j = 0; j < count; ++j) {
            const Reading r = j < own ? readBox(group, j, i, true) : Reading{};
            writeBox(target, count - 1 - j, r);
            ++boxes;
            if (r.character == '*')
                ++rejects;
        }
    }
    return ratioOf(rejects, boxes);
}

} // namespace

bool ReadMrzCharacters(int group)
{
    g_pass = 1;
    g_ratio = readNormally(group);
    if (g_ratio > kHalf) {
        const int turned = readTurned(group);
        if (turned < g_ratio) {
            g_pass = 2;
            g_ratio = turned;
        } else {
            g_pass = 3;
            g_ratio = readNormally(group);
        }
    }
    const bool accepted = PostProcessMrzText();
    // Rows with gaps, or with other lines between them, are printed words, not
    // a zone: formats without a check digit (6/10, 6/11, the one-line document
    // numbers) would take them.
    return accepted && g_ratio <= kHalf && MrzRowsEvenlySpaced();
}

int mrzReadPass() { return g_pass; }
int mrzRejectRatio() { return g_ratio; }
