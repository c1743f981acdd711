/*
 * Writes debug pictures of a region of an image, only while the switch variable is set to exactly
 * "1": the raw region, its Canny edges and a drawing of its grey histogram, each a BMP file in the
 * log directory's images folder. analyseEdgeRegion clips the region, makes it grey, blurs it and
 * runs Canny, giving the edges back only to a caller whose matrix is empty.
 */
#include "EdgeRegionDumps.h"

#include "LogFile.h"
#include "Root.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each dump takes the next number from 1, shared by its three pictures.
std::atomic<int> g_counter{0};

bool SwitchedOn()
{
    const char* value = std::getenv(kEdgeRegionDumpSwitch);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// A picture as a BMP file of the dump directory; never through a link.
void WritePicture(const std::string& dir, const char* prefix, int number, const cv::Mat& picture)
{
    std::vector<uint8_t> bytes;
    if (picture.empty() || !cv::imencode(".bmp", picture, bytes))
        return;
    const std::string path = dir + prefix + std::to_string(number) + ".bmp";
    const int fd = platform::OpenLogFileForWriting(path, false, true, 0640);
    if (fd < 0)
        return;
    size_t done = 0;
    // A write may take fewer bytes than asked; the loop resumes there and stops on an error or
    // zero.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

cv::Mat HistogramDrawing(const cv::Mat& grey)
{
    int channels[] = {0};
    int bins[] = {256};
    float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    double top = 0;
    cv::minMaxLoc(hist, nullptr, &top);
    cv::Mat drawing(200, 256, CV_8UC1, cv::Scalar(255));
    for (int b = 0; b < 256 && top > 0; ++b) {
        // Scaled so the fullest bin reaches row 199: half its count draws about 100 pixels.
        const int h = cvRound(hist.at<float>(b) * 199 / top);
        cv::line(drawing, cv::Point(b, 199), cv::Point(b, 199 - h), cv::Scalar(0));
    }
    return drawing;
}

} // namespace

std::string EdgeRegionDumpDirectory() { return platform::LogDirectory() + "images/"; }

int analyseEdgeRegion(const cv::Mat& image, const cv::Rect& region, cv::Mat& edges)
{
    if (!SwitchedOn())
        return 0;
    // A region wholly off the image clips to empty and dumps nothing; 0 means no dump.
    const cv::Rect area = region & cv::Rect(0, 0, image.cols, image.rows);
    if (area.empty() || (image.channels() != 1 && image.channels() != 3))
        return 0;
    const std::string dir = EdgeRegionDumpDirectory();
    platform::MakeDirectory(dir, 0750);
    const int number = ++g_counter;
    const cv::Mat raw = image(area);
    WritePicture(dir, "Raw ", number, raw);
    cv::Mat grey;
    if (raw.channels() == 3)
        cv::cvtColor(raw, grey, cv::COLOR_BGR2GRAY);
    else
        grey = raw.clone();
    cv::Mat smooth, found;
    cv::blur(grey, smooth, cv::Size(3, 3));
    cv::Canny(smooth, found, 10, 30, 3);
    WritePicture(dir, "Edge ", number, found);
    if (edges.empty())
        edges = found;
    WritePicture(dir, "Hist ", number, HistogramDrawing(grey));
    return number;
}
