// The MRZ decode driver of CReaderEngine: the quick band search of the
// cameras that do not crop, one decode attempt by the decode order, the MRZ
// decode with its 180-degree retry (also when the read as it came saw no more
// than a row of labels, or read its rows turned where they lay and read no
// zone) and, when these read no zone and the text lies
// tilted, the reads of the window straightened (MrzTextTilt.h; a zone turned
// beyond what the reading reads goes to them at once), and the turning of the
// read rows into the reported MRZ record or the text read so far.
#include "CReaderEngine.h"

#include "CChineseMrz.h"
#include "CImageCapture.h"
#include "CropAndRotate.h"
#include "EngineLog.h"
#include "EngineStatics.h"
#include "EngineTiming.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzFormats.h"
#include "MrzOcrState.h"
#include "MrzPostProcess.h"
#include "MrzReadCharacters.h"
#include "MrzSegmentation.h"
#include "MrzTextTilt.h"

#include "bstr/Bstr.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kCropBandRows = 300;

// The field types of the MRZ record's words 1 to 11.
constexpr int kRecordFieldTypes[11] = {2, 4, 6, 1, 7, 9, 8, 0, 3, 10, 5};

std::string Narrow(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char16_t c : text)
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}

std::string RowText(int row) { return std::string(g_MrzOcr.text[row], strnlen(g_MrzOcr.text[row], kMrzRowBytes)); }

// The map from the grey store's coordinates in a run to the working image's:
// the store holds the working image, turned by 180 degrees when `turned`
// (its top-left `working` part), and its window was written by
// `straightening` (from the coordinates of the image so held to the store's).
cv::Matx23d StoreToWorking(bool turned, const cv::Matx23d& straightening, cv::Size working)
{
    cv::Matx23d back;
    cv::invertAffineTransform(straightening, back);
    if (!turned)
        return back;
    // (x, y) of the turned part is (columns - 1 - x, rows - 1 - y) of the
    // working image.
    const double columns = std::min(working.width, FrameStores::kWidth);
    const double rows = std::min(working.height, FrameStores::kHeight);
    return cv::Matx23d(-back(0, 0), -back(0, 1), columns - 1 - back(0, 2), -back(1, 0), -back(1, 1),
                       rows - 1 - back(1, 2));
}

MrzBandFinder::Frame GreyFrame(const CReaderEngine::FrameGeometry& f)
{
    return {FrameStores::Instance().Grey(), static_cast<int>(FrameStores::kGreyStride),
            std::min(f.width, FrameStores::kWidth), std::min(f.height, FrameStores::kHeight)};
}

} // namespace

void CReaderEngine::FilterBandRows() { m_bandFinder.FilterBandRows(GreyFrame(frame), frame.mrzRowOffset); }

void CReaderEngine::FindMrzBand()
{
    m_band = m_bandFinder.FindMrzBand(GreyFrame(frame), frame.mrzRowOffset);
    if (!m_band.Empty())
        SetMrzWindow(m_band.firstRow, m_band.lastRow - m_band.firstRow, m_band.firstColumn,
                     m_band.lastColumn - m_band.firstColumn);
}

int CReaderEngine::DecodeStep(int)
{
    if (barcodeClient && barcodeClient->IsActive()) {
        if (status.Get(StatusWords::MrzDecoded) != 0)
            return 2;
        return DecodeByOrder(0);
    }
    if (status.Get(StatusWords::MrzDecoded) == 0) {
        StopwatchStart(kStopwatchDecode);
        DecodeMrz();
        StopwatchStop(kStopwatchDecode);
        LogDebugMessage(0, "\n\n Decode MRZ time %f\n\n", StopwatchElapsed(kStopwatchDecode, 0));
    }
    return status.Get(StatusWords::MrzDecoded) != 0 ? 2 : 0;
}

int CReaderEngine::DecodeByOrder(int)
{
    if (!barcodeClient)
        return 0;
    const auto barcode = [this] {
        const bool read = barcodeClient->Run(m_camera.get(), rapidCapture.load());
        if (read)
            barcodeRead = 1;
        return read;
    };
    const auto decoded = [this] { return status.Get(StatusWords::MrzDecoded) != 0; };
    const auto mrz = [&] {
        if (!decoded())
            DecodeMrz();
        return decoded();
    };
    switch (barcodeClient->DecodeOrder()) {
    case 0: return barcode() ? 1 : 0;
    case 1: return mrz() ? 2 : 0;
    case 2: {
        const bool read = barcode();
        if (!read && !decoded())
            mrz();
        return decoded() ? 2 : read ? 1 : 0;
    }
    case 3: {
        mrz();
        const bool read = attemptCountdown < 4 && barcode();
        return decoded() ? 2 : read ? 1 : 0;
    }
    case 4:
        mrz();
        barcode();
        return decoded() ? 2 : 0;
    default: return 0;
    }
}

