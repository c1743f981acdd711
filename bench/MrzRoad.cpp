#include "MrzRoad.h"

#include "BenchClock.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzClassTables.h"
#include "MrzFormats.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzReadCharacters.h"
#include "MrzSegmentation.h"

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

MrzRoad::MrzRoad() : m_capture(m_crop)
{
    // As the engine object sets itself up: the OCR image size, the extra
    // formats behind the built-in ones, the trained classifier tables.
    InitMrzWindow(kOcrWidth, kOcrHeight);
    setMrzFormatTable(&m_extraFormats.Tables(), 0);
    SetMrzClassTables(nullptr);
}

cv::Mat MrzRoad::windowPixels() const
{
    const MrzWindow& w = g_MrzOcr.window;
    if (w.right < w.left || w.bottom < w.top)
        return cv::Mat();
    return greyStoreMat()(cv::Rect(w.left, w.top, w.right - w.left + 1, w.bottom - w.top + 1)).clone();
}

bool MrzRoad::decode(EngineOutcome& o)
{
    // The classifier's pass ends with the text rules; they run once more on
    // their own (they only rebuild the text from the row table) to split the
    // time between classification and post-processing.
    m_layout = 0;
    bool decoded = false;
    if (mrzRowCount() > 0) {
        const double t0 = ThreadCpuMs();
        decoded = ReadMrzCharacters(0);
        const double t1 = ThreadCpuMs();
        PostProcessMrzText();
        const double t2 = ThreadCpuMs();
        CheckOCRBAlignment();
        m_fontOk = CheckFontOCRB();
        const double t3 = ThreadCpuMs();
        const double rules = t2 - t1;
        o.classifyMs += std::max(0.0, (t1 - t0) - rules);
        o.postMs += rules + (t3 - t2);
    }
    const double t0 = ThreadCpuMs();
    const int rows = mrzRowCount();
    if (m_fontOk)
        m_layout = hasMrzFormat(g_MrzOcr.text, rows) ? 1 : 0;
    if (decoded) {
        // MRZ validation on: only a zone that matches a format with its check
        // digits is reported, and never one holding a rejected character.
        const bool matched = validateMrzLines(g_MrzOcr.text, rows);
        if (matched) {
            std::string text;
            for (int r = 0; r < mrzRowCount(); ++r)
                text.append(g_MrzOcr.text[r], strnlen(g_MrzOcr.text[r], kMrzRowBytes)).append("\n");
            decoded = !text.empty() && text.find('*') == std::string::npos;
        } else {
            decoded = false;
        }
    }
    o.postMs += ThreadCpuMs() - t0;
    return decoded;
}

bool MrzRoad::decodeMrz(bool crop, int turnRows, int turnColumns, RoadResult& r)
{
    EngineOutcome& o = r.outcome;
    ClearOcrState();
    if (crop) {
        const int bottom = g_MrzOcr.window.bottom;
        const int top = std::max(0, bottom - 300);
        SetMrzWindow(top, bottom - top + 1, 0, kOcrWidth);
    } else {
        SetMrzWindow(kBandTop, kBandRows, 0, kOcrWidth);
    }
    r.band = windowPixels();
    const MrzWindow first = g_MrzOcr.window;

    double t0 = ThreadCpuMs();
    FrameStores::Instance().ClearLabels();
    RunMrzOcr();
    o.segmentMs += ThreadCpuMs() - t0;
    bool decoded = decode(o);
    if (m_inspect)
        m_inspect(MrzTextRows(), decoded, false);
    r.turned = false;
    if (!decoded && m_layout == 0) {
        t0 = ThreadCpuMs();
        turnGreyStore180(turnRows, turnColumns);
        RunMrzOcr(); // on the window as the first run narrowed it
        o.segmentMs += ThreadCpuMs() - t0;
        decoded = decode(o);
        if (m_inspect)
            m_inspect(MrzTextRows(), decoded, true);
        if (decoded || m_layout) {
            r.turned = true;
            const MrzWindow narrowed = g_MrzOcr.window;
            g_MrzOcr.window = first;
            r.band = windowPixels();
            g_MrzOcr.window = narrowed;
        }
    }
    m_capture.SetImageTurned(r.turned);
    o.lines = MrzTextRows();
    o.reported = decoded;
    if (decoded)
        ClearOcrState();
    // The window goes back to the whole image.
    SetMrzWindow(0, kOcrHeight, 0, kOcrWidth);
    return decoded;
}

RoadResult MrzRoad::ReadGreyFrame(const cv::Mat& grey)
{
    RoadResult r;
    cv::Mat store = greyStoreMat();
    store(cv::Rect(0, 0, kOcrWidth, kOcrHeight)).setTo(cv::Scalar(0));
    if (!grey.empty() && grey.type() == CV_8UC1) {
        const cv::Rect area = cv::Rect(0, 0, grey.cols, grey.rows) & cv::Rect(0, 0, kOcrWidth, kOcrHeight);
        grey(area).copyTo(store(area));
    }
    decodeMrz(false, kOcrHeight, kOcrWidth, r);
    r.outcome.ms = r.outcome.segmentMs + r.outcome.classifyMs + r.outcome.postMs;
    return r;
}

RoadResult MrzRoad::ReadColourFrame(const cv::Mat& bgr)
{
    RoadResult r;
    if (bgr.empty() || bgr.type() != CV_8UC3 || bgr.cols > FrameStores::kWidth || bgr.rows > FrameStores::kHeight) {
        r.outcome.ran = false;
        return r;
    }
    FrameStores::Instance().ClearColour();
    bgr.copyTo(colourStoreMat()(cv::Rect(0, 0, bgr.cols, bgr.rows)));
    const double t0 = ThreadCpuMs();
    m_capture.LoadFrame(0, 0, bgr.cols, bgr.rows);
    const int found = m_capture.AnalyseFrame(bgr.cols, bgr.rows);
    r.outcome.cropMs = ThreadCpuMs() - t0;
    if (found) {
        const cv::Mat& doc = m_capture.WorkingImage();
        decodeMrz(true, doc.rows, doc.cols, r);
    }
    r.outcome.ms = r.outcome.cropMs + r.outcome.segmentMs + r.outcome.classifyMs + r.outcome.postMs;
    return r;
}
