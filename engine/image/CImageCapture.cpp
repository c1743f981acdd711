#include "CImageCapture.h"

#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "ImageTurn.h"
#include "MrzSegmentation.h"

#include <algorithm>

namespace {

// Default regions and those of the zone-only heads, per resolution index.
constexpr CaptureRegion kDefaultRegions[CImageCapture::kResolutionCount] = {
    {0, 1536, 0, 2048, 0}, {0, 960, 0, 1280, 0}, {0, 480, 0, 640, 0}, {0, 240, 0, 320, 0}};
constexpr CaptureRegion kZoneOnlyRegion = {0, 280, 0, 1280, 0};

} // namespace

CImageCapture::CImageCapture(CCropAndRotate& crop) : m_crop(crop)
{
    for (int i = 0; i < kResolutionCount; ++i) {
        m_table[4 + i] = kDefaultRegions[i];
        m_table[8 + i] = kZoneOnlyRegion;
        m_current[i] = kDefaultRegions[i];
    }
}

void CImageCapture::LoadNvramRegions(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    const auto scaled = [](uint16_t v, double f) { return static_cast<int>(v * f); };
    m_table[0] = {scaled(a, 1.6), scaled(b, 1.6), scaled(c, 1.6), scaled(d, 1.6), 0};
    m_table[1] = {scaled(a, 0.65), scaled(b, 0.65), scaled(c, 0.65), 825, 0};
    m_table[2] = {scaled(a, 0.5), scaled(b, 0.5), scaled(c, 0.5), scaled(d, 0.5), 0};
    m_table[3] = {scaled(a, 0.25), scaled(b, 0.25), scaled(c, 0.25), scaled(d, 0.25), 0};
}

void CImageCapture::SelectRegionTable(int cameraType)
{
    const int first = cameraType == 6 ? 0 : (cameraType == 2 || cameraType == 7) ? 8 : 4;
    for (int i = 0; i < kResolutionCount; ++i)
        m_current[i] = m_table[first + i];
}

CaptureRegion CImageCapture::GetCaptureRegion(int index) const
{
    CaptureRegion r = m_current[index >= 0 && index < kResolutionCount ? index : 1];
    // NVRAM values are the head's own: a first row or column off the stores
    // would make a region the stores do not hold.
    r.firstRow = std::clamp(r.firstRow, 0, FrameStores::kHeight - 1);
    r.firstColumn = std::clamp(r.firstColumn, 0, FrameStores::kWidth - 1);
    if (r.lastRow - r.firstRow < 1 || r.lastRow - r.firstRow > FrameStores::kHeight)
        r.lastRow = FrameStores::kHeight;
    if (r.lastColumn - r.firstColumn < 1 || r.lastColumn - r.firstColumn > FrameStores::kWidth)
        r.lastColumn = FrameStores::kWidth;
    r.lastRow = std::min(r.lastRow, FrameStores::kHeight);
    r.lastColumn = std::min(r.lastColumn, FrameStores::kWidth);
    r.spare = 0;
    return r;
}

void CImageCapture::LoadFrame(int firstColumn, int firstRow, int width, int height)
{
    // Into the pixels of the load before the last when no one holds them
    // any longer (the last load's may still be the pending working image's
    // frame), so that a frame of the same size is copied without new memory.
    // The crop halves it first: the copy is made on the way.
    std::swap(m_cropInput, m_spareInput);
    copyStoreRegionHalving(firstColumn, firstRow, width, height, m_cropInput, m_halvedInput);
}

int CImageCapture::AnalyseFrame(int width, int height)
{
    if (m_cropInput.empty() || width <= 0 || height <= 0)
        return 0;
    m_crop.Locate(m_cropInput, m_halvedInput);
    if (!m_crop.HasDocument())
        return 0;
    // The stores take the document's grey channel: it is warped on its own,
    // straight into the grey store when it fits there, and the colour
    // working image only when asked for.
    const cv::Size size = m_crop.CropSize();
    cv::Size written(0, 0);
    if (size.width <= FrameStores::kWidth && size.height <= FrameStores::kHeight && size.width > 0 &&
        size.height > 0) {
        cv::Mat grey = greyStoreMat()(cv::Rect(cv::Point(0, 0), size));
        if (CCropAndRotate::WarpCropGreyInto(m_cropInput, m_crop.CropTransform(), grey))
            written = size;
        completeStoresFromGrey(written.height, written.width);
    } else {
        cv::Mat grey;
        CCropAndRotate::WarpCropGrey(m_cropInput, m_crop.CropTransform(), size, grey);
        written = grey.size();
        writeImageToStores(grey);
    }
    m_pendingFrame = m_cropInput;
    m_pendingTransform = m_crop.CropTransform().clone();
    m_pendingSize = size;
    SetWorkingPending(true);
    SetMrzWindow(0, written.height, 0, written.width);
    return 1;
}

const cv::Mat& CImageCapture::WorkingImage() const
{
    MakeWorkingImage();
    return m_working;
}

void CImageCapture::SetWorkingImage(const cv::Mat& image)
{
    SetWorkingPending(false);
    m_working = image;
}

void CImageCapture::MakeWorkingImage() const
{
    if (!m_workingPending)
        return;
    CCropAndRotate::WarpCrop(m_pendingFrame, m_pendingTransform, m_pendingSize, m_working);
    m_workingPending = false;
}

void CImageCapture::SetWorkingPending(bool pending)
{
    m_workingPending = pending;
    if (!pending) {
        m_pendingFrame.release();
        m_pendingTransform.release();
    }
    m_working.release();
}

int CImageCapture::CropFrame(int width, int height, int)
{
    m_cropInput = copyStoreRegionToMat(0, 0, width, height);
    m_halvedInput.release();
    // The working image of an earlier document is never handed out again.
    SetWorkingPending(false);
    if (m_cropInput.empty() || !m_crop.HasDocument())
        return 0;
    m_crop.CropImage(m_cropInput, m_working, "Crop");
    return m_working.empty() ? 0 : 1;
}

void CImageCapture::TakeRegion(const CaptureRegion& r)
{
    SetWorkingPending(false);
    m_working = copyStoreRegionToMat(r.firstColumn, r.firstRow, r.lastColumn - r.firstColumn, r.lastRow - r.firstRow);
}

platform::HBITMAP CImageCapture::TurnToBitmap(int orientation, openCvBitmapGlobal::OpenCvBitmap& maker)
{
    MakeWorkingImage();
    if (m_working.empty())
        return 0;
    const int turn = m_imageTurned ? 1 : orientation;
    if (turn >= 1 && turn <= 4)
        m_working = TurnedImage(m_working, turn).clone();
    maker.CreateFromImage(m_working);
    return maker.Bitmap();
}