int CReaderEngine::DecodeMrz()
{
    CImageCapture& capture = EngineStatics::Instance().ImageCapture();
    const bool crop = cropFlag != 0;
    ClearOcrState();
    if (crop) {
        // The crop analysis of the presence test left the window over the
        // straightened document: its lowest rows hold the zone.
        const int bottom = g_MrzOcr.window.bottom;
        const int top = std::max(0, bottom - kCropBandRows);
        SetMrzWindow(top, bottom - top + 1, 0, kOcrWidth);
    } else {
        SetMrzWindow(frame.mrzRowOffset, MrzBandFinder::kBandRows, 0, kOcrWidth);
    }
    DecodeObserver* const observer = decodeObserver;
    // One reading run over the window as the grey store holds it (turned
    // level by `straightened`, when given, with `straightening` from the
    // image's coordinates to the store's).
    const cv::Matx23d unchanged(1, 0, 0, 0, 1, 0);
    // A run is segmented first (in `rows` of the window it began on, when
    // given), then its rows are read and judged.
    const auto segmentWindow = [&](bool turned, const MrzTextTilt* straightened,
                                   const cv::Range& rows = cv::Range::all()) {
        if (observer)
            observer->RunBegins(g_MrzOcr.window, turned, straightened);
        ObservedStage stage(observer, DecodeObserver::Stage::Segment);
        if (rows != cv::Range::all()) {
            const MrzWindow& w = g_MrzOcr.window;
            SetMrzWindow(rows.start, rows.size(), w.left, w.right - w.left + 1);
        }
        // The labels of the last run are cleared as the tiles are written.
        RunMrzOcr(MrzRowGrouping::ByLine);
        DropMrzRowsAmidPrint();
    };
    // Whether the text of the last run lies turned by 180 degrees against
    // the document as it came: the run's frame was turned, or its rows were
    // read turned where they lay (MrzReadCharacters.h), but not both.
    const auto liesTurned = [](bool turned) { return turned != (mrzReadPass() == 2); };
    const auto readRows = [&](bool turned, const cv::Matx23d& straightening) {
        Decode(crop ? StoreToWorking(turned, straightening, capture.WorkingSize()) : unchanged);
        // The images go to the host the way the zone read stands.
        if (status.Get(StatusWords::MrzDecoded) != 0)
            capture.SetImageTurned(liesTurned(turned));
        if (observer)
            observer->RunJudged(turned, status.Get(StatusWords::MrzDecoded) != 0);
    };
    const auto readWindow = [&](bool turned, const MrzTextTilt* straightened, const cv::Matx23d& straightening) {
        segmentWindow(turned, straightened);
        readRows(turned, straightening);
    };
    // Turns the frame by 180 degrees (with crop, the straightened document;
    // else the frame).
    const auto turnFrame = [&] {
        if (crop)
            turnGreyStore180(capture.WorkingSize().height, capture.WorkingSize().width);
        else
            turnGreyStore180(frame.height, frame.width);
    };
    const auto frameCopy = [&] {
        const cv::Mat store = greyStoreMat();
        const int rows = std::min(crop ? capture.WorkingSize().height : frame.height, store.rows);
        const int cols = std::min(crop ? capture.WorkingSize().width : frame.width, store.cols);
        return rows > 0 && cols > 0 ? store(cv::Rect(0, 0, cols, rows)).clone() : cv::Mat();
    };
    // The tilt of the text, from what the last run labelled (timed with
    // segmentation).
    const auto measureTilt = [&] {
        ObservedStage stage(observer, DecodeObserver::Stage::Segment);
        return MeasureMrzTextTilt();
    };
    const auto decoded = [&] { return status.Get(StatusWords::MrzDecoded) != 0; };
    // A zone read, or seen: a layout in the rows read, unless they are as
    // often lines of printed labels, such as an upside-down document shows in
    // the window: a single row shorter than any zone line (the one-line
    // layouts of 8, 9 and 18 characters), or rows without any '<'. A zone
    // parts its fields and names with '<' and fills them out with it; lines
    // of words read as rows of a zone's lengths ("DOCUMENTEXPIRYCODE..."), or
    // upside down as letters and refusals, hold none.
    const auto zoneSeen = [&] {
        if (decoded())
            return true;
        if (mrzLayout == 0)
            return false;
        if (frame.cameraType == 2 || frame.cameraType == 7)
            return true;
        const int rows = mrzRowCount();
        if (rows == 1 && RowText(0).size() < static_cast<size_t>(kMrzShortestZoneLine))
            return false;
        for (int r = 0; r < rows; ++r)
            if (RowText(r).find('<') != std::string::npos)
                return true;
        return false;
    };
    struct Straightened {
        cv::Mat pixels;
        cv::Matx23d map;
    };
    // A run over the window straightened from `source` (empty: the frame as
    // the store holds it); the window is given back its pixels after it.
    // True when the run saw a zone. With `wayUp`, rows that lie upside down
    // are not read: the run sees nothing. `written`, when given, holds the
    // window already straightened (its pixels and the map that wrote them),
    // which the run takes instead of straightening, or takes what the run
    // straightened.
    const auto readStraightened = [&](const cv::Mat& source, const MrzTextTilt& tilt, bool turned,
                                      bool wayUp = false, Straightened* written = nullptr) {
        const MrzWindow& w = g_MrzOcr.window;
        const cv::Rect area(w.left, w.top, w.right - w.left + 1, w.bottom - w.top + 1);
        cv::Mat kept;
        cv::Matx23d straightening;
        {
            ObservedStage stage(observer, DecodeObserver::Stage::Segment);
            kept = greyStoreMat()(area).clone();
            if (written && !written->pixels.empty()) {
                written->pixels.copyTo(greyStoreMat()(area));
                straightening = written->map;
            } else {
                straightening = StraightenMrzWindow(source.empty() ? frameCopy() : source, tilt);
                if (written)
                    *written = {greyStoreMat()(area).clone(), straightening};
            }
            ClearOcrState();
        }
        LogDebugMessage(0, "RD::DecodeMrz::Straightened by %.1f degrees", tilt.degrees);
        const int layoutBefore = mrzLayout;
        const std::string textBefore = textSoFar;
        // Segmentation reads only the rows of the text in the window.
        const MrzWindow window = g_MrzOcr.window;
        const auto restore = [&] {
            kept.copyTo(greyStoreMat()(area));
            g_MrzOcr.window = window;
        };
        int firstRow = 0, rowCount = 0;
        MrzStraightenedTextRows(tilt, firstRow, rowCount);
        segmentWindow(turned, &tilt, cv::Range(firstRow, firstRow + rowCount));
        bool upsideDown = false;
        if (wayUp) {
            ObservedStage stage(observer, DecodeObserver::Stage::Classify);
            upsideDown = MrzRowsReadBetterTurned();
        }
        if (upsideDown) {
            restore();
            return false;
        }
        readRows(turned, straightening);
        restore();
        const bool found = zoneSeen();
        if (found)
            capture.SetImageTurned(liesTurned(turned));
        // A layout seen before stays seen; a run without rows keeps the text
        // read so far.
        if (layoutBefore != 0)
            mrzLayout = layoutBefore;
        if (mrzRowCount() == 0)
            textSoFar = textBefore;
        return found;
    };

    // A zone turned beyond what the reading tolerates is neither read as it
    // lies nor turned by 180 degrees as it lies: the window is straightened
    // at once, and when its rows lie upside down, or are read and show no
    // zone, the frame is turned by 180 degrees and the same text
    // straightened there.
    const auto readAskew = [&](const MrzTextTilt& tilt) {
        status.Clear({StatusWords::MrzDecoded});
        mrzText.clear();
        mrzLayout = 0;
        Straightened upright;
        if (readStraightened(cv::Mat(), tilt, false, true, &upright) || decoded())
            return;
        const cv::Size size = crop ? capture.WorkingSize() : cv::Size(frame.width, frame.height);
        // A window that the turn maps onto itself holds the turned text
        // straightened as the window straightened, turned about its middle.
        const int columns = std::min(size.width, FrameStores::kWidth);
        const int rows = std::min(size.height, FrameStores::kHeight);
        const MrzWindow& w = g_MrzOcr.window;
        Straightened turned;
        {
            ObservedStage stage(observer, DecodeObserver::Stage::Segment);
            turnFrame();
            ClearOcrState();
            if (!upright.pixels.empty() && w.left + w.right == columns - 1 && w.top + w.bottom == rows - 1) {
                turnImage180(upright.pixels, turned.pixels);
                // From the turned frame to the frame as it came, straightened,
                // then about the window's middle: each a half turn.
                const cv::Matx33d half(-1, 0, columns - 1, 0, -1, rows - 1, 0, 0, 1);
                const cv::Matx33d map(upright.map(0, 0), upright.map(0, 1), upright.map(0, 2), upright.map(1, 0),
                                      upright.map(1, 1), upright.map(1, 2), 0, 0, 1);
                turned.map = (half * map * half).get_minor<2, 3>(0, 0);
            }
        }
        readStraightened(cv::Mat(), MrzTextTiltTurned(tilt, size), true, false, &turned);
    };

    // The tilt of the text as it came is measured from what the first run
    // labelled, before its rows are read, unless a row of a zone line's
    // length lies within what the reading reads; then only when they are
    // read and nothing is found.
    segmentWindow(false, nullptr);
    MrzTextTilt tilt;
    const bool measured = !MrzRowsWithinReading();
    if (measured)
        tilt = measureTilt();
    capture.SetImageTurned(false);
    const bool askew = MrzTextBeyondReading(tilt);
    if (askew)
        readAskew(tilt);
    else
        readRows(false, unchanged);
    if (!askew && !decoded() && !measured)
        tilt = measureTilt();
    // Rows read turned where they lay, and no zone read: the document lies
    // upside down, and the frame as it came holds its lines in the wrong
    // order (a 9/30/30 zone shows its short line last, where the rows are
    // taken as its middle line alone), so the frame is turned as well.
    const bool readTurnedAsItCame = !askew && !decoded() && mrzRowCount() > 0 && liesTurned(false);
    if (askew || decoded()) {
        // Read, or read straightened.
    } else if (zoneSeen() && !readTurnedAsItCame) {
        // A zone seen but not read: it may lie tilted.
        if (MrzTextOffLevel(tilt))
            readStraightened(cv::Mat(), tilt, false);
    } else {
        // Nothing seen, only a row of labels, or rows read turned: what the
        // read as it came left stands when nothing more is found.
        const int layoutAsItCame = mrzLayout;
        const std::string textAsItCame = textSoFar;
        cv::Mat asItCame;
        {
            ObservedStage stage(observer, DecodeObserver::Stage::Segment);
            if (MrzTextOffLevel(tilt))
                asItCame = frameCopy();
        }
        // The document may lie upside down: the frame is turned by 180
        // degrees and read again in the window the first run narrowed, from
        // an empty row table.
        {
            ObservedStage stage(observer, DecodeObserver::Stage::Segment);
            turnFrame();
            ClearOcrState();
        }
        readWindow(true, nullptr, unchanged);
        if (decoded() || mrzLayout != 0)
            capture.SetImageTurned(liesTurned(true));
        bool found = zoneSeen();
        if (!decoded()) {
            // Straightened: the frame as it came, unless the turned frame
            // showed a zone; then the turned frame, unless the one as it
            // came showed one.
            const MrzTextTilt turnedTilt = measureTilt();
            bool foundAsItCame = false;
            if (!found && !asItCame.empty())
                foundAsItCame = readStraightened(asItCame, tilt, false);
            if (!decoded() && !foundAsItCame && MrzTextOffLevel(turnedTilt))
                found = readStraightened(cv::Mat(), turnedTilt, true) || found;
            found = found || foundAsItCame;
        }
        if (!found && layoutAsItCame != 0) {
            // Only the row of labels as it came: everything as that read left it.
            ObservedStage stage(observer, DecodeObserver::Stage::Segment);
            turnFrame();
            capture.SetImageTurned(false);
            mrzLayout = layoutAsItCame;
            textSoFar = textAsItCame;
        }
    }
    if (status.Get(StatusWords::MrzDecoded) != 0) {
        StopwatchStop(kStopwatchToDecode);
        LogDebugMessage(0, "\n\n-------------------- MRZ decode Time  %f ------------------\n\n",
                        StopwatchElapsed(kStopwatchToDecode, 0));
        if (m_mrzResult.m_Fields[COcrData::DocumentCode].rfind(u"P", 0) == 0)
            status.Set(StatusWords::Passport, 1);
        PostHostMessage(RN_MRZ_DECODED, 0);
        // The field texts go; the chip keys' texts stay for the chip read.
        m_mrzResult.Clear();
        mrzText.clear();
        ClearOcrState();
    } else {
        status.Clear({StatusWords::MrzDecoded});
    }
    SetMrzWindow(0, kOcrHeight, 0, kOcrWidth);
    return status.Get(StatusWords::MrzDecoded);
}

