// The capture object between the camera's frames and the document image: it
// knows which part of a frame is the document at each image resolution (the
// capture regions), hands a frame of the colour store to the crop-and-rotate
// engine, keeps the straightened document as its working image, writes it into
// the frame stores for the MRZ recognition and sets the OCR window over it,
// turns delivered images into bitmaps, and remembers whether the MRZ decode
// had to turn the image by 180 degrees.
#pragma once

#include "CropAndRotate.h"
#include "OpenCvBitmap.h"

#include <opencv2/core.hpp>

#include <cstdint>

// A part of a frame: first and last row, first and last column, and a spare
// word.
struct CaptureRegion {
    int firstRow = 0;
    int lastRow = 0;
    int firstColumn = 0;
    int lastColumn = 0;
    int spare = 0;
};

class CImageCapture {
public:
    // Entries 0 to 3 of the region table are the type-6 head's (from its
    // NVRAM), 4 to 7 the default ones, 8 to 11 those of types 2 and 7; one
    // per image resolution index.
    static constexpr int kRegionTableSize = 12;
    static constexpr int kResolutionCount = 4;

    explicit CImageCapture(CCropAndRotate& crop);
    CImageCapture(const CImageCapture&) = delete;
    CImageCapture& operator=(const CImageCapture&) = delete;

    // The type-6 regions from the document's place at 1280 x 960 in the
    // head's NVRAM (first row, last row, first column, last column), scaled
    // to each resolution.
    void LoadNvramRegions(uint16_t firstRow, uint16_t lastRow, uint16_t firstColumn, uint16_t lastColumn);
    // The current regions become the type's four entries of the table.
    void SelectRegionTable(int cameraType);
    // The current region of a resolution index, corrected so that it always
    // lies on the frame stores: negative first values become 0, an empty,
    // inverted or oversized extent reaches to the store's edge, and a first
    // row or column beyond the store is taken back to the store's last one.
    // An index outside 0..3 gives the region of index 1.
    CaptureRegion GetCaptureRegion(int index) const;
    const CaptureRegion& TableEntry(int entry) const { return m_table[entry]; }

    // The crop input frame becomes a copy of a region of the colour frame
    // store (cut to the store).
    void LoadFrame(int firstColumn, int firstRow, int width, int height);

    // Analyses the crop input frame into the working image. When a document is
    // found the OCR window covers the working image and the working image is
    // written into both frame stores; returns 1. Otherwise 0 and nothing else
    // changes.
    int AnalyseFrame(int width, int height);

    // Crops the top-left width x height of the colour store with the document
    // the last analysis found, into the working image: 1. Without a document
    // from the last analysis the working image is emptied and the result is 0.
    int CropFrame(int width, int height, int imageType);
    // The working image becomes a copy of a region of the colour store.
    void TakeRegion(const CaptureRegion& region);

    // Turns the working image in place (by 180 degrees when the decode turned
    // the frame, otherwise by the orientation) and makes a bitmap of it with
    // the bitmap object, which holds it until the caller deletes it. 0 when
    // there is no image or the bitmap could not be made.
    platform::HBITMAP TurnToBitmap(int orientation, openCvBitmapGlobal::OpenCvBitmap& maker);

    const cv::Mat& CropInput() const { return m_cropInput; }
    // The working image; after an analysis its colour pixels are made when
    // first asked for (the recognition reads the grey stores).
    const cv::Mat& WorkingImage() const;
    // The working image's size, without making its pixels.
    cv::Size WorkingSize() const { return m_workingPending ? m_pendingSize : m_working.size(); }
    void SetWorkingImage(const cv::Mat& image);

    // Set by the MRZ decode when it read the zone only on the turned image.
    bool ImageTurned() const { return m_imageTurned; }
    void SetImageTurned(bool turned) { m_imageTurned = turned; }

private:
    // Makes the working image of the last analysis whose document was found
    // (its frame warped by its crop) if it is not made yet.
    void MakeWorkingImage() const;
    // Whether the working image is the last analysis's, made when asked for
    // (it keeps that analysis's frame and crop); either way the image made
    // before goes.
    void SetWorkingPending(bool pending);

    CCropAndRotate& m_crop;
    CaptureRegion m_table[kRegionTableSize];
    CaptureRegion m_current[kResolutionCount];
    cv::Mat m_cropInput;
    // The crop input halved as it was loaded (empty when it was not).
    cv::Mat m_halvedInput;
    // The crop input of the load before, whose pixels the next load takes
    // when no one else holds them.
    cv::Mat m_spareInput;
    mutable cv::Mat m_working;
    mutable bool m_workingPending = false;
    cv::Mat m_pendingFrame;
    cv::Mat m_pendingTransform;
    cv::Size m_pendingSize;
    bool m_imageTurned = false;
};
