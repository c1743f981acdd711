// The engine's MRZ road for one frame: the decode driver of an engine without
// its runner (a 1280 x 960 head with its band at row 340, MRZ validation on)
// reads the frame, and its stages are timed as it runs them: for a colour
// frame the presence test's crop analysis, then segmentation, character
// classification, text post-processing with the OCR-B checks and format
// validation, and the 180-degree retry. The recognition state is one per
// process: one road, on one thread.
#pragma once

#include "BenchTally.h"
#include "CMrzExtraFormats.h"
#include "DocumentHooks.h"
#include "MrzOcrState.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RoadResult {
    EngineOutcome outcome;
    cv::Mat band;        // the window pixels the zone was read from (the same for the reference engine)
    bool turned = false; // read on the frame turned by 180 degrees
};

// One reading run of a decode: over the frame as it came or turned by 180
// degrees, and over the window as it was or straightened.
struct RoadRun {
    bool turned = false;
    bool straightened = false;
    double degrees = 0;     // the straightening's turn
    double enlargement = 1; // and how much it enlarged the text
};

class CReaderEngine;

class MrzRoad : private DecodeObserver {
public:
    // The camera's MRZ band of a frame without cropping: rows 340 to 619 of a
    // 1280 x 960 frame, so that the frame turned by 180 degrees puts a turned
    // zone back into the band.
    static constexpr int kBandTop = 340;
    static constexpr int kBandRows = 280;
    static constexpr int kOcrWidth = 1280;
    static constexpr int kOcrHeight = 960;

    MrzRoad();
    ~MrzRoad() override;
    MrzRoad(const MrzRoad&) = delete;
    MrzRoad& operator=(const MrzRoad&) = delete;

    // Reads a grey frame (at most 1280 x 960) as a camera without cropping
    // does: the frame goes into the grey store and the band is decoded.
    RoadResult ReadGreyFrame(const cv::Mat& grey);
    // Reads a colour frame (at most 2048 x 1536) as the crop road does: the
    // frame goes into the colour store, the crop analysis looks for the
    // document and, when it finds one, its MRZ window is decoded.
    RoadResult ReadColourFrame(const cv::Mat& bgr);
    // Called after each decode of a window (the first, the one of the frame
    // turned by 180 degrees and those of the window straightened) with the
    // rows read, whether they would be reported and which run it was, while
    // the recognition state and the window's pixels still hold them: the
    // dump looks at them there.
    using Inspector = std::function<void(const std::vector<std::string>& lines, bool reported, const RoadRun& run)>;
    void SetInspector(Inspector inspect) { m_inspect = std::move(inspect); }

private:
    void StageBegins(Stage stage) override;
    void StageEnds(Stage stage) override;
    void RunBegins(const MrzWindow& window, bool turned, const MrzTextTilt* straightened) override;
    void RunJudged(bool turned, bool reported) override;
    void decodeMrz(RoadResult& r);

    CMrzExtraFormats m_extraFormats;
    std::shared_ptr<CReaderEngine> m_engine;
    Inspector m_inspect;
    // The frame being read: its result, the run under way, the window of the
    // first run and the same window of the turned frame, the CPU time a stage
    // began.
    RoadResult* m_result = nullptr;
    RoadRun m_run;
    MrzWindow m_firstWindow{};
    cv::Mat m_turnedBand;
    double m_stageStart = 0;
};

// The text rows the recognition holds (the zone as read, '*' for rejects).
std::vector<std::string> MrzTextRows();
