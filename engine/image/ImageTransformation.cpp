/*
 * Runs a frame through a named operation: TakeIn clones the frame into m_input, RunCurrent looks
 * up the current name among the registered operations, and the operation writes m_output. Each
 * class's Derived constructor registers its operations and picks the current one; the public
 * constructor then calls Initialise, which names the two debug windows after ClassName and the
 * live instance count and counts the instance. Close undoes that count once and, in debug-view
 * builds, destroys the windows.
 */
#include "ImageTransformation.h"

#include <opencv2/imgproc.hpp>
#ifdef TARSEL_IMAGE_DEBUG_VIEWS
#include <opencv2/highgui.hpp>
#endif

#include <atomic>
#include <cstdio>

namespace {
// The number of instances counted by Initialise and not yet uncounted by Close; it also numbers
// the window names.
std::atomic<int> g_instanceCounter {0};
}

int ImageTransformation::InstanceCount() { return g_instanceCounter.load(); }

ImageTransformation::ImageTransformation(Derived)
{
    // The default operation: m_output becomes a copy of m_input.
    Register("none", [this] {
        m_output = m_input.clone();
        return 1;
    });
    SetCurrent("none");
}

ImageTransformation::ImageTransformation(const cv::Mat& initial, int showInput, int showOutput)
    : ImageTransformation(Derived {})
{
    // Called here, in the body, so that ClassName and the operations are those of the class being
    // built.
    Initialise(initial, showInput, showOutput);
}

ImageTransformation::~ImageTransformation() { ImageTransformation::Close(); }

void ImageTransformation::Register(const std::string& name, std::function<int()> operation)
{
    m_operations[name] = std::move(operation);
}

void ImageTransformation::Initialise(const cv::Mat& initial, int showInput, int showOutput)
{
    m_frameCount = 0;
    m_windowNames.clear();
    const int number = g_instanceCounter.load();
    for (const char* word : {"input", "output"}) {
        char name[256];
        std::snprintf(name, sizeof name, "%s_%d_%s", ClassName().c_str(), number, word);
        // Drops the six characters of "class ", so "class HsvImage_0_input" becomes
        // "HsvImage_0_input"; the number is the count before this instance is added.
        m_windowNames.push_back(std::string(name).substr(6)); // without "class "
    }
    m_images.clear();
    m_images[m_windowNames[0]] = &m_input;
    m_images[m_windowNames[1]] = &m_output;
    m_showFlags.clear();
    m_showFlags[m_windowNames[0]] = showInput;
    m_showFlags["input"] = showInput;
    m_showFlags[m_windowNames[1]] = showOutput;
    m_showFlags["output"] = showOutput;
    // m_registered is 1 once Initialise has run, so a second Initialise does not count the
    // instance again.
    if (m_registered != 1)
        ++g_instanceCounter;
    TakeIn(initial);
    m_registered = 1;
}

void ImageTransformation::TakeIn(const cv::Mat& frame)
{
    if (frame.size() != m_input.size())
        m_input.release();
    m_input = frame.clone();
    ++m_frameCount;
}

int ImageTransformation::Process(const cv::Mat& frame)
{
    TakeIn(frame);
    return RunCurrent();
}

int ImageTransformation::RunCurrent()
{
    const auto it = m_operations.find(m_currentOperation);
    // An unregistered current name throws rather than returning a result.
    if (it == m_operations.end())
        throw std::bad_function_call();
    return it->second();
}

std::string ImageTransformation::ClassName() const { return "class ImageTransformation"; }

void ImageTransformation::ShowWindows()
{
#ifdef TARSEL_IMAGE_DEBUG_VIEWS
    for (const auto& name : m_windowNames) {
        const cv::Mat* image = m_images[name];
        if (image != nullptr && !image->empty() && m_showFlags[name] != 0) {
            cv::namedWindow(name, cv::WINDOW_NORMAL);
            cv::imshow(name, *image);
        }
    }
#endif
}

const cv::Mat& ImageTransformation::ProcessAndShow(const cv::Mat& frame)
{
    // Windows are shown only for a nonzero result, and every operation here returns 1.
    if (Process(frame) != 0)
        ShowWindows();
    return m_output;
}