bool CReaderEngine::ZoneCutByFrame(int rows, const cv::Matx23d& toWorking) const
{
    // Only the crop sees where the document lies; its straightened image is
    // what the zone was read from.
    if (cropFlag == 0)
        return false;
    // A crop's side inside the frame, where the page's light failed, may cut
    // the zone as the frame's edge does.
    if (ZoneRunsIntoCropSide(rows, toWorking))
        return true;
    const CCropAndRotate& crop = EngineStatics::Instance().CropEngine();
    // A document that nowhere reaches the frame's edge lies whole in it.
    if (!crop.ReachesFrameEdge())
        return false;
    // A line carried on past either end to the document's side: where that
    // lies on the frame's edge the line may go on beyond it, whatever the
    // margin before the side.
    for (int r = 0; r < rows; ++r) {
        const int n = mrzRowChars(r);
        if (n < 2)
            continue;
        const MrzCharBox& first = g_MrzOcr.rowTable.boxes[r][0];
        const MrzCharBox& last = g_MrzOcr.rowTable.boxes[r][n - 1];
        const cv::Vec2d start = toWorking * cv::Vec3d(first.centreColumn, first.centreRow, 1);
        const cv::Vec2d end = toWorking * cv::Vec3d(last.centreColumn, last.centreRow, 1);
        const cv::Point2d a(start[0], start[1]);
        const cv::Point2d b(end[0], end[1]);
        if (crop.LineRunsOffFrame(a, b) || crop.LineRunsOffFrame(b, a))
            return true;
    }
    return false;
}

