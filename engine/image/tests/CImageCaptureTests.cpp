#include "CImageCapture.h"

#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzOcrState.h"
#include "MrzSegmentation.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// Dark glass with a paper-coloured document of 600 x 420 lying straight in
// the middle of a 1280 x 960 frame.
void LoadDocumentFrame()
{
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(30, 15, 170)), bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    const cv::Vec3b paper = bgr.at<cv::Vec3b>(0);
    FrameStores::Instance().ClearColour();
    cv::Mat frame = colourStoreMat()(cv::Rect(0, 0, 1280, 960));
    frame.setTo(cv::Scalar(25, 25, 25));
    frame(cv::Rect(340, 270, 600, 420)).setTo(cv::Scalar(paper[0], paper[1], paper[2]));
}

TEST(CImageCapture, a_found_document_fills_the_stores_and_the_ocr_window)
{
    InitMrzWindow(1280, 960);
    LoadDocumentFrame();
    CCropAndRotate crop;
    CImageCapture capture(crop);
    capture.LoadFrame(0, 0, 1280, 960);
    ASSERT_EQ(capture.CropInput().cols, 1280);
    ASSERT_EQ(capture.AnalyseFrame(1280, 960), 1);
    const cv::Mat& doc = capture.WorkingImage();
    EXPECT_NEAR(doc.cols, 600, 12);
    EXPECT_NEAR(doc.rows, 420, 12);
    EXPECT_EQ(g_MrzOcr.window.top, 0);
    EXPECT_EQ(g_MrzOcr.window.left, 0);
    EXPECT_EQ(g_MrzOcr.window.bottom, doc.rows - 1);
    EXPECT_EQ(g_MrzOcr.window.right, doc.cols - 1);
    const uint8_t* grey = FrameStores::Instance().Grey();
    const int y = doc.rows / 2, x = doc.cols / 2;
    EXPECT_EQ(grey[y * FrameStores::kGreyStride + x], doc.at<cv::Vec3b>(y, x)[1]);
    EXPECT_EQ(grey[y * FrameStores::kGreyStride + doc.cols + 5], 0); // beyond the document
}

TEST(CImageCapture, empty_glass_changes_nothing)
{
    InitMrzWindow(1280, 960);
    SetMrzWindow(100, 50, 10, 20);
    FrameStores::Instance().ClearColour();
    colourStoreMat()(cv::Rect(0, 0, 1280, 960)).setTo(cv::Scalar(25, 25, 25));
    CCropAndRotate crop;
    CImageCapture capture(crop);
    EXPECT_EQ(capture.AnalyseFrame(1280, 960), 0); // no frame loaded yet
    capture.LoadFrame(0, 0, 1280, 960);
    EXPECT_EQ(capture.AnalyseFrame(1280, 960), 0);
    EXPECT_TRUE(capture.WorkingImage().empty());
    EXPECT_EQ(g_MrzOcr.window.top, 100);
    EXPECT_EQ(g_MrzOcr.window.right, 29);
    EXPECT_FALSE(capture.ImageTurned());
}

} // namespace