void ImageTransformation::Close()
{
    // Close sets m_registered to -1, so the destructor's call after an explicit Close does not
    // uncount twice.
    if (m_registered != -1 && m_registered != 0)
        --g_instanceCounter;
#ifdef TARSEL_IMAGE_DEBUG_VIEWS
    if (m_windowNames.size() == 2) {
        if (m_showFlags["input"] != 0)
            cv::destroyWindow(m_windowNames[0]);
        if (m_showFlags["output"] != 0)
            cv::destroyWindow(m_windowNames[1]);
    }
#endif
    m_windowNames.clear();
    m_images.clear();
    m_showFlags.clear();
    m_registered = -1;
}

HsvImage::HsvImage(const cv::Mat& initial, int showInput, int showOutput)
    : HsvImage(Derived {})
{
    Initialise(initial, showInput, showOutput);
}

HsvImage::HsvImage(Derived) : ImageTransformation(Derived {})
{
    Register("hsvConvert", [this] { return HsvConvert(); });
    SetCurrent("hsvConvert");
}

int HsvImage::HsvConvert()
{
    if (m_input.channels() == 3)
        cv::cvtColor(m_input, m_output, cv::COLOR_BGR2HSV);
    else
        m_output = m_input.clone();
    return 1;
}

std::string HsvImage::ClassName() const { return "class HsvImage"; }

HsvFixedImage::HsvFixedImage(const cv::Mat& initial, int showInput, int showOutput)
    : HsvImage(Derived {})
{
    Register("hsvFixedConvert", [this] { return HsvFixedConvert(); });
    SetCurrent("hsvFixedConvert");
    Initialise(initial, showInput, showOutput);
}

std::string HsvFixedImage::ClassName() const { return "class HsvFixedImage"; }

void HsvFixedImage::SetFixedValue(int h, int s, int v)
{
    m_fixedH = h;
    m_fixedS = s;
    m_fixedV = v;
    ++m_fixedCount;
}

int HsvFixedImage::HsvFixedConvert()
{
    const int result = HsvConvert();
    // Nothing changes until SetFixedValue has been called at least once, or when the output is not
    // 8-bit three-channel.
    if (m_fixedCount <= 0 || m_output.type() != CV_8UC3)
        return result;
    // Clamped to a byte: 300 becomes 255 and -5 becomes 0.
    const auto fixedH = cv::saturate_cast<uint8_t>(m_fixedH);
    for (int r = 0; r < m_output.rows; ++r) {
        auto* p = m_output.ptr<cv::Vec3b>(r);
        for (int c = 0; c < m_output.cols; ++c)
            if (p[c][0] > kLightH && p[c][2] <= kLightV)
                p[c][0] = fixedH;
    }
    return result;
}

Monochromiser::Monochromiser(const cv::Mat& initial, std::string& operation, int showInput, int showOutput)
    : HsvImage(Derived {})
{
    Register("maxChannel", [this] { return MaxChannel(); });
    Register("hsvChannel", [this] { return HsvChannel(); });
    // An empty name is replaced by "maxChannel", and the caller's string is changed to it.
    if (operation.empty())
        operation = "maxChannel";
    SetCurrent(operation);
    Initialise(initial, showInput, showOutput);
}

std::string Monochromiser::ClassName() const { return "class Monochromiser"; }

int Monochromiser::MaxChannel()
{
    if (m_input.channels() == 1) {
        // The output shares the input's pixels instead of copying them.
        m_output = m_input;
        return 1;
    }
    std::vector<cv::Mat> channels;
    cv::split(m_input, channels);
    cv::Mat result = channels[0].clone();
    // Per-pixel maximum over the channels: a pixel (10, 200, 50) gives 200.
    for (size_t i = 1; i < channels.size(); ++i)
        cv::max(result, channels[i], result);
    m_output = result;
    return 1;
}

int Monochromiser::HsvChannel()
{
    if (m_input.channels() == 1) {
        m_output = m_input;
        return 1;
    }
    // For two or four channels, m_output keeps what it held before.
    if (m_input.channels() != 3)
        return 1;
    HsvConvert();
    std::vector<cv::Mat> channels;
    cv::split(m_output, channels);
    // Keeps only the hue channel of the HSV result.
    m_output = channels[0].clone();
    return 1;
}
