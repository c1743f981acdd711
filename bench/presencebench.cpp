// presencebench: what the document presence test costs the runner thread of a
// type-6 reader. RedDetector::IsDocumentPresent (mode 2) runs on every 832 x
// 624 frame, so its CPU time is reported as a share of the frame period at
// 30 frames a second (33.3 ms), for frames of the empty glass and with a
// document, and the detector's answers are counted.
//
//   presencebench [--frames N] [--runs N]
#include "BenchClock.h"
#include "BenchCommon.h"
#include "PresenceFrames.h"
#include "RedDetector.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kFramePeriodMs = 1000.0 / 30;
constexpr uint64_t kSeed = 4242;

} // namespace

int main(int argc, char** argv)
{
    long long frames = 40, runs = 5;
    for (int i = 1; i < argc; ++i) {
        long long* target = std::strcmp(argv[i], "--frames") == 0 ? &frames
                            : std::strcmp(argv[i], "--runs") == 0  ? &runs
                                                                   : nullptr;
        if (target == nullptr || i + 1 >= argc || !ParseNumber(argv[++i], *target) || *target < 1) {
            std::fprintf(stderr, "usage: presencebench [--frames N] [--runs N]\n");
            return 2;
        }
    }
    mrzrender::MrzRenderer renderer;
    if (!renderer.Ok()) {
        std::fprintf(stderr, "presencebench: %s\n", renderer.Error().c_str());
        return 1;
    }
    presencetrain::PresenceFrameMaker maker(renderer, kSeed);
    std::vector<presencetrain::PresenceFrame> set;
    for (long long i = 0; i < frames; ++i)
        set.push_back(maker.Next(i % 2 == 0));

    RedDetector detector;
    std::vector<double> times[2];  // empty glass, document
    int right[2] = {0, 0}, count[2] = {0, 0};
    for (long long r = 0; r < runs; ++r)
        for (const presencetrain::PresenceFrame& frame : set) {
            const double start = ThreadCpuMs();
            const int present = detector.IsDocumentPresent(frame.image, 2);
            times[frame.document].push_back(ThreadCpuMs() - start);
            if (r == 0) {
                ++count[frame.document];
                right[frame.document] += present == (frame.document ? 1 : 0);
            }
        }

    std::printf("IsDocumentPresent on %lld frames of 832 x 624 (%lld runs), %s\n", frames, runs,
                MachineName(1).c_str());
    const char* names[2] = {"empty glass", "document"};
    for (int k = 0; k < 2; ++k) {
        const double median = Percentile(times[k], 0.5), p95 = Percentile(times[k], 0.95);
        std::printf("  %-12s median %6.3f ms (%5.2f %% of the 33.3 ms frame period), 95th percentile %6.3f ms "
                    "(%5.2f %%), %d of %d right\n",
                    names[k], median, 100 * median / kFramePeriodMs, p95, 100 * p95 / kFramePeriodMs, right[k],
                    count[k]);
    }
    std::vector<double> all = times[0];
    all.insert(all.end(), times[1].begin(), times[1].end());
    std::printf("share of the frame period (median of all frames): %.2f %%\n",
                100 * Percentile(all, 0.5) / kFramePeriodMs);
    return 0;
}
