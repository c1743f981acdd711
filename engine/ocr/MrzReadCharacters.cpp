#include "MrzReadCharacters.h"

#include "MrzCharGrid.h"
#include "MrzClassify.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"

namespace {

int g_pass = 0;
int g_ratio = 1024;

constexpr int kRelax = 2;
constexpr int kHalf = 512;

uint8_t readBox(int group, int position, int row, bool turned)
{
    if (!ExtractCharGrid(position, row, turned, turned))
        return '*';
    int32_t classByte = 0;
    int32_t spare = 0;
    return ClassifyCharGrid(group, kRelax, classByte, spare, g_MrzOcr.rowTable.boxes[row][position].confidence);
}

int ratioOf(int rejects, int boxes) { return boxes == 0 ? 1024 : rejects * 1024 / boxes; }

int readNormally(int group)
{
    int rejects = 0;
    int boxes = 0;
    const int rows = mrzRowCount();
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < mrzRowChars(i); ++j) {
            const uint8_t c = readBox(group, j, i, false);
            g_MrzOcr.rowTable.boxes[i][j].character = c;
            ++boxes;
            if (c == '*')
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
            const uint8_t c = j < own ? readBox(group, j, i, true) : '*';
            g_MrzOcr.rowTable.boxes[target][count - 1 - j].character = c;
            ++boxes;
            if (c == '*')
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
    // Rows with gaps are printed words, not a zone: formats without a check
    // digit (6/10, 6/11, the one-line document numbers) would take them.
    return accepted && g_ratio <= kHalf && MrzRowsEvenlySpaced();
}

int mrzReadPass() { return g_pass; }
int mrzRejectRatio() { return g_ratio; }