bool CReaderEngine::ZoneRunsIntoCropSide(int rows, const cv::Matx23d& toWorking) const
{
    const cv::Size working = EngineStatics::Instance().ImageCapture().WorkingSize();
    if (working.width <= 0 || working.height <= 0)
        return false;
    const cv::Mat store = greyStoreMat();
    const auto inWorking = [&](const cv::Point2d& p) {
        const cv::Vec2d w = toWorking * cv::Vec3d(p.x, p.y, 1);
        return w[0] >= 0 && w[1] >= 0 && w[0] <= working.width - 1 && w[1] <= working.height - 1;
    };
    const auto grey = [&](const cv::Point2d& p) {
        const int x = cvRound(p.x), y = cvRound(p.y);
        if (x < 0 || y < 0 || x >= store.cols || y >= store.rows)
            return -1;
        return static_cast<int>(store.at<uint8_t>(y, x));
    };
    for (int r = 0; r < rows; ++r) {
        const int n = mrzRowChars(r);
        if (n < 2)
            continue;
        const MrzCharBox& first = g_MrzOcr.rowTable.boxes[r][0];
        const MrzCharBox& last = g_MrzOcr.rowTable.boxes[r][n - 1];
        const cv::Point2d a(first.centreColumn, first.centreRow);
        const cv::Point2d b(last.centreColumn, last.centreRow);
        const double length = cv::norm(b - a);
        if (length <= 0)
            continue;
        const cv::Point2d along = (b - a) / length;
        const cv::Point2d across(-along.y, along.x);
        const double pitch = length / (n - 1);
        const double half = last.height / 2.0;
        // On along the line from the right of its last character to the
        // cropped document's side (in the working image), at most two pitches.
        const double start = last.width / 2.0 + 1;
        double side = -1;
        for (double t = start; t <= start + 2 * pitch; t += 1)
            if (!inWorking(b + along * t)) {
                side = t;
                break;
            }
        if (side < 0)
            continue;
        // Print between the last character and the side: darker at the
        // line's height than anything above and below the line there.
        int band = 255, outside = 255;
        for (double t = start + 1; t < side - 1; t += 1) {
            const cv::Point2d c = b + along * t;
            for (double h = -0.8 * half; h <= 0.8 * half; h += 1) {
                const int g = grey(c + across * h);
                if (g >= 0)
                    band = std::min(band, g);
            }
            for (double h = 1.3 * half; h <= 1.8 * half; h += 1)
                for (const double sign : {-1.0, 1.0}) {
                    const int g = grey(c + across * (sign * h));
                    if (g >= 0)
                        outside = std::min(outside, g);
                }
        }
        // As dark against the paper as half the line's own print at least:
        // the grey range of its last character's box.
        int lightest = 0, darkest = 255;
        for (int y = last.top; y <= last.bottom; ++y)
            for (int x = last.left; x <= last.right; ++x) {
                const int g = grey(cv::Point2d(x, y));
                if (g >= 0) {
                    lightest = std::max(lightest, g);
                    darkest = std::min(darkest, g);
                }
            }
        if (band < outside - std::max(kMrzMinTileRange, (lightest - darkest) / 2)) {
            LogMessage(1, "RD::Decode::Line %d runs into the crop's side", r);
            return true;
        }
    }
    return false;
}

