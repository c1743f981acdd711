// Flat-field correctors: a gain map made from one calibration of a backlight
// (a brightness profile across the columns, or a template image), by which a
// frame is multiplied pixel by pixel and channel by channel.
//
//   type 0 Flattener_null             no gain map: never valid, Apply copies
//   type 1 Flattener_1D               0.95 * 190 / column mean of the image
//   type 2 Flattener_Profile_1D       0.95 * 190 / (profile value / divisor)
//   type 3 Flattener_2D               min(1.2, 1.1 * image mean / pixel)
//   type 4 Flattener_Profile_1D_Grey  as type 2, grey in all three channels
//
// A zero divisor (a profile value of 0, a black column or pixel) gives gain 0.
// Products are taken in single precision, so a gain of 0.95 turns 200 into
// 190; a product above 255 writes 255, a negative one 0.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

// The calibration of one backlight index.
struct FlattenerContext {
    int reserved = 0;
    int divisor = 0;                 // 0 means 1
    cv::Mat image;                   // 8-bit BGR; empty for profile calibrations
    std::vector<unsigned> profile;   // one value 0..255 per column; empty for image calibrations

    // Fewer than two values, or all of them equal.
    bool ProfileEmpty() const;
};

class Flattener {
public:
    virtual ~Flattener() = default;

    // Makes the gain map from the context; false when the context holds no
    // calibration this kind can use.
    virtual bool Build(const FlattenerContext& context) = 0;
    // A corrector of the same kind with the factor and a copy of the gain map.
    virtual std::unique_ptr<Flattener> Clone() const = 0;
    virtual std::string Name() const = 0;
    // The gain map holds data.
    virtual bool IsValid() const;
    // destination = source times the gain map (stretched to the source's size
    // first). When the corrector is not valid, or the source is not 8-bit
    // with three channels, destination is a copy of the source and the result
    // is false.
    virtual bool Apply(const cv::Mat& source, cv::Mat& destination);

protected:
    explicit Flattener(double factor) : factor(factor) {}
    Flattener(const Flattener& other) : factor(other.factor), gain(other.gain.clone()) {}

    // The gain of a one-row calibration: numerator / value, 0 where value is 0.
    void BuildRowGain(const cv::Mat& row, double numerator);

    double factor;
    cv::Mat gain;  // CV_32FC3
};

class FlattenerNull : public Flattener {
public:
    FlattenerNull() : Flattener(0.95) {}
    bool Build(const FlattenerContext&) override { return true; }
    std::unique_ptr<Flattener> Clone() const override { return std::make_unique<FlattenerNull>(*this); }
    std::string Name() const override { return "Flattener_null"; }
};

class Flattener1D : public Flattener {
public:
    Flattener1D() : Flattener(0.95) {}
    bool Build(const FlattenerContext& context) override;
    std::unique_ptr<Flattener> Clone() const override { return std::make_unique<Flattener1D>(*this); }
    std::string Name() const override { return "Flattener_1D"; }
};

class FlattenerProfile1D : public Flattener {
public:
    FlattenerProfile1D() : Flattener(0.95) {}
    bool Build(const FlattenerContext& context) override;
    std::unique_ptr<Flattener> Clone() const override { return std::make_unique<FlattenerProfile1D>(*this); }
    std::string Name() const override { return "Flattener_Profile_1D"; }
};

class Flattener2D : public Flattener {
public:
    Flattener2D() : Flattener(1.1) {}
    bool Build(const FlattenerContext& context) override;
    std::unique_ptr<Flattener> Clone() const override { return std::make_unique<Flattener2D>(*this); }
    std::string Name() const override { return "Flattener_2D"; }
};

class FlattenerProfile1DGrey : public FlattenerProfile1D {
public:
    std::unique_ptr<Flattener> Clone() const override { return std::make_unique<FlattenerProfile1DGrey>(*this); }
    std::string Name() const override { return "Flattener_Profile_1D_Grey"; }
    // The corrected frame in grey, in all three channels.
    bool Apply(const cv::Mat& source, cv::Mat& destination) override;
};

// A corrector of the type (0 to 4) built from the context; a FlattenerNull
// when the type is another or the build fails.
std::unique_ptr<Flattener> MakeFlattener(int type, const FlattenerContext& context);
