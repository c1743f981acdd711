/*
 * Turns a backlight calibration into a CV_32FC3 gain map and multiplies frames by it. The one-row
 * kinds fill the map through BuildRowGain with numerator factor * kTarget. MakeFlattener picks the
 * kind by number and falls back to a null corrector when the type is unknown or Build refuses the
 * context. Apply stretches the map to the frame's size when the sizes differ and keeps the
 * stretched map.
 */
#include "Flattener.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr double kTarget = 190;     // the brightness a 1D corrector aims at, before its factor
constexpr float kMaxGain2D = 1.2f;  // the 2D corrector raises no pixel more

} // namespace

bool FlattenerContext::ProfileEmpty() const
{
    // Example: {7, 7, 7} and {9} count as empty; {7, 8} does not.
    return profile.size() < 2 || std::all_of(profile.begin(), profile.end(), [&](unsigned v) { return v == profile[0]; });
}

bool Flattener::IsValid() const
{
    return !gain.empty() && gain.total() != 0;
}

void Flattener::BuildRowGain(const cv::Mat& row, double numerator)
{
    gain.create(1, row.cols, CV_32FC3);
    const float* in = row.ptr<float>(0);
    float* out = gain.ptr<float>(0);
    // Each channel is handled separately. With factor 0.95 the numerator is 180.5, so a value of
    // 190 gives gain 0.95 and a value of 95 gives 1.9, with no cap.
    for (int i = 0; i < row.cols * 3; ++i)
        out[i] = in[i] == 0 ? 0.0f : static_cast<float>(numerator / in[i]);
}

bool Flattener::Apply(const cv::Mat& source, cv::Mat& destination)
{
    if (!IsValid() || source.type() != CV_8UC3 || source.empty()) {
        destination = source.clone();
        return false;
    }
    // The stretched map replaces the stored one, so later frames of the same size skip this step,
    // and a frame of another size is stretched from the already stretched map.
    if (gain.size() != source.size()) {
        // A one-row gain is stretched across the columns and repeated down
        // the rows: OpenCV 4's linear resize does not keep a value it only
        // copies from one row to the next (0.95 would become 0.9499999).
        cv::Mat stretched;
        if (gain.rows == 1) {
            cv::Mat row = gain;
            if (gain.cols != source.cols)
                cv::resize(gain, row, cv::Size(source.cols, 1), 0, 0, cv::INTER_LINEAR);
            cv::repeat(row, source.rows, 1, stretched);
        } else {
            cv::resize(gain, stretched, source.size(), 0, 0, cv::INTER_LINEAR);
        }
        gain = stretched;
    }
    cv::Mat out(source.size(), CV_8UC3);
    const int bytes = source.cols * 3;
    for (int y = 0; y < source.rows; ++y) {
        const uint8_t* in = source.ptr<uint8_t>(y);
        const float* g = gain.ptr<float>(y);
        uint8_t* o = out.ptr<uint8_t>(y);
        for (int i = 0; i < bytes; ++i) {
            // Example: gain 0.95 and byte 201 give 190.95, which is written as 190.
            const float v = g[i] * static_cast<float>(in[i]);
            // Not above 0 (also NaN): 0; above 255: 255; else truncated.
            o[i] = !(v > 0.0f) ? 0 : v <= 255.0f ? static_cast<uint8_t>(v) : 255;
        }
    }
    destination = out;
    return true;
}

bool Flattener1D::Build(const FlattenerContext& context)
{
    if (context.image.empty() || context.image.type() != CV_8UC3)
        return false;
    cv::Mat row;
    // Each column is averaged over all rows, per channel, into one row of floats; a column mean of
    // 200 gives gain 180.5 / 200 = 0.9025.
    cv::reduce(context.image, row, 0, cv::REDUCE_AVG, CV_32F);
    BuildRowGain(row, factor * kTarget);
    return true;
}

bool FlattenerProfile1D::Build(const FlattenerContext& context)
{
    if (context.ProfileEmpty())
        return false;
    const float divisor = context.divisor == 0 ? 1.0f : static_cast<float>(context.divisor);
    cv::Mat row(1, static_cast<int>(context.profile.size()), CV_32FC3);
    float* p = row.ptr<float>(0);
    // The same value goes into all three channels; profile 190 with divisor 2 reads as 95.
    for (size_t i = 0; i < context.profile.size(); ++i)
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<float>(context.profile[i]) / divisor;
    BuildRowGain(row, factor * kTarget);
    return true;
}

bool Flattener2D::Build(const FlattenerContext& context)
{
    if (context.image.empty() || context.image.type() != CV_8UC3)
        return false;
    cv::Mat f;
    context.image.convertTo(f, CV_32FC3);
    // This is the per-channel mean of the whole template. Example: mean 150 and pixel 165 give 1.1
    // * 150 / 165 = 1.0, while pixel 100 gives 1.65, which is capped to 1.2.
    const cv::Scalar mean = cv::mean(f);
    gain.create(f.size(), CV_32FC3);
    for (int y = 0; y < f.rows; ++y) {
        const float* in = f.ptr<float>(y);
        float* out = gain.ptr<float>(y);
        for (int x = 0; x < f.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = in[3 * x + c];
                const float ratio = v == 0 ? 0.0f : static_cast<float>(mean[c] / v);
                out[3 * x + c] = std::min(static_cast<float>(ratio * factor), kMaxGain2D);
            }
    }
    return true;
}

bool FlattenerProfile1DGrey::Apply(const cv::Mat& source, cv::Mat& destination)
{
    cv::Mat corrected;
    // On failure the plain copy of the source is passed on in colour, not in grey.
    if (!Flattener::Apply(source, corrected)) {
        destination = corrected;
        return false;
    }
    cv::Mat grey;
    cv::cvtColor(corrected, grey, cv::COLOR_BGR2GRAY);
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, destination);
    return true;
}

std::unique_ptr<Flattener> MakeFlattener(int type, const FlattenerContext& context)
{
    std::unique_ptr<Flattener> made;
    switch (type) {
    case 0: made = std::make_unique<FlattenerNull>(); break;
    case 1: made = std::make_unique<Flattener1D>(); break;
    case 2: made = std::make_unique<FlattenerProfile1D>(); break;
    case 3: made = std::make_unique<Flattener2D>(); break;
    case 4: made = std::make_unique<FlattenerProfile1DGrey>(); break;
    default: return std::make_unique<FlattenerNull>();
    }
    // FlattenerNull's Build succeeds but leaves no gain map, so type 0 yields a corrector that is
    // never valid.
    if (!made->Build(context))
        return std::make_unique<FlattenerNull>();
    return made;
}
