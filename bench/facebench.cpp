// facebench: what the face search costs at the two camera resolutions. The same
// document page, with a portrait, is searched at 1280 x 960 and at 2048 x 1536;
// faces are searched on a 320-pixel-wide copy, so the larger image should cost
// about the same. Reports the median CPU time of each and their ratio.
//
//   facebench [--runs N] [--portrait FILE]
#include "BenchClock.h"
#include "CFaceFinder.h"
#include "MrzRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{1280, 960}, {2048, 1536}};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    std::string portraitPath = TARSEL_FACE_FIXTURE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--portrait") == 0 && i + 1 < argc) {
            portraitPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: facebench [--runs N] [--portrait FILE]\n");
            return 2;
        }
    }
    if (runs < 1) {
        std::fprintf(stderr, "facebench: --runs takes a whole number above 0\n");
        return 2;
    }
    const cv::Mat portrait = cv::imread(portraitPath, cv::IMREAD_COLOR);
    if (portrait.empty()) {
        std::fprintf(stderr, "facebench: cannot read the portrait %s\n", portraitPath.c_str());
        return 1;
    }
    mrzrender::MrzRenderer renderer;
    if (!renderer.Ok()) {
        std::fprintf(stderr, "facebench: %s\n", renderer.Error().c_str());
        return 1;
    }
    mrzrender::Rng rng(31);
    const mrzrender::DocFormat format = mrzrender::DocFormat::TD3;
    const mrzrender::Rendered page = renderer.RenderPage(format, mrzrender::SpecimenMrz(format),
                                                         mrzrender::Degradation::Nominal(), rng, portrait);
    CFaceFinder finder;
    if (!finder.LoadCascades(DefaultFaceCascadeFiles())) {
        std::fprintf(stderr, "facebench: the cascades of %s did not load\n", DefaultFaceCascadeFiles().folder.c_str());
        return 1;
    }

    std::vector<cv::Mat> images;
    for (const Size& size : kSizes) {
        cv::Mat image;
        cv::resize(page.image, image, cv::Size(size.width, size.height), 0, 0, cv::INTER_LINEAR);
        images.push_back(image);
    }
    // One search of each first (and the faces it finds); then the sizes take
    // turns, so both see the same state of the machine.
    std::vector<int> found;
    for (const cv::Mat& image : images) {
        finder.FindFace(image, 1);
        found.push_back(finder.FaceFound());
    }
    std::vector<std::vector<double>> times(images.size());
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < images.size(); ++i) {
            const double start = ThreadCpuMs();
            finder.FindFace(images[i], 1);
            times[i].push_back(ThreadCpuMs() - start);
        }

    std::printf("FindFace on the same TD3 page, median CPU time of %d runs\n", runs);
    for (size_t i = 0; i < images.size(); ++i)
        std::printf("  %4d x %-4d  %8.2f ms  face found %s\n", kSizes[i].width, kSizes[i].height,
                    Median(times[i]), found[i] ? "yes" : "no");
    const double small = Median(times[0]);
    std::printf("ratio 2048 x 1536 / 1280 x 960: %.2f\n", small > 0 ? Median(times[1]) / small : 0.0);
    return found[0] && found[1] ? 0 : 1;
}
