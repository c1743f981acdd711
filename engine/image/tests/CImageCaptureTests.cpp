/*
 * Tests CImageCapture on the process-wide frame stores: a frame is drawn straight into the colour
 * store, LoadFrame takes it in as crop input, and AnalyseFrame looks for a document, after which
 * the working image, the grey store and the global OCR window describe the document found. Further
 * tests cover capture regions chosen by camera type, including regions scaled from NVRAM values
 * and kept on the store, that a working image belongs to the frame it was analysed in, and how
 * TurnToBitmap turns the working image by orientation. Since the stores and g_MrzOcr are shared,
 * tests redraw the frame or reset the window first.
 */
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
    // A low-saturation, high-value HSV colour converted to BGR gives the paper colour.
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(30, 15, 170)), bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    const cv::Vec3b paper = bgr.at<cv::Vec3b>(0);
    FrameStores::Instance().ClearColour();
    // Only the top-left 1280 x 960 of the colour store is the frame; the document at (340, 270) is
    // centred, as (1280 - 600) / 2 = 340 and (960 - 420) / 2 = 270.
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
    // The document is found within 12 pixels of its drawn 600 x 420.
    EXPECT_NEAR(doc.cols, 600, 12);
    EXPECT_NEAR(doc.rows, 420, 12);
    // The OCR window spans the whole working image, with inclusive bounds.
    EXPECT_EQ(g_MrzOcr.window.top, 0);
    EXPECT_EQ(g_MrzOcr.window.left, 0);
    EXPECT_EQ(g_MrzOcr.window.bottom, doc.rows - 1);
    EXPECT_EQ(g_MrzOcr.window.right, doc.cols - 1);
    const uint8_t* grey = FrameStores::Instance().Grey();
    const int y = doc.rows / 2, x = doc.cols / 2;
    // The grey store holds the working image's green channel, rows kGreyStride bytes apart, and is
    // zero past the document's width.
    EXPECT_EQ(grey[y * FrameStores::kGreyStride + x], doc.at<cv::Vec3b>(y, x)[1]);
    EXPECT_EQ(grey[y * FrameStores::kGreyStride + doc.cols + 5], 0); // beyond the document
}

TEST(CImageCapture, empty_glass_changes_nothing)
{
    InitMrzWindow(1280, 960);
    // The window set here must survive an analysis that finds nothing.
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

TEST(CImageCapture, region_tables_by_camera_type)
{
    CCropAndRotate crop;
    CImageCapture capture(crop);
    capture.LoadNvramRegions(100, 700, 200, 1100);
    struct Case {
        int type, index;
        CaptureRegion want;
    } cases[] = {
        {5, 0, {0, 1536, 0, 2048, 0}}, {5, 1, {0, 960, 0, 1280, 0}},   {4, 2, {0, 480, 0, 640, 0}},
        {3, 3, {0, 240, 0, 320, 0}},   {2, 0, {0, 280, 0, 1280, 0}},   {7, 3, {0, 280, 0, 1280, 0}},
        {6, 0, {160, 1120, 320, 1760, 0}}, {6, 1, {65, 455, 130, 825, 0}}, {6, 2, {50, 350, 100, 550, 0}},
        {6, 3, {25, 175, 50, 275, 0}},  {5, 9, {0, 960, 0, 1280, 0}},   {5, -1, {0, 960, 0, 1280, 0}},
    };
    // Type 6 scales the NVRAM values 100, 700, 200 and 1100 by 1.6, 0.65, 0.5 and 0.25 for indices
    // 0 to 3, e.g. 700 x 0.65 = 455. Types 3, 4 and 5 give fixed store-sized regions, types 2 and
    // 7 a 280-row strip, and for type 5 indices 9 and -1 give the index 1 entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " index " << c.index);
        capture.SelectRegionTable(c.type);
        const CaptureRegion r = capture.GetCaptureRegion(c.index);
        EXPECT_EQ(r.firstRow, c.want.firstRow);
        EXPECT_EQ(r.lastRow, c.want.lastRow);
        EXPECT_EQ(r.firstColumn, c.want.firstColumn);
        EXPECT_EQ(r.lastColumn, c.want.lastColumn);
    }
}

TEST(CImageCapture, bad_nvram_regions_stay_on_the_stores)
{
    CCropAndRotate crop;
    CImageCapture capture(crop);
    struct Case {
        uint16_t a, b, c, d;
        int index;
        CaptureRegion want;
    } cases[] = {
        // Last row below the first: to the store's end.
        {500, 100, 0, 800, 2, {250, 1536, 0, 400, 0}},
        // Columns 0..3000 at full size: to 2048.
        {0, 600, 0, 1875, 0, {0, 960, 0, 2048, 0}},
        // A first row and column far off the store: taken back onto it.
        {60000, 60010, 65535, 65535, 0, {1535, 1536, 2047, 2048, 0}},
        // Everything zero: the whole store.
        {0, 0, 0, 0, 3, {0, 1536, 0, 2048, 0}},
    };
    FrameStores::Instance().ClearColour();
    // With the type 6 scales, a first row of 500 at index 2 becomes 250 while the last row 100
    // becomes 50, so the last row goes to the store's end; the region taken must be last minus
    // first in each direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        capture.LoadNvramRegions(c.a, c.b, c.c, c.d);
        capture.SelectRegionTable(6);
        const CaptureRegion r = capture.GetCaptureRegion(c.index);
        EXPECT_EQ(r.firstRow, c.want.firstRow);
        EXPECT_EQ(r.lastRow, c.want.lastRow);
        EXPECT_EQ(r.firstColumn, c.want.firstColumn);
        EXPECT_EQ(r.lastColumn, c.want.lastColumn);
        capture.TakeRegion(r);
        EXPECT_EQ(capture.WorkingImage().rows, r.lastRow - r.firstRow);
        EXPECT_EQ(capture.WorkingImage().cols, r.lastColumn - r.firstColumn);
    }
}

