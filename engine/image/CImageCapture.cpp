#include "CImageCapture.h"

#include "FrameStoreCopies.h"
#include "MrzSegmentation.h"

void CImageCapture::LoadFrame(int firstColumn, int firstRow, int width, int height)
{
    m_cropInput = copyStoreRegionToMat(firstColumn, firstRow, width, height);
}

int CImageCapture::AnalyseFrame(int width, int height)
{
    if (m_cropInput.empty() || width <= 0 || height <= 0)
        return 0;
    cv::Mat working(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    m_crop.Analyse(m_cropInput, working);
    if (!m_crop.HasDocument())
        return 0;
    m_working = working;
    SetMrzWindow(0, m_working.rows, 0, m_working.cols);
    writeImageToStores(m_working);
    return 1;
}
