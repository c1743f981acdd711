// mrzsegrate: the MRZ segmentation rate over a seeded set of rendered bands.
//
//   mrzsegrate [--count N] [--seed S] [--severity X] [--tolerance PX] [--breaks N] [--dump DIR]
//
// Renders N bands of each of TD1, TD2 and TD3 (random valid zones; severity 0
// is nominal print), segments each in the engine's OCR image and counts the
// bands whose rows and boxes all match the ground truth within the tolerance.
// With --breaks, N characters of each band (at random) are broken across
// their middle by a stripe of paper two pixels tall, as a pale joint of the
// print or a step of the ground breaks them: two pieces less tall than a
// character. With --dump, the bands that fail are written there as PNG
// files.
#include "SegmentationCheck.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace mrzrender;

int main(int argc, char** argv)
{
    int count = 1000;
    uint64_t seed = 1;
    double severity = 0;
    int tolerance = 2;
    int breaks = 0;
    std::string dump;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--count"))
            count = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--severity"))
            severity = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--tolerance"))
            tolerance = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--breaks"))
            breaks = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dump"))
            dump = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: mrzsegrate [--count N] [--seed S] [--severity X] [--tolerance PX] [--breaks N] [--dump DIR]\n");
            return 2;
        }
    }
    MrzRenderer renderer;
    if (!renderer.Ok()) {
        std::fprintf(stderr, "mrzsegrate: %s\n", renderer.Error().c_str());
        return 1;
    }
    Rng rng(seed);
    const DocFormat formats[] = {DocFormat::TD1, DocFormat::TD2, DocFormat::TD3};
    int totalBands = 0, goodBands = 0, totalRows = 0, goodRows = 0;
    long totalBoxes = 0, goodBoxes = 0;
    for (DocFormat format : formats) {
        int bands = 0, good = 0;
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> zone = RandomMrz(format, rng);
            const Degradation d = severity > 0 ? Degradation::Random(rng, severity) : Degradation::Nominal();
            Degradation nominal = d;
            if (severity <= 0) {
                nominal.phaseX = rng.Unit();
                nominal.phaseY = rng.Unit();
            }
            Rendered band = renderer.RenderBand(zone, nominal, rng);
            if (band.image.empty() || band.image.cols > 1270 || band.image.rows > 950)
                continue;
            for (int k = 0; k < breaks; ++k) {
                const auto& line = band.boxes[static_cast<size_t>(rng.Int(0, static_cast<int>(band.boxes.size()) - 1))];
                const PixelBox& b = line[static_cast<size_t>(rng.Int(0, static_cast<int>(line.size()) - 1))].box;
                const cv::Rect stripe = cv::Rect(b.left - 1, (b.top + b.bottom) / 2 - 1, b.right - b.left + 3, 2) &
                                        cv::Rect(0, 0, band.image.cols, band.image.rows);
                band.image(stripe).setTo(cv::Scalar(band.image.at<uchar>(0, 0)));
            }
            const int x = static_cast<int>(rng.Int(0, 1270 - band.image.cols));
            const int y = static_cast<int>(rng.Int(10, 950 - band.image.rows));
            LoadIntoGreyStore(band.image, x, y);
            SegmentLoaded();
            const SegmentationVerdict v = CompareWithTruth(band, x, y, tolerance);
            ++bands;
            totalBoxes += v.boxes;
            goodBoxes += v.boxesRight;
            totalRows += static_cast<int>(zone.size());
            for (size_t l = 0; l < zone.size(); ++l)
                if (static_cast<int>(l) < v.rows && mrzRowChars(static_cast<int>(l)) == static_cast<int>(zone[l].size()))
                    ++goodRows;
            if (v.Perfect()) {
                ++good;
            } else if (!dump.empty()) {
                const std::string path = dump + "/" + Layout(format).name + "-" + std::to_string(i) + ".png";
                cv::imwrite(path, band.image);
                std::printf("  %s: status %u, rows %d, boxes %d/%d, worst %d px\n", path.c_str(), v.status, v.rows,
                            v.boxesRight, v.boxes, v.worstError);
            }
        }
        std::printf("%-4s %d/%d bands whole\n", Layout(format).name, good, bands);
        totalBands += bands;
        goodBands += good;
    }
    std::printf("bands %d/%d (%.2f%%), rows %d/%d, boxes %ld/%ld (%.3f%%)\n", goodBands, totalBands,
                totalBands ? 100.0 * goodBands / totalBands : 0.0, goodRows, totalRows, goodBoxes, totalBoxes,
                totalBoxes ? 100.0 * goodBoxes / totalBoxes : 0.0);
    return 0;
}
