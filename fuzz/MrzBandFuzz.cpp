// libFuzzer target over the engine's MRZ road on a small grey band: the band
// goes into the grey store as a camera without cropping puts it there, then
// segmentation, character classification, the text rules, the OCR-B checks
// and the format check run on it as the decode driver runs them.
//
// Input: byte 0 and byte 1 give the band's width (64 to 575) and height (16
// to 79) in pixels; the rest are its grey pixels, row by row, repeated when
// the input is shorter than the band.

#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzClassTables.h"
#include "MrzFormats.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzReadCharacters.h"
#include "MrzSegmentation.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kOcrWidth = 1280;
constexpr int kOcrHeight = 960;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        InitMrzWindow(kOcrWidth, kOcrHeight);
        setMrzFormatTable(nullptr, 0);
        SetMrzClassTables(nullptr);
        return true;
    }();
    (void)once;
    if (size < 3)
        return 0;
    const int width = 64 + data[0] * 2;
    const int height = 16 + (data[1] & 63);
    const uint8_t* pixels = data + 2;
    const size_t count = size - 2;

    cv::Mat store = greyStoreMat();
    store(cv::Rect(0, 0, kOcrWidth, kOcrHeight)).setTo(255);
    size_t k = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = store.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x, ++k)
            row[x] = pixels[k % count];
    }

    ClearOcrState();
    SetMrzWindow(0, height, 0, width);
    FrameStores::Instance().ClearLabels();
    RunMrzOcr();
    const int rows = mrzRowCount();
    if (rows < 0 || rows > kMrzMaxRows)
        __builtin_trap();
    if (rows > 0) {
        const bool decoded = ReadMrzCharacters(0);
        PostProcessMrzText();
        CheckOCRBAlignment();
        CheckFontOCRB();
        (void)hasMrzFormat(g_MrzOcr.text, mrzRowCount());
        if (decoded)
            (void)validateMrzLines(g_MrzOcr.text, mrzRowCount());
    }
    ClearOcrState();
    SetMrzWindow(0, kOcrHeight, 0, kOcrWidth);
    return 0;
}
