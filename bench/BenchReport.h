// The benchmark's report: the side-by-side table on the console and the same
// figures as JSON, with the per-frame list of a run over frame files.
#pragma once

#include "BenchTally.h"

#include <cstdio>
#include <string>
#include <vector>

// What each engine read of one frame file.
struct FrameRecord {
    std::string file;
    std::string group;
    std::vector<std::string> truth; // empty: NONE
    EngineOutcome ours;
    EngineOutcome reference;
};

struct RunInfo {
    std::string machine;   // processor model and core count
    int threads = 0;
    long count = 0;        // documents per format and level (generated sets)
    unsigned long long seed = 0;
    std::string frames;    // the frame directory of a run over files
    double wallSeconds = 0;
};

void PrintTable(std::FILE* out, const BenchTally& tally, const RunInfo& info);
void PrintFrameList(std::FILE* out, const std::vector<FrameRecord>& frames);

std::string ReportJson(const BenchTally& tally, const RunInfo& info, const std::vector<FrameRecord>& frames);
