/*
 * Reads every sample through both engines. Sample making and reference reads run as tasks on a
 * WorkerPool, while MrzRoad reads each sample on the calling thread in index order. Two bounded
 * queues limit memory: at most `ahead` samples are made in advance, and at most `behind` read
 * samples wait for their reference result before they are tallied. Samples are finished oldest
 * first, so the tally and the frame list follow sample order, and the reference lines are judged
 * by JudgeReferenceLines.
 */
#include "BenchRunner.h"

#include "BenchClock.h"
#include "CMrzFormatSearch.h"
#include "MrzDump.h"
#include "MrzFormats.h"
#include "MrzRoad.h"
#include "TesseractReader.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>

namespace {

struct ReferenceRead {
    std::vector<std::string> lines;
    double ms = 0;
    bool ran = false;
};

ReferenceRead readReference(const cv::Mat& band)
{
    // Each thread makes its own reader the first time it needs one and keeps it for the thread's
    // life, so no instance is shared between threads.
    thread_local std::unique_ptr<TesseractReader> reader;
    if (!reader)
        reader = std::make_unique<TesseractReader>();
    ReferenceRead r;
    // A reader that failed to start leaves ran false, so the frame counts as not run rather than
    // as read with no lines.
    if (!reader->Ok())
        return r;
    const double t0 = ThreadCpuMs();
    r.lines = reader->Read(band);
    r.ms = ThreadCpuMs() - t0;
    r.ran = true;
    return r;
}

struct Pending {
    Sample sample; // without its image
    EngineOutcome ours;
    std::future<ReferenceRead> reference;
};

} // namespace

EngineOutcome JudgeReferenceLines(const std::vector<std::string>& lines)
{
    EngineOutcome o;
    o.lines = lines;
    if (lines.empty())
        return o;
    std::vector<uint8_t> counts;
    // The format search matches line lengths, taking at most 20 lines and capping each length at
    // 255 to fit a byte; three 30-character lines give {30, 30, 30}.
    for (size_t i = 0; i < lines.size() && i < 20; ++i)
        counts.push_back(static_cast<uint8_t>(std::min<size_t>(lines[i].size(), 255)));
    CMrzFormatSearch search;
    const MrzFormatSearchResult found =
        search.FindFormats(mrzFormatTablesInUse(), counts.data(), static_cast<int>(counts.size()));
    // When a format is found, its rows, at most three, replace the raw lines in the order
    // found.rows gives them; otherwise the raw lines are validated as they are.
    if (found.found) {
        o.lines.clear();
        for (int i = 0; i < found.lineCount && i < 3; ++i)
            o.lines.push_back(lines.at(static_cast<size_t>(found.rows[i])));
    }
    const int n = static_cast<int>(o.lines.size());
    // Validation takes one to three rows, so any other count stays unreported.
    if (n < 1 || n > 3)
        return o;
    char rows[3][kMrzRowBytes] = {};
    for (int i = 0; i < n; ++i) {
        // Each row needs a spare zero byte in its zeroed buffer, so a line of kMrzRowBytes
        // characters or more ends the judgment unreported.
        if (o.lines[i].size() > static_cast<size_t>(kMrzRowBytes - 1))
            return o;
        std::memcpy(rows[i], o.lines[i].data(), o.lines[i].size());
    }
    o.reported = validateMrzLines(rows, n);
    return o;
}

