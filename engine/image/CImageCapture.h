// The capture object between the camera's frames and the document image: it
// hands a frame of the colour store to the crop-and-rotate engine, keeps the
// straightened document as its working image, writes it into the frame stores
// for the MRZ recognition and sets the OCR window over it, and remembers
// whether the MRZ decode had to turn the image by 180 degrees.
#pragma once

#include "CropAndRotate.h"

#include <opencv2/core.hpp>

class CImageCapture {
public:
    explicit CImageCapture(CCropAndRotate& crop) : m_crop(crop) {}
    CImageCapture(const CImageCapture&) = delete;
    CImageCapture& operator=(const CImageCapture&) = delete;

    // The crop input frame becomes a copy of a region of the colour frame
    // store (cut to the store).
    void LoadFrame(int firstColumn, int firstRow, int width, int height);

    // Analyses the crop input frame into the working image. When a document is
    // found the OCR window covers the working image and the working image is
    // written into both frame stores; returns 1. Otherwise 0 and nothing else
    // changes.
    int AnalyseFrame(int width, int height);

    const cv::Mat& CropInput() const { return m_cropInput; }
    const cv::Mat& WorkingImage() const { return m_working; }

    // Set by the MRZ decode when it read the zone only on the turned image.
    bool ImageTurned() const { return m_imageTurned; }
    void SetImageTurned(bool turned) { m_imageTurned = turned; }

private:
    CCropAndRotate& m_crop;
    cv::Mat m_cropInput;
    cv::Mat m_working;
    bool m_imageTurned = false;
};
