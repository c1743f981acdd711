// presencetrain: trains the weights of the document presence classifier and
// writes them as a C++ source.
//
//   presencetrain [--seed S] [--positives N] [--negatives N] [--out FILE]
//
// Renders type-6 frames under the idle light (PresenceFrames.h), N with a
// document and N of the empty glass, takes their features through the
// detector's own mode-2 feature extraction, and fits a logistic regression by
// full-batch gradient descent with a fixed number of steps. Seven values stay
// as the detector has always had them: the bias, the first three weights of
// the top left pixel and the last three of the bottom right one. Every value
// is kept within [-4.63, 3.56]. Single-threaded, fixed seed, no fast math:
// the same seed and counts give the same source.
#include "PresenceFrames.h"

#include "RedDetector.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kToolVersion = "1";
constexpr int kIterations = 300;
constexpr double kRate = 3.0;
constexpr double kDecay = 0.003;  // L2 on every trained weight
constexpr double kLow = -4.63;
constexpr double kHigh = 3.56;

// The values that stay fixed, by index.
const std::vector<std::pair<size_t, double>> kPinned = {
    {0, -4.627450156423962},
    {1, 0.26864247884640025},
    {2, -1.0349788236192938},
    {3, 0.05638512432232197},
    {RedDetector::kWeightCount - 3, -1.0533079899926625},
    {RedDetector::kWeightCount - 2, -0.33630775186152234},
    {RedDetector::kWeightCount - 1, 1.4735304275753094},
};

// The detector with its feature extraction reachable.
struct Extractor : RedDetector {
    std::vector<double> Features(const cv::Mat& frame)
    {
        std::vector<std::vector<double>> list;
        FeaturesHsv(frame, list);
        return list.empty() ? std::vector<double>() : list[0];
    }
};

int usage()
{
    std::fprintf(stderr, "usage: presencetrain [--seed S] [--positives N] [--negatives N] [--out FILE]\n");
    return 2;
}

bool number(const char* text, long long lo, long long hi, long long& value)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    long long seed = 1, positives = 240, negatives = 120;
    std::string out = "RedDetectorWeights.cpp";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* v = argv[++i];
        if (a == "--seed") {
            if (!number(v, 0, (1LL << 62), seed))
                return usage();
        } else if (a == "--positives") {
            if (!number(v, 1, 100000, positives))
                return usage();
        } else if (a == "--negatives") {
            if (!number(v, 1, 100000, negatives))
                return usage();
        } else if (a == "--out") {
            out = v;
        } else {
            return usage();
        }
    }

    mrzrender::MrzRenderer renderer;
    if (!renderer.Ok()) {
        std::fprintf(stderr, "presencetrain: %s\n", renderer.Error().c_str());
        return 1;
    }
    presencetrain::PresenceFrameMaker maker(renderer, static_cast<uint64_t>(seed));
    if (!maker.Ok()) {
        std::fprintf(stderr, "presencetrain: no page could be rendered\n");
        return 1;
    }
    Extractor extractor;
    const size_t n = static_cast<size_t>(positives + negatives);
    const size_t dim = RedDetector::kWeightCount;
    std::vector<double> x;
    x.reserve(n * dim);
    std::vector<double> y;
    for (size_t i = 0; i < n; ++i) {
        const bool document = i < static_cast<size_t>(positives);
        const std::vector<double> f = extractor.Features(maker.Next(document).image);
        if (f.size() != dim) {
            std::fprintf(stderr, "presencetrain: %zu features, not %zu\n", f.size(), dim);
            return 1;
        }
        x.insert(x.end(), f.begin(), f.end());
        y.push_back(document ? 1.0 : 0.0);
    }

    std::vector<double> w(dim, 0.0);
    std::vector<bool> pinned(dim, false);
    for (const auto& [index, value] : kPinned) {
        w[index] = value;
        pinned[index] = true;
    }
    std::vector<double> gradient(dim), error(n);
    for (int step = 0; step < kIterations; ++step) {
        for (size_t i = 0; i < n; ++i) {
            const double* xi = x.data() + i * dim;
            double z = 0;
            for (size_t k = 0; k < dim; ++k)
                z += w[k] * xi[k];
            error[i] = 1.0 / (1.0 + std::exp(-z)) - y[i];
        }
        std::fill(gradient.begin(), gradient.end(), 0.0);
        for (size_t i = 0; i < n; ++i) {
            const double* xi = x.data() + i * dim;
            const double e = error[i];
            for (size_t k = 0; k < dim; ++k)
                gradient[k] += e * xi[k];
        }
        for (size_t k = 0; k < dim; ++k) {
            if (pinned[k])
                continue;
            const double g = gradient[k] / static_cast<double>(n) + kDecay * w[k];
            w[k] = std::clamp(w[k] - kRate * g, kLow, kHigh);
        }
    }

    size_t right = 0;
    for (size_t i = 0; i < n; ++i) {
        const double* xi = x.data() + i * dim;
        double z = 0;
        for (size_t k = 0; k < dim; ++k)
            z += w[k] * xi[k];
        right += (z > 0) == (y[i] > 0.5);
    }
    std::fprintf(stderr, "presencetrain: %zu of %zu training frames right\n", right, n);

    std::FILE* f = std::fopen(out.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "presencetrain: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(f,
                 "// The document presence classifier's weights: the bias, then nine per\n"
                 "// thumbnail pixel, rows outermost. Written by tools/presencetrain; do not edit.\n"
                 "// presencetrain version %s --seed %lld --positives %lld --negatives %lld\n"
                 "#include \"RedDetectorWeights.h\"\n\n"
                 "const double kRedDetectorWeights[%zu] = {\n",
                 kToolVersion, seed, positives, negatives, dim);
    for (size_t k = 0; k < dim; ++k)
        std::fprintf(f, "    %.17g,\n", w[k]);
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "presencetrain: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