void CReaderEngine::Decode(const cv::Matx23d& toWorking)
{
    status.Clear({StatusWords::MrzDecoded});
    mrzText.clear();
    mrzLayout = 0;
    const int rows = mrzRowCount();
    bool decoded = false;
    if (rows > 0) {
        LogMessage(1, "\n Row Count %d", rows);
        ObservedStage stage(decodeObserver, DecodeObserver::Stage::Classify);
        decoded = ReadMrzCharacters(0);
    }
    ObservedStage stage(decodeObserver, DecodeObserver::Stage::Post);
    if (rows > 0) {
        ocrbAlignment = CheckOCRBAlignment() ? 1 : 0;
        ocrbFont = CheckFontOCRB() ? 1 : 0;
    }
    if (frame.cameraType == 2 || frame.cameraType == 7)
        mrzLayout = 1;
    else if (ocrbFont != 0)
        mrzLayout = hasMrzFormat(g_MrzOcr.text, rows) ? 1 : 0;

    if (decoded) {
        const bool matched = validateMrzLines(g_MrzOcr.text, rows);
        m_mrzResult.m_DocumentNumber = getMrzFieldWithCheckW(2);
        m_mrzResult.m_DateOfBirth = getMrzFieldWithCheckW(4);
        m_mrzResult.m_DateOfExpiry = getMrzFieldWithCheckW(6);
        SetChipMrz({Narrow(m_mrzResult.m_DocumentNumber), Narrow(m_mrzResult.m_DateOfBirth),
                    Narrow(m_mrzResult.m_DateOfExpiry)});
        const auto chineseCallback = callbacks.chinese.Get();
        std::unique_ptr<CChineseMrz> chinese;
        if (chineseCallback.function != nullptr) {
            chinese = std::make_unique<CChineseMrz>(&g_MrzOcr.text[0][0], std::min(rows, 3));
            chinese->Validate();
            if (!chinese->IsValid())
                chinese.reset();
        }
        if (matched || chinese || mrzValidation == 0) {
            for (int r = 0; r < rows; ++r)
                mrzText += RowText(r) + "\n";
            if (mrzText.empty() || mrzText.find('*') != std::string::npos) {
                mrzText.clear();
                status.Clear({StatusWords::MrzDecoded});
                LogMessage(1, "RD::Decode::Errors Detected");
            } else if (ZoneCutByFrame(rows, toWorking)) {
                // A document still sliding in shows the start of its zone:
                // its lines cut short may match a shorter format.
                mrzText.clear();
                status.Clear({StatusWords::MrzDecoded});
                LogMessage(1, "RD::Decode::Zone Cut By The Frame");
            } else {
                const auto mrz = callbacks.mrz.Get();
                if (mrz.function != nullptr) {
                    __DOCUVANEMRZDATA record{};
                    BSTR* words = &record.Mrz;
                    words[0] = platform::SysAllocStringFromBytes(mrzText);
                    for (int i = 0; i < 11; ++i) {
                        const std::u16string field = getMrzFieldTextW(kRecordFieldTypes[i], 0, 1);
                        words[i + 1] = platform::SysAllocStringLen(field.data(), static_cast<uint32_t>(field.size()));
                    }
                    m_mrzResult.m_Fields[COcrData::DocumentCode] = getMrzFieldTextW(0, 0, 1);
                    mrz.function(mrz.context, &record);
                    for (int i = 0; i < 12; ++i)
                        platform::SysFreeString(words[i]);
                }
                status.Set(StatusWords::MrzDecoded, 1);
                if (chinese) {
                    chinese->DecodeCharacters();
                    uint16_t codes[4];
                    std::memcpy(codes, chinese->Codes(), sizeof codes);
                    chineseCallback.function(chineseCallback.context, codes);
                }
            }
        } else {
            status.Clear({StatusWords::MrzDecoded});
        }
    }
    if (status.Get(StatusWords::MrzDecoded) == 0 && ocrbFont != 0) {
        textSoFar.clear();
        for (int r = 0; r < kMrzMaxRows; ++r)
            textSoFar += RowText(r) + "\n";
    }
}