TEST(CImageCapture, a_pending_working_image_keeps_its_frame_through_later_loads)
{
    InitMrzWindow(1280, 960);
    LoadDocumentFrame();
    CCropAndRotate crop, reference;
    CImageCapture capture(crop), made(reference);
    // made is a separate capture analysed first to give the reference working image.
    made.LoadFrame(0, 0, 1280, 960);
    ASSERT_EQ(made.AnalyseFrame(1280, 960), 1);
    const cv::Mat want = made.WorkingImage().clone();
    LoadDocumentFrame(); // the analysis wrote the stores
    capture.LoadFrame(0, 0, 1280, 960);
    ASSERT_EQ(capture.AnalyseFrame(1280, 960), 1);
    // Frames of the same size loaded after it, none with a document: the
    // working image, made only now, is still the document's.
    for (const int glass : {25, 60, 90}) {
        colourStoreMat()(cv::Rect(0, 0, 1280, 960)).setTo(cv::Scalar(glass, glass, glass));
        capture.LoadFrame(0, 0, 1280, 960);
        // CropInput does follow each new frame, so only the working image stays with the analysed
        // one.
        EXPECT_EQ(capture.CropInput().at<cv::Vec3b>(0, 0)[1], glass);
        EXPECT_EQ(capture.AnalyseFrame(1280, 960), 0);
    }
    const cv::Mat& got = capture.WorkingImage();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0);
}

TEST(CImageCapture, crop_without_a_document_keeps_no_older_image)
{
    InitMrzWindow(1280, 960);
    LoadDocumentFrame();
    CCropAndRotate crop;
    CImageCapture capture(crop);
    capture.LoadFrame(0, 0, 1280, 960);
    ASSERT_EQ(capture.AnalyseFrame(1280, 960), 1);
    // CropFrame returns 1 while the analysed frame held a document.
    EXPECT_EQ(capture.CropFrame(1280, 960, 1), 1);
    EXPECT_NEAR(capture.WorkingImage().cols, 600, 12);
    // The document goes: the next analysis finds none, and a crop gives no
    // image rather than the last document's.
    colourStoreMat()(cv::Rect(0, 0, 1280, 960)).setTo(cv::Scalar(25, 25, 25));
    capture.LoadFrame(0, 0, 1280, 960);
    EXPECT_EQ(capture.AnalyseFrame(1280, 960), 0);
    EXPECT_EQ(capture.CropFrame(1280, 960, 1), 0);
    EXPECT_TRUE(capture.WorkingImage().empty());
}

TEST(CImageCapture, turn_to_bitmap_by_orientation)
{
    CCropAndRotate crop;
    CImageCapture capture(crop);
    openCvBitmapGlobal::OpenCvBitmap maker;
    cv::Mat image(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
    image.at<cv::Vec3b>(0, 0) = cv::Vec3b(9, 9, 9); // top left
    struct Case {
        int orientation;
        bool turned;
        int width, height;
        cv::Point marked; // where the top-left pixel goes
    } cases[] = {
        {5, false, 3, 2, {0, 0}}, {0, false, 3, 2, {0, 0}}, {1, false, 3, 2, {2, 1}}, {4, false, 3, 2, {2, 1}},
        {2, false, 2, 3, {0, 2}}, {3, false, 2, 3, {1, 0}}, {0, true, 3, 2, {2, 1}},  {3, true, 3, 2, {2, 1}},
    };
    // Orientations 0 and 5 keep the image, 1 and 4 turn it half round, 2 moves the top-left pixel
    // to the bottom left and 3 to the top right; with the image marked as turned, 0 and 3 both
    // give the half turn.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " turned " << c.turned);
        capture.SetWorkingImage(image.clone());
        capture.SetImageTurned(c.turned);
        const platform::HBITMAP b = capture.TurnToBitmap(c.orientation, maker);
        ASSERT_NE(b, 0u);
        platform::BITMAPINFOHEADER h;
        void* bits = nullptr;
        ASSERT_TRUE(platform::GetDibSection(b, &h, &bits));
        EXPECT_EQ(h.biWidth, c.width);
        EXPECT_EQ(h.biHeight, c.height);
        // Bottom-up rows of 4 bytes a pixel.
        const auto* p = static_cast<const uint8_t*>(bits);
        // Rows are bottom-up, so image row y is stored row height - 1 - y; the pixel's first byte
        // is the blue one, drawn as 9.
        const int row = c.height - 1 - c.marked.y;
        EXPECT_EQ(p[(row * c.width + c.marked.x) * 4], 9);
        platform::DeleteBitmap(b);
        maker.Forget();
    }
    capture.SetWorkingImage(cv::Mat());
    // An empty working image gives no bitmap.
    EXPECT_EQ(capture.TurnToBitmap(0, maker), 0u);
}

} // namespace
