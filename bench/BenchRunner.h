// Runs documents through both engines side by side: the samples are made
// (rendered or loaded) on worker threads, our road reads each on the calling
// thread (the recognition state is one per process), and the reference engine
// reads the same band on the workers, one tesseract instance per thread. The
// reference engine's lines are judged on the calling thread by the same
// format selection and validation as ours.
#pragma once

#include "BenchReport.h"
#include "BenchSamples.h"
#include "BenchTally.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using SampleMaker = std::function<Sample(size_t index)>;

struct RunnerOptions {
    int threads = 1;
    bool reference = true; // run tesseract (tests leave it out)
    std::string saveFrames; // write the colour samples there as frame files
    std::string dump;       // write what the recognition saw of every frame not read exactly there (MrzDump.h),
                            // and made.tsv: each rescaled sample, read exactly or not, and how it was made
};

// The reference engine's verdict on its lines: the MRZ rows picked by the
// engine's format search when it finds a format (else the lines as read),
// reported when one to three rows of at most 80 characters validate.
EngineOutcome JudgeReferenceLines(const std::vector<std::string>& lines);

// Reads count samples. Samples that cannot be read are reported on log and
// skipped; frames (when given) gets a record of every sample read.
void RunBench(size_t count, const SampleMaker& make, const RunnerOptions& options, BenchTally& tally,
              std::vector<FrameRecord>* frames, std::FILE* log);