void RunBench(size_t count, const SampleMaker& make, const RunnerOptions& options, BenchTally& tally,
              std::vector<FrameRecord>* frames, std::FILE* log)
{
    MrzRoad road;
    WorkerPool pool(options.threads);
    // With 4 threads, 10 samples are made ahead and up to 20 read samples wait on reference reads,
    // so reference work overlaps our reads without the calling thread waiting on each one.
    const size_t ahead = 2 * static_cast<size_t>(options.threads) + 2;
    const size_t behind = 4 * static_cast<size_t>(options.threads) + 4;
    std::deque<std::future<Sample>> made;
    std::deque<Pending> pending;
    size_t next = 0;
    // With a dump: every rescaled sample, whether it was read exactly and how
    // it was made, so that failures can be counted against all.
    std::ofstream madeList;
    if (!options.dump.empty())
        madeList.open(options.dump + "/made.tsv", std::ios::trunc);

    // Blocks on the reference future if that read is still running; with no future (reference off,
    // or no band found) the reference counts as not run.
    auto finish = [&](Pending& p) {
        EngineOutcome reference;
        reference.ran = false;
        if (p.reference.valid()) {
            ReferenceRead read = p.reference.get();
            if (read.ran) {
                reference = JudgeReferenceLines(read.lines);
                reference.ms = read.ms;
            }
        }
        tally.Add(p.sample.level, p.sample.group, p.sample.negative, p.sample.truth, p.ours, reference);
        if (frames)
            frames->push_back(FrameRecord{p.sample.name, p.sample.group, p.sample.truth, p.ours, reference});
    };

    // Logs progress every twentieth of the run, and only for runs of 1000 or more; 2000 samples
    // log at 100, 200 and so on.
    const size_t progress = count >= 1000 ? count / 20 : 0;
    for (size_t i = 0; i < count; ++i) {
        if (progress && i > 0 && i % progress == 0)
            std::fprintf(log, "mrzbench: %zu of %zu\n", i, count);
        while (made.size() < ahead && next < count) {
            const size_t index = next++;
            made.push_back(pool.Submit([&make, index] { return make(index); }));
        }
        // Samples are taken in index order, so results stay in order even though they are made
        // concurrently.
        Sample s = made.front().get();
        made.pop_front();
        if (!s.error.empty()) {
            std::fprintf(log, "%s: %s; skipped\n", s.name.empty() ? (s.level + " " + s.group).c_str() : s.name.c_str(),
                         s.error.c_str());
            // A sample with an error is neither tallied nor listed.
            continue;
        }
        if (!options.saveFrames.empty() && s.colour) {
            std::string error;
            if (!SaveFrameSample(s, options.saveFrames, static_cast<long>(i), error))
                std::fprintf(log, "%s\n", error.c_str());
        }
        if (!options.dump.empty()) {
            const std::string name = DumpSampleName(s.level, s.group, s.name, i);
            // Every reading run that is not the truth: the first, the one of
            // the frame turned by 180 degrees (NAME.turned.*) and those of the
            // window straightened (NAME.straight.*, NAME.turned.straight.*).
            road.SetInspector([&options, &s, name, log](const std::vector<std::string>& lines, bool reported,
                                                        const RoadRun& run) {
                // Runs matching the truth, and empty runs on negative frames, are not dumped.
                if (lines == s.truth || (s.negative && lines.empty()))
                    return;
                std::string error;
                if (!DumpRecognition(options.dump, DumpRunName(name, run), s.made, s.truth, lines, reported, run,
                                     error))
                    std::fprintf(log, "mrzbench: %s\n", error.c_str());
            });
        }
        RoadResult r = s.colour ? road.ReadColourFrame(s.image) : road.ReadGreyFrame(s.image);
        if (madeList.is_open() && !s.made.empty())
            madeList << DumpSampleName(s.level, s.group, s.name, i) << '\t'
                     << (r.outcome.lines == s.truth ? "exact" : "not") << '\t' << s.made << '\n';
        if (!options.dump.empty() && !s.negative && !r.outcome.ran)
            std::fprintf(log, "%s: no document found on the glass\n", s.name.empty() ? (s.level + " " + s.group).c_str() : s.name.c_str());
        // The image is released before the sample is queued; only the band goes on to the
        // reference task.
        s.image.release();
        Pending p{std::move(s), std::move(r.outcome), {}};
        if (options.reference && !r.band.empty())
            p.reference = pool.Submit([band = r.band] { return readReference(band); });
        pending.push_back(std::move(p));
        // Finishes the oldest samples once more than `behind` are waiting, which may block until
        // their reference reads complete.
        while (pending.size() > behind) {
            finish(pending.front());
            pending.pop_front();
        }
    }
    // Drains what is still waiting after the last sample has been read.
    while (!pending.empty()) {
        finish(pending.front());
        pending.pop_front();
    }
}
