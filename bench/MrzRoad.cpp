#include "MrzRoad.h"

#include "BenchClock.h"
#include "CImageCapture.h"
#include "CReaderEngine.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzClassTables.h"
#include "MrzFormats.h"
#include "MrzPostProcess.h"
#include "MrzSegmentation.h"
#include "MrzTextTilt.h"

#include <algorithm>
#include <cstring>

std::vector<std::string> MrzTextRows()
{
    std::vector<std::string> rows;
    for (int r = 0; r < mrzRowCount(); ++r)
        rows.emplace_back(g_MrzOcr.text[r], strnlen(g_MrzOcr.text[r], kMrzRowBytes));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

namespace {

cv::Mat WindowPixels(const MrzWindow& w)
{
    if (w.right < w.left || w.bottom < w.top)
        return cv::Mat();
    return greyStoreMat()(cv::Rect(w.left, w.top, w.right - w.left + 1, w.bottom - w.top + 1)).clone();
}

} // namespace

MrzRoad::MrzRoad() : m_engine(CReaderEngine::Create())
{
    // As the engine object sets itself up: the OCR image size, the extra
    // formats behind the built-in ones, the trained classifier tables.
    InitMrzWindow(kOcrWidth, kOcrHeight);
    setMrzFormatTable(&m_extraFormats.Tables(), 0);
    SetMrzClassTables(nullptr);
    // A cropping head of 1280 x 960 with its band at row 340; only a zone
    // that matches a format with its check digits is reported.
    m_engine->frame = {kOcrWidth, kOcrHeight, kBandTop, 5, 0};
    m_engine->mrzValidation = 1;
    m_engine->decodeObserver = this;
}

MrzRoad::~MrzRoad() { m_engine->decodeObserver = nullptr; }

void MrzRoad::StageBegins(Stage) { m_stageStart = ThreadCpuMs(); }

void MrzRoad::StageEnds(Stage stage)
{
    const double ms = ThreadCpuMs() - m_stageStart;
    EngineOutcome& o = m_result->outcome;
    switch (stage) {
    case Stage::Crop: o.cropMs += ms; break;
    case Stage::Segment: o.segmentMs += ms; break;
    case Stage::Classify: {
        // The classifier's pass ends with the text rules; they run once more
        // on their own (they only rebuild the text from the row table) to
        // split the time between classification and post-processing.
        const double t0 = ThreadCpuMs();
        PostProcessMrzText();
        const double rules = ThreadCpuMs() - t0;
        o.classifyMs += std::max(0.0, ms - rules);
        o.postMs += rules;
        break;
    }
    case Stage::Post: o.postMs += ms; break;
    }
}

void MrzRoad::RunBegins(const MrzWindow& window, bool turned, const MrzTextTilt* straightened)
{
    m_run = RoadRun{turned, straightened != nullptr, straightened ? straightened->degrees : 0,
                    straightened ? MrzTextEnlargement(*straightened, window.right - window.left + 1) : 1};
    // The reference reads the first run's window: of the frame as it came,
    // or of the turned frame when the zone was found there.
    if (!turned) {
        m_firstWindow = window;
        m_result->band = WindowPixels(window);
    } else {
        m_turnedBand = WindowPixels(m_firstWindow);
    }
}

void MrzRoad::RunJudged(bool, bool reported)
{
    m_result->outcome.lines = MrzTextRows();
    if (m_inspect)
        m_inspect(m_result->outcome.lines, reported, m_run);
}

void MrzRoad::decodeMrz(RoadResult& r)
{
    m_result = &r;
    m_turnedBand.release();
    r.outcome.reported = m_engine->DecodeMrz() != 0;
    r.turned = EngineStatics::Instance().ImageCapture().ImageTurned();
    if (r.turned)
        r.band = m_turnedBand;
}

RoadResult MrzRoad::ReadGreyFrame(const cv::Mat& grey)
{
    RoadResult r;
    m_result = &r;
    cv::Mat store = greyStoreMat();
    store(cv::Rect(0, 0, kOcrWidth, kOcrHeight)).setTo(cv::Scalar(0));
    if (!grey.empty() && grey.type() == CV_8UC1) {
        const cv::Rect area = cv::Rect(0, 0, grey.cols, grey.rows) & cv::Rect(0, 0, kOcrWidth, kOcrHeight);
        grey(area).copyTo(store(area));
    }
    m_engine->frame.width = kOcrWidth;
    m_engine->frame.height = kOcrHeight;
    m_engine->cropFlag = 0;
    decodeMrz(r);
    r.outcome.ms = r.outcome.segmentMs + r.outcome.classifyMs + r.outcome.postMs;
    m_result = nullptr;
    return r;
}

RoadResult MrzRoad::ReadColourFrame(const cv::Mat& bgr)
{
    RoadResult r;
    if (bgr.empty() || bgr.type() != CV_8UC3 || bgr.cols > FrameStores::kWidth || bgr.rows > FrameStores::kHeight) {
        r.outcome.ran = false;
        return r;
    }
    m_result = &r;
    FrameStores::Instance().ClearColour();
    bgr.copyTo(colourStoreRegion(bgr.rows, bgr.cols));
    m_engine->frame.width = bgr.cols;
    m_engine->frame.height = bgr.rows;
    m_engine->cropFlag = 1;
    if (m_engine->DocumentPresent() != 0)
        decodeMrz(r);
    r.outcome.ms = r.outcome.cropMs + r.outcome.segmentMs + r.outcome.classifyMs + r.outcome.postMs;
    m_result = nullptr;
    return r;
}
