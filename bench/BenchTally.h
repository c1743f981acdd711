// The benchmark's tallies: per condition level and document group (a format,
// or a kind of frame without a zone), per engine, the reading figures and the
// times per frame.
#pragma once

#include "BenchCommon.h"
#include "ReadScore.h"

#include <map>
#include <string>
#include <vector>

// What one engine made of one document.
struct EngineOutcome {
    std::vector<std::string> lines; // what it read (after its row selection)
    bool reported = false;          // it would report the zone (validated, no rejected character)
    bool ran = true;                // it looked at the frame (false: no document found to give it)
    double ms = 0;                  // CPU time for the frame
    // Our stages (zero for the reference engine).
    double cropMs = 0;
    double segmentMs = 0;
    double classifyMs = 0;
    double postMs = 0;
};

struct EngineFigures {
    long documents = 0;
    long chars = 0;
    long distance = 0;
    long lines = 0;
    long linesRight = 0;
    long wholeRight = 0;
    long reported = 0;
    long reportedRight = 0;
    long falseAccepts = 0; // reported, but not the truth (on a negative: any report)
    std::vector<double> ms, cropMs, segmentMs, classifyMs, postMs; // frames the engine ran on

    void Add(const std::vector<std::string>& truth, const EngineOutcome& o);
    void Merge(const EngineFigures& other);

    double CharAccuracy() const;   // 1 - distance / chars
    double LineRate() const;       // lines right / lines
    double WholeRate() const;      // zones exactly right / documents
    double DecodeRate() const;     // reported / documents
    double RightDecodeRate() const; // reported and right / documents
};

struct GroupFigures {
    std::string level;
    std::string group;
    bool negative = false;
    EngineFigures ours;
    EngineFigures reference;
};

class BenchTally {
public:
    void Add(const std::string& level, const std::string& group, bool negative,
             const std::vector<std::string>& truth, const EngineOutcome& ours, const EngineOutcome& reference);

    // The groups in the order they were first seen.
    const std::vector<GroupFigures>& Groups() const { return m_groups; }
    // The levels in the order they were first seen, and all groups of a level
    // merged (positives and negatives apart: negative selects which).
    std::vector<std::string> Levels() const;
    GroupFigures LevelTotal(const std::string& level, bool negative) const;
    bool HasGroups(const std::string& level, bool negative) const;

private:
    std::vector<GroupFigures> m_groups;
    std::map<std::string, size_t> m_index;
};
