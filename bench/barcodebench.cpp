// barcodebench: what the barcode facade costs per frame against zxing-cpp
// called directly on the same grey buffer.
//
//   barcodebench [--repeat N] [--negatives N] [--seed S] [--sets S1,S2,...] [--json FILE]
//
// The facade is loaded by name from the program directory and called as the
// engine calls it: getBarcode(2), Enable(0x800), RegisterCallback, then
// Decode(1280, 960, frame) on a frame whose rows lie 2048 bytes apart. A
// decoder reports a code once and then pauses, so every frame gets a fresh
// decoder; only Decode is timed. zxing-cpp reads the same buffer with the
// formats the facade maps, one symbol per read. Times are CPU time of the
// calling thread; with --repeat N each frame is decoded N times by each and
// its time is the median. Per set: reads (right texts), wrong reads, CPU per
// frame (median, p95, total) and the facade's ratio to zxing.
#include "BarcodeExports.h"
#include "BarcodeFixtures.h"
#include "BarcodeSets.h"
#include "BenchClock.h"
#include "BenchCommon.h"
#include "kit/KitSymbology.h"
#include "module/Module.h"

#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using barcodetest::kFrameHeight;
using barcodetest::kFramePitch;
using barcodetest::kFrameWidth;

namespace {

// Default for --seed, passed to BarcodeFrameSpecs and recorded in the JSON so that a run's frames
// can be made again.
constexpr uint64_t kSeed = 20261213;

void usage()
{
    std::fprintf(stderr,
                 "usage: barcodebench [--repeat N] [--negatives N] [--seed S] [--sets S1,S2,...] [--json FILE]\n"
                 "defaults: --repeat 1, --negatives 12 frames of each kind without a code, --json barcodebench.json, "
                 "every set\n");
}

// One decode's outcome from either side. ms is the CPU time of the decode call alone; after main's
// repeat loop it holds the median of the repeats.
struct Read {
    bool any = false;   // something was reported
    bool right = false; // the expected text (and, from the facade, the expected id)
    std::string text;
    double ms = 0;
};

// Filled through the callback's user data. count counts every report, but only the first report's
// id and text are kept.
struct Reported {
    int32_t symbology = 0;
    std::string text;
    int count = 0;
};

// Later reports only raise count, so a decoder that reports twice still yields the first text, and
// any report at all makes Read::any true.
void Collect(void* userData, int32_t symbology, const char* text)
{
    auto* r = static_cast<Reported*>(userData);
    if (r->count++ == 0) {
        r->symbology = symbology;
        r->text = text;
    }
}

// Load must succeed before Decode is called, because Decode calls m_get and m_release without
// checking them.
class FacadeReader {
public:
    bool Load(std::string& error)
    {
        if (!m_module.Load("barcode.DLL")) {
            error = m_module.LastErrorText();
            return false;
        }
        m_get = m_module.Function<GetBarcodeFn>("getBarcode");
        m_release = m_module.Function<ReleaseBarcodeFn>("releaseBarcode");
        if (m_get == nullptr || m_release == nullptr) {
            error = "the facade lacks getBarcode or releaseBarcode";
            return false;
        }
        return true;
    }

