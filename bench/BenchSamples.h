// The documents the benchmark reads: generated ones (seeded, per condition
// level, format and index, so a document is the same whichever thread
// renders it) and frame files with their truth files.
#pragma once

#include "MrzContent.h"
#include "MrzRenderer.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct Sample {
    std::string level;
    std::string group;
    bool negative = false;
    std::vector<std::string> truth;
    cv::Mat image;       // a 1280 x 960 grey frame, or a colour frame
    bool colour = false; // the crop road
    std::string name;    // the file of a frame read from a directory
    std::string error;   // why the sample cannot be read (reported and skipped)
    std::string made;    // how a rescaled sample was made (written with its dump), else empty
};

// The condition levels of the generated set, in their order.
struct LevelSpec {
    const char* name;
    bool frames;   // camera frames through the crop road, else the band of a camera without cropping
    bool negative; // documents without a zone only
    const char* description;
};
const std::vector<LevelSpec>& BenchLevels();

// The seed of the benchmark's documents; the classifier's trainer uses
// 20261213 and the unit tests their own small seeds.
constexpr uint64_t kBenchSeed = 0x62656E6368ULL;

// One generated document: level, group (format or kind of negative) and index.
struct SampleSpec {
    int level = 0;
    int group = 0;
    long index = 0;
};

// The groups of a level: the formats of the renderer, then (frames level) the
// three kinds of negatives; the negatives level has only these.
int GroupCount(const LevelSpec& level);
Sample MakeSample(const SampleSpec& spec, uint64_t seed);

// Lights a frame unevenly, the glass with the page, as a lamp beside the
// glass does: the light falls linearly along the direction `degrees` (0 to
// the right, 90 downwards) from full at the frame's first corner that way to
// `far` of it at the last.
void LightFrameUnevenly(cv::Mat& frame, double degrees, double far);

// The document format of truth lines, by their lengths and first character
// (a 'V' marks a visa); "other" when no format of the renderer has them.
std::string FormatOfLines(const std::vector<std::string>& lines);
// The group of frames whose truth is NONE.
constexpr const char* kNoneGroup = "NONE";

// A frame file and its truth file; the level is "frames".
Sample LoadFrameSample(const std::string& path);
// The image files of a directory (.png, .jpg, .jpeg in any case), sorted.
std::vector<std::string> ListFrameFiles(const std::string& directory, std::string& error);
// Writes a colour sample as PNG with its truth file; false on failure.
bool SaveFrameSample(const Sample& sample, const std::string& directory, long index, std::string& error);
