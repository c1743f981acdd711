// mrzbench: the MRZ accuracy and speed benchmark, our decode core against
// tesseract on the same grey bands.
//
//   mrzbench [--count N] [--threads N] [--seed S] [--levels L1,L2,...] [--json FILE]
//            [--save-frames DIR] [--dump DIR2] [--no-reference]
//   mrzbench --frames DIR [--threads N] [--json FILE] [--dump DIR2] [--no-reference]
//
// Without --frames it generates the seeded synthetic set: N documents of every
// format in every condition level (and N of every kind of negative). With
// --frames it reads the labelled frame files of a directory instead (a PNG or
// JPEG frame and a truth file of the same base name with the extension .mrz).
// --save-frames writes the generated colour frames and their truth files, so
// the same documents can be read back with --frames. --dump writes, for every
// document not read exactly, the band, the rows and boxes found and, per
// rejected or wrong box, its grid and nearest prototypes (MrzDump.h) into
// DIR2, which it makes. --no-reference leaves tesseract out (its columns stay
// empty): our own figures of every level in a tenth of the time.
#include "BenchCommon.h"
#include "BenchReport.h"
#include "BenchRunner.h"
#include "BenchSamples.h"

#include <opencv2/core.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: mrzbench [--count N] [--threads N] [--seed S] [--levels L1,L2,...] [--json FILE] "
                 "[--save-frames DIR] [--dump DIR2] [--no-reference]\n"
                 "       mrzbench --frames DIR [--threads N] [--json FILE] [--dump DIR2] [--no-reference]\n"
                 "defaults: --count 100, --threads the usable cores, --json mrzbench.json, every level\n"
                 "levels:");
    for (const LevelSpec& l : BenchLevels())
        std::fprintf(stderr, " %s", l.name);
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char** argv)
{
    // tesseract runs its recogniser on OpenMP, which reads its thread limit
    // when the library loads: one thread per instance needs it set before.
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (!limit || std::strcmp(limit, "1") != 0) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("mrzbench: cannot restart itself with OMP_THREAD_LIMIT=1");
        return 1;
    }
    // Frames are timed on the calling thread's CPU clock. OpenCV would spread a
    // warp or a pyramid over its own pool, whose work that clock never sees:
    // every worker runs the engine's OpenCV calls itself, as tesseract runs on
    // one thread, and the workers already keep the cores busy.
    cv::setNumThreads(1);

    long long count = 100;
    long long threads = UsableCores();
    long long seed = static_cast<long long>(kBenchSeed);
    std::string levelsArg, jsonPath = "mrzbench.json", framesDir, saveDir, dumpDir;
    bool reference = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((a == "--count" || a == "--threads" || a == "--seed") && hasValue) {
            long long v = 0;
            if (!ParseNumber(argv[++i], v) || v < (a == "--seed" ? 0 : 1) || (a == "--threads" && v > 256)) {
                usage();
                return 2;
            }
            (a == "--count" ? count : a == "--threads" ? threads : seed) = v;
        } else if (a == "--levels" && hasValue) {
            levelsArg = argv[++i];
        } else if (a == "--json" && hasValue) {
            jsonPath = argv[++i];
        } else if (a == "--frames" && hasValue) {
            framesDir = argv[++i];
        } else if (a == "--save-frames" && hasValue) {
            saveDir = argv[++i];
        } else if (a == "--dump" && hasValue) {
            dumpDir = argv[++i];
        } else if (a == "--no-reference") {
            reference = false;
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }

    RunnerOptions options;
    options.threads = static_cast<int>(threads);
    options.saveFrames = saveDir;
    options.dump = dumpDir;
    options.reference = reference;
    if (!dumpDir.empty() && mkdir(dumpDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "mrzbench: cannot make %s: %s\n", dumpDir.c_str(), std::strerror(errno));
        return 1;
    }
    RunInfo info;
    info.machine = MachineName(options.threads);
    info.threads = options.threads;
    BenchTally tally;
    std::vector<FrameRecord> frames;
    const auto start = std::chrono::steady_clock::now();

    if (!framesDir.empty()) {
        std::string error;
        const std::vector<std::string> files = ListFrameFiles(framesDir, error);
        if (!error.empty()) {
            std::fprintf(stderr, "mrzbench: %s\n", error.c_str());
            return 1;
        }
        info.frames = framesDir;
        RunBench(files.size(), [&files](size_t i) { return LoadFrameSample(files[i]); }, options, tally, &frames,
                 stderr);
    } else {
        std::vector<int> levels;
        std::stringstream list(levelsArg);
        for (std::string name; std::getline(list, name, ',');) {
            size_t k = 0;
            while (k < BenchLevels().size() && name != BenchLevels()[k].name)
                ++k;
            if (k == BenchLevels().size()) {
                std::fprintf(stderr, "mrzbench: no level %s\n", name.c_str());
                usage();
                return 2;
            }
            levels.push_back(static_cast<int>(k));
        }
        if (levels.empty())
            for (size_t k = 0; k < BenchLevels().size(); ++k)
                levels.push_back(static_cast<int>(k));
        std::vector<SampleSpec> specs;
        for (int level : levels)
            for (int g = 0; g < GroupCount(BenchLevels()[static_cast<size_t>(level)]); ++g)
                for (long i = 0; i < count; ++i)
                    specs.push_back(SampleSpec{level, g, i});
        info.count = static_cast<long>(count);
        info.seed = static_cast<unsigned long long>(seed);
        std::fprintf(stderr, "mrzbench: %zu documents on %d threads\n", specs.size(), options.threads);
        RunBench(specs.size(), [&specs, seed](size_t i) { return MakeSample(specs[i], static_cast<uint64_t>(seed)); },
                 options, tally, nullptr, stderr);
    }
    info.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!frames.empty())
        PrintFrameList(stdout, frames);
    PrintTable(stdout, tally, info);
    if (framesDir.empty()) {
        std::printf("\nlevels:\n");
        for (const LevelSpec& l : BenchLevels())
            std::printf("  %-11s %s\n", l.name, l.description);
    }
    std::ofstream json(jsonPath, std::ios::trunc);
    json << ReportJson(tally, info, frames);
    if (!json.flush()) {
        std::fprintf(stderr, "mrzbench: cannot write %s\n", jsonPath.c_str());
        return 1;
    }
    std::printf("JSON: %s\n", jsonPath.c_str());
    return 0;
}