    // A fresh decoder per call, with Collect writing into a Reported on this stack frame. Only the
    // Decode call lies between the two clock reads. If getBarcode gives null or Enable fails, the
    // Read stays empty with ms 0, which is tallied as a miss and not as a wrong read.
    Read Decode(const FrameSpec& spec, const std::vector<uint8_t>& frame)
    {
        Read read;
        barcodeDLLNamespace::Barcode* barcode = m_get(kCortexDecoder);
        if (barcode == nullptr || !barcode->Enable(0x800, false))
            return read;
        Reported reported;
        barcode->RegisterCallback(&Collect, &reported);
        const double start = ThreadCpuMs();
        barcode->Decode(kFrameWidth, kFrameHeight, frame.data(), false);
        read.ms = ThreadCpuMs() - start;
        m_release();
        read.any = reported.count > 0;
        read.text = reported.text;
        // A right read needs a frame with a code, the expected text and the spec's symbology id.
        // On a negative frame any report counts as wrong.
        read.right = read.any && spec.hasCode && reported.text == spec.expected && reported.symbology == spec.symbologyId;
        return read;
    }

private:
    platform::Module m_module;
    GetBarcodeFn m_get = nullptr;
    ReleaseBarcodeFn m_release = nullptr;
};

// The formats the facade maps: every one of the kit's symbologies.
ZXing::BarcodeFormats MappedFormats()
{
    ZXing::BarcodeFormats formats;
    for (const cortexkit::KitSymbology& s : cortexkit::kSymbologies)
        formats |= s.formats;
    return formats;
}

// The hints are built before the clock starts, so the formats are gathered outside the timed span.
// Only the image view and the read are timed.
Read ZxingDecode(const FrameSpec& spec, const std::vector<uint8_t>& frame)
{
    ZXing::DecodeHints hints;
    hints.setFormats(MappedFormats()).setMaxNumberOfSymbols(1);
    Read read;
    const double start = ThreadCpuMs();
    // kFramePitch as the row stride makes zxing step over each row's padding beyond kFrameWidth,
    // as the facade does with the same buffer.
    const ZXing::ImageView image(frame.data(), kFrameWidth, kFrameHeight, ZXing::ImageFormat::Lum, kFramePitch);
    const ZXing::Result r = ZXing::ReadBarcode(image, hints);
    read.ms = ThreadCpuMs() - start;
    read.any = r.isValid();
    if (read.any) {
        const ZXing::ByteArray& bytes = r.bytes();
        read.text.assign(bytes.begin(), bytes.end());
        // zxing reports no symbology id, so the format stands in for it. An expected QR code also
        // accepts a Micro QR result.
        const bool sameKind = r.format() == spec.format ||
                              (spec.format == ZXing::BarcodeFormat::QRCode && r.format() == ZXing::BarcodeFormat::MicroQRCode);
        read.right = spec.hasCode && sameKind && read.text == spec.expected;
    }
    return read;
}

// A set's tallies for one side. A read that is not right but reported something is wrong. A frame
// with no report is neither, so reads plus wrong can be below frames.
struct Side {
    long reads = 0;
    long wrong = 0;
    std::vector<double> ms;

