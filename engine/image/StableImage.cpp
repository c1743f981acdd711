/*
 * Tracks stillness frame by frame: AddFrame stores the per-pixel L2 change and counts consecutive
 * still frames. The tracked variant also keeps run lengths: a large change starts a new run, and a
 * small but non-zero change lengthens the current one.
 */
#include "StableImage.h"

StableImage::StableImage(const cv::Mat& initial, double stableThreshold, double stillThreshold)
    : m_previous(initial.clone()), m_stableThreshold(stableThreshold), m_stillThreshold(stillThreshold)
{
}

void StableImage::AddFrame(const cv::Mat& frame)
{
    // Frames that cannot be compared (empty, or of another size or type) give the largest double,
    // so neither test passes. For example, 100 x 100 frames with a norm of 30 give 0.003, which is
    // stable under 0.006.
    if (!m_previous.empty() && !frame.empty() && m_previous.total() != 0 && frame.total() != 0 &&
        m_previous.rows == frame.rows && m_previous.cols == frame.cols && m_previous.type() == frame.type())
        m_difference = cv::norm(frame, m_previous, cv::NORM_L2) / (static_cast<double>(frame.rows) * frame.cols);
    else
        m_difference = std::numeric_limits<double>::max();
    // Always replaced, so a mismatched frame becomes the reference for the next one.
    m_previous = frame.clone();
    if (IsStill())
        ++m_stillCount;
    else
        m_stillCount = 0;
}

std::unique_ptr<SmartCounter_Impl> HistoryVector_SmartCounter_Impl::Clone() const
{
    return std::make_unique<HistoryVector_SmartCounter_Impl>(*this);
}

void HistoryVector_SmartCounter_Impl::StartNewCount()
{
    // No second zero is pushed, so consecutive large changes leave a single empty run.
    if (m_history.back() != 0)
        m_history.push_back(0);
}

void HistoryVector_SmartCounter_Impl::Increment() { ++m_history.back(); }

bool HistoryVector_SmartCounter_Impl::HasNewCount(int& seen) const
{
    const int n = static_cast<int>(m_history.size());
    const bool result = n > seen && m_history.back() != 0;
    seen = n;
    return result;
}

std::unique_ptr<SmartCounter_Impl> MakeSmartCounter(const std::string&)
{
    return std::make_unique<HistoryVector_SmartCounter_Impl>();
}

StableImageTracked::StableImageTracked() : StableImage(cv::Mat(), 0.006, 1e-9), m_counter("") {}

StableImageTracked::StableImageTracked(const cv::Mat& initial, double stableThreshold)
    : StableImage(initial, stableThreshold, 1e-9), m_counter("")
{
}

void StableImageTracked::AddFrame(const cv::Mat& frame)
{
    StableImage::AddFrame(frame);
    // With the still threshold at 1e-9, only an essentially unchanged frame skips Increment.
    if (m_difference > m_stableThreshold)
        m_counter->StartNewCount();
    else if (!StableImage::IsStill())
        m_counter->Increment();
}
