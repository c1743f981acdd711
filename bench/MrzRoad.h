// The engine's MRZ road, stage by stage as the decode driver runs it for one
// frame: the MRZ window, segmentation, character classification, text
// post-processing, the OCR-B checks, format validation and the 180-degree
// retry; for a colour frame the crop-and-rotate analysis before it. It calls
// the engine's own functions and times each stage. The recognition state is
// one per process: one road, on one thread.
#pragma once

#include "BenchTally.h"
#include "CImageCapture.h"
#include "CMrzExtraFormats.h"
#include "CropAndRotate.h"

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

struct RoadResult {
    EngineOutcome outcome;
    cv::Mat band;        // the window pixels the zone was read from (the same for the reference engine)
    bool turned = false; // read on the frame turned by 180 degrees
};

class MrzRoad {
public:
    // The camera's MRZ band of a frame without cropping: rows 340 to 619 of a
    // 1280 x 960 frame, so that the frame turned by 180 degrees puts a turned
    // zone back into the band.
    static constexpr int kBandTop = 340;
    static constexpr int kBandRows = 280;
    static constexpr int kOcrWidth = 1280;
    static constexpr int kOcrHeight = 960;

    MrzRoad();
    MrzRoad(const MrzRoad&) = delete;
    MrzRoad& operator=(const MrzRoad&) = delete;

    // Reads a grey frame (at most 1280 x 960) as a camera without cropping
    // does: the frame goes into the grey store and the band is decoded.
    RoadResult ReadGreyFrame(const cv::Mat& grey);
    // Reads a colour frame (at most 2048 x 1536) as the crop road does: the
    // frame goes into the colour store, the crop analysis looks for the
    // document and, when it finds one, its MRZ window is decoded.
    RoadResult ReadColourFrame(const cv::Mat& bgr);
    // Called after each decode of a window (the first, and the one of the
    // frame turned by 180 degrees) with the rows read, whether they would be
    // reported and whether the frame was turned, while the recognition state
    // still holds them: the dump looks at them there.
    using Inspector = std::function<void(const std::vector<std::string>& lines, bool reported, bool turned)>;
    void SetInspector(Inspector inspect) { m_inspect = std::move(inspect); }

private:
    bool decodeMrz(bool crop, int turnRows, int turnColumns, RoadResult& r);
    bool decode(EngineOutcome& o);
    cv::Mat windowPixels() const;

    CMrzExtraFormats m_extraFormats;
    CCropAndRotate m_crop;
    CImageCapture m_capture;
    bool m_fontOk = false; // the OCR-B results of the last decode that found rows
    int m_layout = 0;
    Inspector m_inspect;
};

// The text rows the recognition holds (the zone as read, '*' for rejects).
std::vector<std::string> MrzTextRows();