    void Add(const Read& r)
    {
        reads += r.right ? 1 : 0;
        wrong += r.any && !r.right ? 1 : 0;
        // One entry per frame, already the median of its repeats, so percentiles run over frames
        // and not over single decodes.
        ms.push_back(r.ms);
    }
    double Total() const
    {
        double t = 0;
        for (double v : ms)
            t += v;
        return t;
    }
};

struct SetFigures {
    std::string name;
    long frames = 0;
    long codes = 0;
    // Both counters compare the right flags of the same frame. A frame that both sides miss, or
    // both read, adds to neither.
    long facadeOnly = 0; // read by the facade, missed by zxing
    long zxingOnly = 0;  // read by zxing, missed by the facade
    Side facade, zxing;
};

struct FrameRecord {
    // Points into main's const specs vector, which outlives every record and the JSON written from
    // them.
    const FrameSpec* spec;
    Read facade, zxing;
};

// Gives 0 instead of dividing by zero, for example when every zxing time is 0; 3.0 over 1.5 gives
// 2.00.
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void PrintTable(std::FILE* out, const std::vector<SetFigures>& sets, const std::string& machine, int repeat)
{
    std::fprintf(out, "Barcode benchmark: the facade (libbarcode, as the engine calls it) against zxing-cpp %s "
                      "called directly on the same 1280 x 960 grey frame (rows 2048 bytes apart)\n",
                 "1.4");
    std::fprintf(out, "machine: %s; CPU time of the decoding thread, median of %d run(s) per frame\n\n",
                 machine.c_str(), repeat);
    // Two header rows: the first names each column, the second labels the groups the columns fall
    // into. The x columns are the facade's median, p95 and total, each divided by zxing's.
    std::fprintf(out, "%-17s %6s %6s | %6s %5s %8s %8s | %6s %5s %8s %8s | %6s %6s %6s | %5s %5s\n", "set", "frames",
                 "codes", "reads", "wrong", "med ms", "p95 ms", "reads", "wrong", "med ms", "p95 ms", "x med", "x p95",
                 "x sum", "+fac", "+zx");
    std::fprintf(out, "%-17s %6s %6s | %-30s | %-30s | %-20s | %s\n", "", "", "", "facade", "zxing-cpp direct",
                 "facade / zxing", "only");
    for (const SetFigures& s : sets) {
        const double fm = Percentile(s.facade.ms, 0.5), fp = Percentile(s.facade.ms, 0.95);
        const double zm = Percentile(s.zxing.ms, 0.5), zp = Percentile(s.zxing.ms, 0.95);
        std::fprintf(out, "%-17s %6ld %6ld | %6ld %5ld %8.2f %8.2f | %6ld %5ld %8.2f %8.2f | %6.2f %6.2f %6.2f | %5ld %5ld\n",
                     s.name.c_str(), s.frames, s.codes, s.facade.reads, s.facade.wrong, fm, fp, s.zxing.reads,
                     s.zxing.wrong, zm, zp, Ratio(fm, zm), Ratio(fp, zp), Ratio(s.facade.Total(), s.zxing.Total()),
                     s.facadeOnly, s.zxingOnly);
    }
}

// The same figures as one side's table columns: right reads, wrong reads, and the per-frame CPU
// median, p95 and total.
std::string SideJson(const Side& s)
{
    std::ostringstream o;
    o << "{\"reads\":" << s.reads << ",\"wrong\":" << s.wrong << ",\"cpu_ms\":{\"median\":" << Percentile(s.ms, 0.5)
      << ",\"p95\":" << Percentile(s.ms, 0.95) << ",\"total\":" << s.Total() << "}}";
    return o.str();
}

// Set summaries first, then one entry per frame in the order frames were read. expected is null on
// a frame without a code, and each side's text is null when that side reported nothing.
std::string ReportJson(const std::vector<SetFigures>& sets, const std::vector<FrameRecord>& frames,
                       const std::string& machine, int repeat, uint64_t seed)
{
    std::ostringstream o;
    o << "{\"machine\":" << JsonString(machine) << ",\"repeat\":" << repeat << ",\"seed\":" << seed
      << ",\"frame\":{\"width\":" << kFrameWidth << ",\"height\":" << kFrameHeight << ",\"pitch\":" << kFramePitch
      << "},\"sets\":[";
    for (size_t i = 0; i < sets.size(); ++i) {
        const SetFigures& s = sets[i];
        o << (i ? "," : "") << "{\"name\":" << JsonString(s.name) << ",\"frames\":" << s.frames
          << ",\"codes\":" << s.codes << ",\"facade\":" << SideJson(s.facade) << ",\"zxing\":" << SideJson(s.zxing)
          << ",\"ratio\":{\"median\":" << Ratio(Percentile(s.facade.ms, 0.5), Percentile(s.zxing.ms, 0.5))
          << ",\"p95\":" << Ratio(Percentile(s.facade.ms, 0.95), Percentile(s.zxing.ms, 0.95))
          << ",\"total\":" << Ratio(s.facade.Total(), s.zxing.Total()) << "},\"facade_only\":" << s.facadeOnly
          << ",\"zxing_only\":" << s.zxingOnly << "}";
    }
    // Times per frame are the medians that main stored back into each record.
    o << "],\"frames\":[";
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameRecord& f = frames[i];
        o << (i ? "," : "") << "{\"set\":" << JsonString(f.spec->set) << ",\"name\":" << JsonString(f.spec->name)
          << ",\"expected\":" << (f.spec->hasCode ? JsonString(f.spec->expected) : "null")
          << ",\"facade\":" << (f.facade.any ? JsonString(f.facade.text) : "null")
          << ",\"zxing\":" << (f.zxing.any ? JsonString(f.zxing.text) : "null") << ",\"facade_ms\":" << f.facade.ms
          << ",\"zxing_ms\":" << f.zxing.ms << "}";
    }
    o << "]}\n";
    return o.str();
}

