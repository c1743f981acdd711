// Runs the engine's MRZ segmentation over a rendered image and compares the
// row table with the ground truth. Header only: the renderer itself does not
// depend on the engine; the tests and mrzsegrate, which link both, use this.
#pragma once

#include "MrzRenderer.h"

#include "FrameStores.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzSegmentation.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

namespace mrzrender {

struct SegmentationVerdict {
    uint8_t status = 0xFF;
    int rows = 0;          // rows in the row table
    bool rowsRight = false; // as many rows as lines, each with as many boxes as characters
    int boxes = 0;         // ground-truth characters
    int boxesRight = 0;    // boxes within the tolerance of their ground truth
    int worstError = 0;    // largest edge difference over the matched boxes, pixels
    bool Perfect() const { return rowsRight && boxesRight == boxes; }
};

// The engine's OCR image: 1280 x 960 of the grey store, filled with the grey
// of the image's top-left pixel, the image (grey, or BGR made grey) at (x, y)
// and the window over it.
inline void LoadIntoGreyStore(const cv::Mat& image, int x, int y)
{
    cv::Mat grey = image;
    if (image.type() == CV_8UC3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    FrameStores& stores = FrameStores::Instance();
    cv::Mat store(FrameStores::kHeight, FrameStores::kWidth, CV_8U, stores.Grey(), FrameStores::kGreyStride);
    store.setTo(cv::Scalar(grey.empty() ? 0 : grey.at<uchar>(0, 0)));
    PasteImage(grey, store, x, y);
    InitMrzWindow(1280, 960);
    SetMrzWindow(y, grey.rows, x, grey.cols);
}

// Segments what LoadIntoGreyStore loaded, as the decode driver does: the
// recognition state and the label buffer cleared, then the front end.
inline uint8_t SegmentLoaded()
{
    ClearOcrState();
    FrameStores::Instance().ClearLabels();
    return RunMrzOcr();
}

// Compares the row table with the ground truth moved by (dx, dy).
inline SegmentationVerdict CompareWithTruth(const Rendered& r, int dx, int dy, int tolerance)
{
    SegmentationVerdict v;
    v.status = mrzSegmentStatus();
    v.rows = mrzRowCount();
    v.rowsRight = v.rows == static_cast<int>(r.lines.size());
    for (size_t l = 0; l < r.boxes.size(); ++l) {
        const int n = static_cast<int>(r.boxes[l].size());
        v.boxes += n;
        if (static_cast<int>(l) >= v.rows || mrzRowChars(static_cast<int>(l)) != n) {
            v.rowsRight = false;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const PixelBox& t = r.boxes[l][i].box;
            const MrzCharBox& b = g_MrzOcr.rowTable.boxes[l][i];
            const int error = std::max({std::abs(b.left - (t.left + dx)), std::abs(b.right - (t.right + dx)),
                                        std::abs(b.top - (t.top + dy)), std::abs(b.bottom - (t.bottom + dy))});
            if (error <= tolerance)
                ++v.boxesRight;
            v.worstError = std::max(v.worstError, error);
        }
    }
    return v;
}

} // namespace mrzrender
