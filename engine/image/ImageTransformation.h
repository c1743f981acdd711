// Named image operations: an object keeps an input and an output image, a table
// of operations by name and the current operation; processing a frame copies it
// in and runs the current operation, which writes the output. HsvImage converts
// to HSV, HsvFixedImage adds a hue fix for a reference colour, Monochromiser
// reduces to one channel. Debug windows are shown only in builds with
// TARSEL_IMAGE_DEBUG_VIEWS.
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

class ImageTransformation {
public:
    ImageTransformation(const cv::Mat& initial, int showInput, int showOutput);
    virtual ~ImageTransformation();
    // The operation table holds callables bound to this object.
    ImageTransformation(const ImageTransformation&) = delete;
    ImageTransformation& operator=(const ImageTransformation&) = delete;

    // Takes the frame in and runs the current operation; its result (1 on
    // success). An unregistered current operation throws std::bad_function_call.
    virtual int Process(const cv::Mat& frame);
    virtual int RunCurrent();
    // "class <name>", the form of the type information.
    virtual std::string ClassName() const;
    virtual void Close();

    // Process, then show the windows when it succeeded.
    const cv::Mat& ProcessAndShow(const cv::Mat& frame);

    const cv::Mat& Output() const { return m_output; }
    const cv::Mat& Input() const { return m_input; }
    int FrameCount() const { return m_frameCount; }
    const std::string& CurrentOperation() const { return m_currentOperation; }
    const std::vector<std::string>& WindowNames() const { return m_windowNames; }

    // The number of open objects, which numbers their windows.
    static int InstanceCount();

protected:
    // Derived classes construct through this and initialise in their own
    // constructor, once their operations are registered.
    struct Derived {};
    explicit ImageTransformation(Derived);
    void Register(const std::string& name, std::function<int()> operation);
    void SetCurrent(const std::string& name) { m_currentOperation = name; }
    // Runs after the most derived constructor has registered its operations.
    void Initialise(const cv::Mat& initial, int showInput, int showOutput);
    void TakeIn(const cv::Mat& frame);
    void ShowWindows();

    cv::Mat m_output;
    cv::Mat m_input;

private:
    int m_frameCount = 0;
    int m_registered = 0;
    std::vector<std::string> m_windowNames;
    std::map<std::string, int> m_showFlags;
    std::map<std::string, cv::Mat*> m_images;
    std::string m_currentOperation;
    std::map<std::string, std::function<int()>> m_operations;
};

class HsvImage : public ImageTransformation {
public:
    HsvImage(const cv::Mat& initial, int showInput, int showOutput);
    std::string ClassName() const override;

protected:
    explicit HsvImage(Derived);
    int HsvConvert();
};

class HsvFixedImage : public HsvImage {
public:
    // The hue fix applies to pixels with H above this and V at most the other.
    static constexpr int kLightH = 84;
    static constexpr int kLightV = 247;

    HsvFixedImage(const cv::Mat& initial, int showInput, int showOutput);
    std::string ClassName() const override;
    virtual void SetFixedValue(int h, int s, int v);

    int FixedCount() const { return m_fixedCount; }

private:
    int HsvFixedConvert();
    int m_fixedH = -1;
    int m_fixedS = -1;
    int m_fixedV = -1;
    int m_fixedCount = 0;
};

class Monochromiser : public HsvImage {
public:
    // An empty operation name selects "maxChannel" and is written back.
    Monochromiser(const cv::Mat& initial, std::string& operation, int showInput, int showOutput);
    std::string ClassName() const override;

private:
    int MaxChannel();
    int HsvChannel();
};