// An empty list selects every set. Otherwise a set must match a comma-separated item exactly, so
// "qr,ean" selects "qr" but not "qrs".
bool Wanted(const std::string& set, const std::string& list)
{
    if (list.empty())
        return true;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == set)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Bounds checked below: repeat at least 1, negatives and seed at least 0, each at most
    // 1000000000. A bad number prints the usage and exits with 2.
    long long repeat = 1, negatives = 12, seed = static_cast<long long>(kSeed);
    std::string setsArg, jsonPath = "barcodebench.json";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((a == "--repeat" || a == "--negatives" || a == "--seed") && hasValue) {
            long long v = 0;
            if (!ParseNumber(argv[++i], v) || v < (a == "--repeat" ? 1 : 0) || v > 1000000000) {
                usage();
                return 2;
            }
            (a == "--repeat" ? repeat : a == "--negatives" ? negatives : seed) = v;
        } else if (a == "--sets" && hasValue) {
            setsArg = argv[++i];
        } else if (a == "--json" && hasValue) {
            jsonPath = argv[++i];
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }

    // Loaded before any frame is made, so a missing library fails at once with exit 1.
    FacadeReader facade;
    std::string error;
    if (!facade.Load(error)) {
        std::fprintf(stderr, "barcodebench: cannot load the facade: %s\n", error.c_str());
        return 1;
    }

    const std::vector<FrameSpec> specs = BarcodeFrameSpecs(static_cast<int>(negatives), static_cast<uint64_t>(seed));
    std::vector<SetFigures> sets;
    std::vector<FrameRecord> records;
    // Each set scans the whole spec list, so a set's frames keep spec order and every spec is
    // visited once per wanted set.
    for (const std::string& name : SetNames(specs)) {
        if (!Wanted(name, setsArg))
            continue;
        SetFigures figures;
        figures.name = name;
        for (const FrameSpec& spec : specs) {
            if (spec.set != name)
                continue;
            const std::vector<uint8_t> frame = MakeBenchFrame(spec);
            // One frame that cannot be made aborts the whole run, and neither the table nor the
            // JSON is written.
            if (frame.empty()) {
                std::fprintf(stderr, "barcodebench: cannot make the frame %s\n", spec.name.c_str());
                return 1;
            }
            std::vector<double> facadeMs, zxingMs;
            FrameRecord record{&spec, {}, {}};
            // The first decode after a frame is made pays for fresh memory
            // (the allocator has just handed the frame's scratch back): an
            // untimed read first, so neither side is charged for it.
            ZxingDecode(spec, frame);
            // The two sides take turns within each repeat so both meet the same machine state. The
            // texts and flags kept are those of the last repeat; only ms is replaced below by the
            // median.
            for (long long r = 0; r < repeat; ++r) {
                record.facade = facade.Decode(spec, frame);
                record.zxing = ZxingDecode(spec, frame);
                facadeMs.push_back(record.facade.ms);
                zxingMs.push_back(record.zxing.ms);
            }
            record.facade.ms = Percentile(facadeMs, 0.5);
            record.zxing.ms = Percentile(zxingMs, 0.5);
            ++figures.frames;
            // Frames without a code still add to frames and to both sides' times, so negatives
            // weigh in the CPU figures.
            figures.codes += spec.hasCode ? 1 : 0;
            figures.facade.Add(record.facade);
            figures.zxing.Add(record.zxing);
            figures.facadeOnly += record.facade.right && !record.zxing.right ? 1 : 0;
            figures.zxingOnly += record.zxing.right && !record.facade.right ? 1 : 0;
            records.push_back(record);
        }
        std::fprintf(stderr, "barcodebench: %s done\n", name.c_str());
        sets.push_back(figures);
    }
    // With no --sets this happens only if SetNames finds no set. Otherwise no listed name matched.
    if (sets.empty()) {
        std::fprintf(stderr, "barcodebench: no set matches %s\n", setsArg.c_str());
        return 2;
    }

    const std::string machine = MachineName(1);
    PrintTable(stdout, sets, machine, static_cast<int>(repeat));
    // The table is already printed when the JSON is written. A file that cannot be opened leaves
    // the stream failed, so it is caught by the same check as a failed write and the exit is 1.
    std::ofstream json(jsonPath, std::ios::trunc);
    json << ReportJson(sets, records, machine, static_cast<int>(repeat), static_cast<uint64_t>(seed));
    if (!json) {
        std::fprintf(stderr, "barcodebench: cannot write %s\n", jsonPath.c_str());
        return 1;
    }
    std::printf("\nJSON: %s\n", jsonPath.c_str());
    return 0;
}
