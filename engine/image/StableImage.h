// Whether the scene on the glass is still: each frame is compared with the one
// before by the L2 norm of their difference over the pixel count, and a counter
// of runs of similar frames says whether the image is stable.
#pragma once

#include <opencv2/core.hpp>

#include <limits>
#include <memory>
#include <string>
#include <vector>

class StableImage {
public:
    StableImage(const cv::Mat& initial, double stableThreshold, double stillThreshold);
    virtual ~StableImage() = default;

    virtual void AddFrame(const cv::Mat& frame);
    virtual bool IsStable() const { return m_difference <= m_stableThreshold; }
    virtual bool IsStill() const { return m_difference <= m_stillThreshold; }
    virtual double GetDifference() const { return m_difference; }
    virtual int GetCount() const { return m_stillCount; }

protected:
    cv::Mat m_previous;
    double m_difference = std::numeric_limits<double>::max();
    int m_stillCount = 0;
    double m_stableThreshold;
    double m_stillThreshold;
};

// Counters of the tracked test.
class SmartCounter_Impl {
public:
    virtual ~SmartCounter_Impl() = default;
    virtual std::unique_ptr<SmartCounter_Impl> Clone() const = 0;
    virtual void StartNewCount() = 0;
    virtual void Increment() = 0;
    virtual int GetCount() const = 0;
    // True when runs were added since `seen` was taken and the last is not 0;
    // seen becomes the number of runs.
    virtual bool HasNewCount(int& seen) const = 0;
};

// Run lengths in a list that is never empty.
class HistoryVector_SmartCounter_Impl : public SmartCounter_Impl {
public:
    std::unique_ptr<SmartCounter_Impl> Clone() const override;
    void StartNewCount() override;
    void Increment() override;
    int GetCount() const override { return m_history.back(); }
    bool HasNewCount(int& seen) const override;
    const std::vector<int>& History() const { return m_history; }

private:
    std::vector<int> m_history {0};
};

// Any name, "HistoryVector" included, gives the history-vector counter.
std::unique_ptr<SmartCounter_Impl> MakeSmartCounter(const std::string& name);

// A handle that owns one counter; copying it clones the counter.
class SmartCounter {
public:
    explicit SmartCounter(const std::string& name) : m_impl(MakeSmartCounter(name)) {}
    SmartCounter(const SmartCounter& other) : m_impl(other.m_impl->Clone()) {}
    SmartCounter& operator=(const SmartCounter& other)
    {
        if (this != &other)
            m_impl = other.m_impl->Clone();
        return *this;
    }
    SmartCounter_Impl* operator->() const { return m_impl.get(); }
    SmartCounter_Impl& operator*() const { return *m_impl; }

private:
    std::unique_ptr<SmartCounter_Impl> m_impl;
};

class StableImageTracked : public StableImage {
public:
    StableImageTracked();
    StableImageTracked(const cv::Mat& initial, double stableThreshold);

    void AddFrame(const cv::Mat& frame) override;
    bool IsStable() const override { return m_counter->GetCount() > 0; }
    const SmartCounter& Counter() const { return m_counter; }

private:
    SmartCounter m_counter;
};
