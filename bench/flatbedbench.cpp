// The flatbed road's latency: N placements of rendered passports (seeded TD3
// and TD1 documents) and of a boarding pass on camsim, each timed from
// camsim's journal entry of the first frame showing it to the arrival of the
// closing byte of its message at the host end of the vcomd pair, through the
// debug-run service, the bridge and the engine. The reference, in the same
// process on the same scenes, is the engine library loaded here: the same
// first frame to its zone or barcode callback. Both on CLOCK_MONOTONIC.
//
//   flatbedbench [--count N] [--json FILE]
//   flatbedbench --idle SECONDS [--json FILE]
//
// With --idle the road runs on empty glass only: once the bridge has the
// camera attached and reading, the CPU time of the bridge the service
// started, of the service and of camsim is sampled over SECONDS of wall
// time, as each one's share of one core; once with the barcode library
// enabled and once with it disabled (the engine key's BarcodeEnabled 0).
//
// As root, and when no other resource manager serves the card socket, a
// second road places the passport whose chip chipsim plays, with data group 1
// read and the zone held for it: the host gets the chip's data group 1 and
// the reference is the engine's data-group callback.
#include "BenchCommon.h"
#include "BoardingPassPage.h"
#include "Docuvane.h"
#include "E2eSupport.h"
#include "FlatbedRoadSetup.h"
#include "PcscdFixture.h"
#include "Root.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"

#include "process/Process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace flatbedroad;
using e2e::Child;
using e2e::ReadFile;
using e2e::WaitUntil;

namespace {

constexpr int kBoundMs = 90000;  // a bound on every wait, never a measure

double MonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}


struct Document {
    std::string name;   // the scene's name for it
    std::string kind;   // td3, td1, pass, chip
};

struct Placement {
    std::string document;
    double roadMs = -1;    // first frame to the closing byte at the host, -1 when nothing came
    double engineMs = -1;  // first frame to the engine's callback, -1 when none came
    bool roadRead = false; // the host got the document's message, not a failed read
    bool engineRead = false;
};

// The documents of a road, placed one after the other in turn.
std::vector<Document> Documents(bool chip)
{
    if (chip)
        return {{"chip", "chip"}};
    std::vector<Document> docs;
    for (int seed = 1; seed <= 3; ++seed) {
        docs.push_back({"td3-" + std::to_string(seed), "td3"});
        docs.push_back({"td1-" + std::to_string(seed), "td1"});
        docs.push_back({"pass", "pass"});
    }
    return docs;
}

// The scenes: the documents without the chip reader's, the passport whose
// chip chipsim plays, or nothing but the glass.
enum class Scene { Documents, Chip, Glass };

std::string SceneText(Scene kind)
{
    std::string scene = "head pid=2004\nrate 15\nnoise 2\n";
    if (kind == Scene::Chip) {
        scene += "document chip render=td3 seed=7 mrz=" + kChipLine1 + "|" + kChipLine2 + "\n";
    } else if (kind == Scene::Documents) {
        for (int seed = 1; seed <= 3; ++seed)
            for (const char* format : {"td3", "td1"})
                scene += "document " + std::string(format) + "-" + std::to_string(seed) + " render=" + format +
                         " seed=" + std::to_string(seed * 11) + "\n";
        scene += "document pass white=pass-white.ppm ir=pass-ir.ppm uv=pass-uv.ppm\n";
    }
    return scene + "at 0 glass\n";
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A serial reader's zone message: FS STX lines each closed by CR, ETX GS; the
// lines as long as the format's and without the failed read's stars.
bool ZoneMessage(const std::string& message, const std::string& kind)
{
    const size_t lines = kind == "td1" ? 3 : 2, length = kind == "td1" ? 30 : 44;
    if (message.size() != 4 + lines * (length + 1) || message.compare(0, 2, FS + STX) != 0 ||
        message.compare(message.size() - 2, 2, ETX + GS) != 0 || message.find('*') != std::string::npos)
        return false;
    for (size_t i = 0; i < lines; ++i)
        if (message[2 + i * (length + 1) + length] != CR[0])
            return false;
    return true;
}

// camsim, with its journal, playing the scene; steps go to its standard input.
class Camera {
public:
    Camera(const std::string& dir, const std::string& scene, const std::string& journal) : m_journal(journal)
    {
        m_ok = m_child.Start({platform::testing::BinDirectory() + "/camsim", "--scene", scene,
                              "--instance", "14", "--log", journal},
                             dir + "/camsim.out", SIGTERM, true);
    }
    bool Ok() const { return m_ok; }
    pid_t Pid() const { return m_child.Pid(); }

    // Lays a document down still (one sliding in shows a cut zone) or takes
    // it away; the monotonic time of the step's first frame, -1 when camsim
    // did not journal it.
    double Step(const std::string& step)
    {
        const std::string line = step == "remove" ? step : "place " + step + " still";
        const std::string first = "first frame of " + (step == "remove" ? step : "place " + step) + " at monotonic ";
        const size_t seen = Count(ReadFile(m_journal), first);
        if (!m_child.Say(line) || !WaitUntil([&] { return Count(ReadFile(m_journal), first) > seen; }, kBoundMs))
            return -1;
        const std::string journal = ReadFile(m_journal);
        return std::atof(journal.c_str() + journal.rfind(first) + first.size());
    }
    void Stop() { m_child.Stop(); }

private:
    std::string m_journal;
    Child m_child;
    bool m_ok = false;
};

std::string EngineLog()
{
    return ReadFile(platform::LogDirectory() + "DOCUVANE.LOG");
}

// The documents the engine saw go: one with a zone is removed, a page that
// only carried a code disappears.
size_t Gone()
{
    const std::string log = EngineLog();
    return Count(log, kRemovedLine) + Count(log, "Barcode Disappear");
}

// Takes the document away and waits until the engine saw it go.
bool Remove(Camera& camera)
{
    const size_t before = Gone();
    return camera.Step("remove") >= 0 && WaitUntil([&] { return Gone() > before; }, kBoundMs);
}

// The ends of the logs, for a run that stopped.
std::string Diagnosis(const std::string& dir)
{
    std::string text;
    for (const std::string& file : {platform::LogDirectory() + "TREVALO.LOG", platform::LogDirectory() + "DOCUVANE.LOG",
                                    dir + "/flatbed.scene-road.log", dir + "/flatbed.scene-engine.log",
                                    dir + "/chip.scene-road.log", dir + "/chip.scene-engine.log",
                                    dir + "/idle.scene-road.log"}) {
        const std::string log = ReadFile(file);
        if (!log.empty())
            text += "--- " + file + " (end)\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0) + "\n";
    }
    return text;
}

// ---------------------------------------------------------------- the road

// The service in a debug run with the bridge and the engine; the host end
// open with its lines up.
class Road {
public:
    Road(const std::string& dir, const std::string& prog) : m_dir(dir), m_prog(prog) {}
    ~Road()
    {
        m_host.Close();
        m_service.Stop();
        m_vcomd.Stop();
    }

    // vcomd's pair and the host end, the first time; then the service, and
    // waits until the flatbed is counted (the host end's lines are up).
    std::string Start()
    {
        if (!m_host.IsOpen()) {
            if (!m_vcomd.AddPair("COM6", "COM7") || !m_vcomd.Start())
                return "vcomd did not start";
            if (m_host.Open("COM7") != platform::serial::kOk)
                return "the host end does not open";
            m_host.SetRts(true);
            m_host.SetDtr(true);
        }
        const std::string attached = "DocuvaneInterfaceManager::Rx - DEVICEATTACHED";
        const size_t before = Count(Log(), attached);
        if (!m_service.Start({m_prog + "/Trevalo", "-debug"}, m_dir + "/trevalo.out", SIGINT))
            return "the service did not start";
        if (!WaitUntil([&] { return Count(Log(), attached) > before; }, kBoundMs))
            return "the flatbed was not attached";
        if (!WaitUntil([&] { return Lines(true); }, kBoundMs))
            return "the host end's lines did not come up";
        return "";
    }

    pid_t ServicePid() const { return m_service.Pid(); }

    // The barcode status the bridge last reported with the camera: 0 when
    // the engine's barcode client is active, 1 when not, -1 when unknown.
    int BarcodeStatus() const
    {
        const std::string log = Log(), status = "BarcodeEnabled: ";
        const size_t at = log.rfind(status);
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + status.size());
    }

    // The bridge the service started: the process running the program
    // directory's copy of it; -1 when there is none or more than one.
    pid_t BridgePid() const
    {
        std::error_code ec;
        const std::string bridge = std::filesystem::weakly_canonical(m_prog + "/DocuvaneInterface", ec).string();
        pid_t found = -1;
        for (const pid_t pid : platform::process::EnumProcesses(std::numeric_limits<size_t>::max())) {
            if (platform::process::ProcessImagePath(pid) != bridge)
                continue;
            if (found > 0)
                return -1;
            found = pid;
        }
        return found;
    }

    // Stops the service; the pair stays for the next road.
    std::string StopService()
    {
        m_service.Stop();
        return WaitUntil([&] { return Lines(false); }, kBoundMs) ? "" : "the host end's lines stayed up";
    }

    // The bytes up to and with a message's closing byte (GS or US), and the
    // monotonic time that byte arrived; -1 when none came in the bound.
    double Receive(std::string& message)
    {
        message.clear();
        const double end = MonotonicMs() + kBoundMs;
        while (MonotonicMs() < end) {
            message += m_host.ReadSome(256, 100);
            if (!message.empty() && (message.back() == GS[0] || message.back() == US[0]))
                return MonotonicMs();
        }
        return -1;
    }

    // The chip's data group 1 in the held zone's place. When the engine sees
    // the card only after the zone's short hold, the zone goes first and the
    // chip's data group 1 after it: its message is the one timed.
    double ReceiveDataGroup(std::string& message)
    {
        const size_t zones = Count(Log(), kZoneLine), groups = Count(Log(), kDataGroupLine);
        double arrived = Receive(message);
        if (arrived < 0 || !WaitUntil([&] { return Count(Log(), kDataGroupLine) > groups; }, kBoundMs))
            return -1;
        if (Count(Log(), kZoneLine) > zones) {
            std::printf("  (the chip was seen after the zone's hold: the zone went first)\n");
            arrived = Receive(message);
        }
        return arrived;
    }

private:
    bool Lines(bool on)
    {
        vcom::HostLines lines;
        return m_host.GetLines(lines) && lines.cts == on && lines.dsr == on;
    }

    std::string Log() const { return ReadFile(platform::LogDirectory() + "TREVALO.LOG"); }

    std::string m_dir, m_prog;
    vcom::VcomdProcess m_vcomd;
    vcom::VcomHostPort m_host;
    Child m_service;
};

// camsim playing the scene, then the service: empty when the bridge has the
// camera attached and reading, else why not.
std::string StartRoad(Road& road, const Camera& camera)
{
    return camera.Ok() ? road.Start() : "camsim did not start";
}

// ---------------------------------------------------------------- the engine in-process

// What the engine's callbacks saw: the time of the last one and what it was.
struct Arrivals {
    std::mutex lock;
    double ms = -1;
    bool read = false;

    void Note(bool ok)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (ms < 0) {
            ms = MonotonicMs();
            read = ok;
        }
    }
};

Arrivals g_arrivals;
bool g_dataGroups = false;  // the chip road: only the data group counts

void OnZone(void*, __DOCUVANEMRZDATA*)
{
    if (!g_dataGroups)
        g_arrivals.Note(true);
}
void OnBarcode(void*, int32_t, const char* text)
{
    g_arrivals.Note(text != nullptr && BoardingPassText() == text);
}
void OnBadDecode(void*, BSTR, HBITMAP)
{
    g_arrivals.Note(false);
}
void OnDataGroup(void*, uint8_t*, int count, unsigned)
{
    g_arrivals.Note(count > 0);
}

#define BIND(name) auto* name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name))

// The engine library of the program directory with the callbacks and options
// the bridge gives it; empty when it reads, else why not.
// Loaded once: the library holds the engine's lock from its load to its
// unload, so while it is in this process no bridge starts an engine.
void* g_library = nullptr;

std::string StartEngine(const std::string& prog, bool dataGroups)
{
    if (g_library == nullptr)
        g_library = dlopen((prog + "/libDocuvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* const library = g_library;
    if (library == nullptr)
        return dlerror();
    BIND(rdInitialiseReader);
    BIND(rdSetAirportMode);
    BIND(rdSetSounder);
    BIND(rdEnableCropAndRotate);
    BIND(rdSetMRZValidation);
    BIND(rdSetDataGroupsRequired);
    BIND(rdRegisterRFIDDataCallback);
    BIND(rdEnableBarcode);
    BIND(rdSetBarcodeStateMachine);
    BIND(rdSetDecodeOrder);
    BIND(rdRegisterBarcodeCallback);
    BIND(rdRegisterMrzCallback);
    BIND(rdRegisterBadDecodeCallback);
    BIND(rdBadDecodeImageType);
    BIND(rdQueryReaderState);
    BIND(rdStartRead);
    if (rdStartRead == nullptr || rdQueryReaderState == nullptr || rdBadDecodeImageType == nullptr)
        return "the engine library lacks its exports";
    g_dataGroups = dataGroups;
    if (rdInitialiseReader(0, 0, 0, dataGroups ? 1 : 0, 0) == 0)
        return "the engine did not initialise";
    rdSetAirportMode(1);
    rdSetSounder(1);
    rdEnableCropAndRotate(1);
    rdSetMRZValidation(0);
    if (dataGroups) {
        rdRegisterRFIDDataCallback(OnDataGroup, nullptr);
        rdSetDataGroupsRequired(1);
    } else {
        rdSetDataGroupsRequired(0);
    }
    rdEnableBarcode(1);
    rdSetBarcodeStateMachine(0);
    rdSetDecodeOrder(3);
    if (rdRegisterBarcodeCallback(OnBarcode, nullptr) == 0 || rdRegisterMrzCallback(OnZone, nullptr) == 0 ||
        rdRegisterBadDecodeCallback(OnBadDecode, nullptr) == 0 || rdBadDecodeImageType(0, 0, 0, 1) == 0)
        return "the engine refused a callback";
    if (!WaitUntil([&] {
            __DOCUVANESTATUS status {};
            return rdQueryReaderState(&status) == 1 && status.CameraReady == 1;
        }, kBoundMs))
        return "the engine's camera was not ready";
    return rdStartRead() == 1 ? "" : "the engine did not start reading";
}

// Ends the engine's session; the library stays.
void StopEngine()
{
    void* const library = g_library;
    if (library == nullptr)
        return;
    BIND(rdTerminate);
    if (rdTerminate != nullptr)
        rdTerminate();
}

#undef BIND

// ---------------------------------------------------------------- the runs

// The road's times, filling in each placement's document, time and read.
std::string RunRoad(Road& road, const std::string& dir, const std::string& scene, const std::vector<Document>& docs,
                    std::vector<Placement>& placements)
{
    Camera camera(dir, scene, scene + "-road.log");
    const std::string why = StartRoad(road, camera);
    if (!why.empty())
        return why;
    for (size_t i = 0; i < placements.size(); ++i) {
        const Document& doc = docs[i % docs.size()];
        Placement& p = placements[i];
        p.document = doc.name;
        const double first = camera.Step(doc.name);
        if (first < 0)
            return "camsim did not show " + doc.name;
        std::string message;
        const double arrived = doc.kind == "chip" ? road.ReceiveDataGroup(message) : road.Receive(message);
        if (arrived >= 0) {
            p.roadMs = arrived - first;
            p.roadRead = doc.kind == "pass"   ? message == BoardingPassMessage()
                         : doc.kind == "chip" ? message == kChipPassport
                                              : ZoneMessage(message, doc.kind);
        }
        if (!Remove(camera))
            return "the engine did not see " + doc.name + " go";
    }
    camera.Stop();
    return road.StopService();
}

// The engine's own times on the same scene, in this process.
std::string RunEngine(const std::string& dir, const std::string& prog, const std::string& scene, bool dataGroups,
                      const std::vector<Document>& docs, std::vector<Placement>& placements)
{
    Camera camera(dir, scene, scene + "-engine.log");
    if (!camera.Ok())
        return "camsim did not start";
    std::string why = StartEngine(prog, dataGroups);
    for (size_t i = 0; why.empty() && i < placements.size(); ++i) {
        const Document& doc = docs[i % docs.size()];
        {
            std::lock_guard<std::mutex> guard(g_arrivals.lock);
            g_arrivals.ms = -1;
        }
        const double first = camera.Step(doc.name);
        if (first < 0) {
            why = "camsim did not show " + doc.name;
            break;
        }
        WaitUntil([&] {
            std::lock_guard<std::mutex> guard(g_arrivals.lock);
            return g_arrivals.ms >= 0;
        }, kBoundMs);
        {
            std::lock_guard<std::mutex> guard(g_arrivals.lock);
            if (g_arrivals.ms >= 0) {
                placements[i].engineMs = g_arrivals.ms - first;
                placements[i].engineRead = g_arrivals.read;
            }
        }
        if (!Remove(camera))
            why = "the engine did not see " + doc.name + " go";
    }
    StopEngine();
    camera.Stop();
    return why;
}

struct Figures {
    double median = 0, p90 = 0, max = 0;
    size_t timed = 0, read = 0;
};

Figures Summary(const std::vector<Placement>& placements, bool road)
{
    std::vector<double> ms;
    Figures f;
    for (const Placement& p : placements) {
        const double t = road ? p.roadMs : p.engineMs;
        if (t < 0)
            continue;
        ms.push_back(t);
        f.read += (road ? p.roadRead : p.engineRead) ? 1 : 0;
    }
    f.timed = ms.size();
    f.median = Percentile(ms, 0.5);
    f.p90 = Percentile(ms, 0.9);
    f.max = Percentile(ms, 1.0);
    return f;
}

double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

std::string FiguresJson(const Figures& f)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "{\"median_ms\": %.1f, \"p90_ms\": %.1f, \"max_ms\": %.1f, \"timed\": %zu, \"read\": %zu}", f.median,
                  f.p90, f.max, f.timed, f.read);
    return text;
}

struct Scenario {
    const char* name;
    std::vector<Placement> placements;
    Figures road, engine;
};

void Print(const Scenario& r)
{
    std::printf("%s: %zu placements\n", r.name, r.placements.size());
    std::printf("  %-34s %10s %10s %10s %8s %6s\n", "", "median ms", "p90 ms", "max ms", "timed", "read");
    std::printf("  %-34s %10.1f %10.1f %10.1f %8zu %6zu\n", "frame to host (service road)", r.road.median, r.road.p90,
                r.road.max, r.road.timed, r.road.read);
    std::printf("  %-34s %10.1f %10.1f %10.1f %8zu %6zu\n", "frame to callback (engine alone)", r.engine.median,
                r.engine.p90, r.engine.max, r.engine.timed, r.engine.read);
    std::printf("  %-34s %10.2f %10.2f %10.2f\n", "ratio (road / engine)", Ratio(r.road.median, r.engine.median),
                Ratio(r.road.p90, r.engine.p90), Ratio(r.road.max, r.engine.max));
}

std::string RoadJson(const Scenario& r)
{
    char ratio[160];
    std::snprintf(ratio, sizeof ratio, "{\"median\": %.3f, \"p90\": %.3f, \"max\": %.3f}",
                  Ratio(r.road.median, r.engine.median), Ratio(r.road.p90, r.engine.p90),
                  Ratio(r.road.max, r.engine.max));
    std::string json = "{\"name\": " + JsonString(r.name) + ", \"road\": " + FiguresJson(r.road) +
                       ", \"engine\": " + FiguresJson(r.engine) + ", \"ratio\": " + ratio + ", \"placements\": [";
    for (size_t i = 0; i < r.placements.size(); ++i) {
        const Placement& p = r.placements[i];
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s{\"document\": %s, \"road_ms\": %.1f, \"road_read\": %s, \"engine_ms\": %.1f, "
                      "\"engine_read\": %s}",
                      i == 0 ? "" : ", ", JsonString(p.document).c_str(), p.roadMs, p.roadRead ? "true" : "false",
                      p.engineMs, p.engineRead ? "true" : "false");
        json += line;
    }
    return json + "]}";
}

// Writes the scene of a run.
std::string WriteScene(const std::string& dir, Scene kind, std::string& scene)
{
    scene = dir + (kind == Scene::Chip ? "/chip.scene" : kind == Scene::Glass ? "/idle.scene" : "/flatbed.scene");
    std::ofstream out(scene);
    return (out << SceneText(kind)).flush() ? "" : "cannot write " + scene;
}

// pcscd with chipsim's card in the maker's chip reader.
std::string StartChip(pcscd_testing::PcscdFixture& pcscd)
{
    std::string why = pcscd_testing::MissingPrograms();
    if (why.empty())
        why = pcscd.Start();
    if (why.empty() && !pcscd.StartChip({}, {"--usb-pid", "0138"}))
        why = "chipsim's card did not arrive: " + pcscd.Log();
    return why;
}

// Writes the JSON report; false after saying why not.
bool WriteJson(const std::string& path, const std::string& json)
{
    std::ofstream out(path);
    if ((out << json).flush())
        return true;
    std::fprintf(stderr, "flatbedbench: cannot write %s\n", path.c_str());
    return false;
}

// ---------------------------------------------------------------- the road at idle

// The CPU time a process has used, user and system, all its threads (in
// clock ticks), and when it started (ticks after boot), from /proc/<pid>/stat.
struct CpuTime {
    unsigned long long ticks = 0, started = 0;
};

bool ReadCpuTime(pid_t pid, CpuTime& out)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the program's name, which may hold spaces and ')':
    // the state is field 3, utime 14, stime 15, starttime 22.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(name + 1));
    std::vector<std::string> f;
    for (std::string field; fields >> field;)
        f.push_back(field);
    if (f.size() < 20)
        return false;
    out.ticks = std::stoull(f[14 - 3]) + std::stoull(f[15 - 3]);
    out.started = std::stoull(f[22 - 3]);
    return true;
}

// The load average of the last minute.
double LoadAverage()
{
    return std::atof(ReadFile("/proc/loadavg").c_str());
}

struct IdleRun {
    const char* name;
    bool barcode;           // the engine key's BarcodeEnabled
    double seconds = 0;     // wall time sampled
    double bridge = 0, service = 0, camsim = 0;  // share of one core
    double loadBefore = 0, loadAfter = 0;
};

// The road on empty glass: once the bridge has the camera attached and
// reading, each process's CPU time over `seconds` of wall time.
std::string RunIdle(Road& road, const std::string& dir, const std::string& scene, long long seconds, IdleRun& run)
{
    if (!WriteDword(kEngineKey, "BarcodeEnabled", run.barcode ? 1 : 0))
        return "cannot write BarcodeEnabled";
    Camera camera(dir, scene, scene + "-road.log");
    const std::string why = StartRoad(road, camera);
    if (!why.empty())
        return why;
    if (road.BarcodeStatus() != (run.barcode ? 0 : 1))
        return "the bridge reported the barcode status " + std::to_string(road.BarcodeStatus());
    const pid_t pids[] = {road.BridgePid(), road.ServicePid(), camera.Pid()};
    if (pids[0] <= 0)
        return "no single bridge of the program directory runs";
    CpuTime before[3], after[3];
    run.loadBefore = LoadAverage();
    const double start = MonotonicMs();
    for (int i = 0; i < 3; ++i)
        if (!ReadCpuTime(pids[i], before[i]))
            return "a process of the road was gone before the sampling";
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double end = MonotonicMs();
    for (int i = 0; i < 3; ++i)
        if (!ReadCpuTime(pids[i], after[i]) || after[i].started != before[i].started)
            return "a process of the road ended during the sampling";
    run.loadAfter = LoadAverage();
    run.seconds = (end - start) / 1e3;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double* const shares[] = {&run.bridge, &run.service, &run.camsim};
    for (int i = 0; i < 3; ++i)
        *shares[i] = static_cast<double>(after[i].ticks - before[i].ticks) / tick / run.seconds;
    camera.Stop();
    return road.StopService();
}

// The idle runs, with the barcode library enabled and disabled, on the
// console and in the JSON.
int Idle(const std::string& dir, const std::string& prog, long long seconds, const std::string& jsonPath)
{
    std::vector<IdleRun> runs = {{"barcode library enabled", true}, {"barcode library disabled", false}};
    std::string scene;
    std::string why = WriteScene(dir, Scene::Glass, scene);
    Road road(dir, prog);
    for (size_t i = 0; why.empty() && i < runs.size(); ++i)
        why = RunIdle(road, dir, scene, seconds, runs[i]);
    if (!why.empty()) {
        std::fprintf(stderr, "flatbedbench: %s\n%s", why.c_str(), Diagnosis(dir).c_str());
        return 1;
    }

    std::printf("flatbed road at idle, empty glass: share of one core over %lld s (%s)\n", seconds,
                MachineName(1).c_str());
    std::printf("  %-26s %9s %9s %9s %18s\n", "", "bridge", "service", "camsim", "load avg (1 min)");
    for (const IdleRun& r : runs)
        std::printf("  %-26s %8.1f%% %8.1f%% %8.1f%% %8.2f to %6.2f\n", r.name, r.bridge * 100, r.service * 100,
                    r.camsim * 100, r.loadBefore, r.loadAfter);
    if (jsonPath.empty())
        return 0;
    std::string json = "{\"benchmark\": \"flatbedbench\", \"mode\": \"idle\", \"machine\": " +
                       JsonString(MachineName(1)) + ", \"seconds\": " + std::to_string(seconds) + ", \"runs\": [";
    for (size_t i = 0; i < runs.size(); ++i) {
        const IdleRun& r = runs[i];
        char line[384];
        std::snprintf(line, sizeof line,
                      "%s{\"name\": %s, \"barcode_enabled\": %s, \"wall_s\": %.3f, \"bridge_core_share\": %.4f, "
                      "\"service_core_share\": %.4f, \"camsim_core_share\": %.4f, \"load_before\": %.2f, "
                      "\"load_after\": %.2f}",
                      i == 0 ? "" : ", ", JsonString(r.name).c_str(), r.barcode ? "true" : "false", r.seconds,
                      r.bridge, r.service, r.camsim, r.loadBefore, r.loadAfter);
        json += line;
    }
    return WriteJson(jsonPath, json + "]}\n") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    long long count = 9, idleSeconds = 0;
    std::string jsonPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc && ParseNumber(argv[i + 1], count) && count > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc && ParseNumber(argv[i + 1], idleSeconds) &&
                   idleSeconds > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: flatbedbench [--count N | --idle SECONDS] [--json FILE]\n");
            return 2;
        }
    }

    platform::testing::TempRoot root;
    const std::string dir = root.Dir(), prog = dir + "/prog";
    if (!MakeProgramDirectory(platform::testing::BinDirectory(), prog) ||
        !AddEngine(platform::testing::BinDirectory(), prog) || !WriteFlatbedServiceSettings() ||
        !WriteDword(kEngineKey, "Log", 1) || !WriteDword(kEngineKey, "BarcodeEnabled", 1) ||
        !WriteDword(kFlatbedKey, "DG1", 0) || !WriteBoardingPassPages(dir)) {
        std::fprintf(stderr, "flatbedbench: cannot set the root up in %s\n", dir.c_str());
        return 1;
    }
    if (idleSeconds > 0)
        return Idle(dir, prog, idleSeconds, jsonPath);
    // The roads first, the engine alone after them: once loaded here, the
    // library keeps every bridge's engine from starting.
    const std::string chipSkipped = pcscd_testing::SkipReason();
    std::vector<Scenario> roads;
    roads.push_back({"passports and boarding pass, no chip reader", std::vector<Placement>(static_cast<size_t>(count)),
                     {}, {}});
    if (chipSkipped.empty())
        roads.push_back({"passport with its chip, data group 1", std::vector<Placement>(static_cast<size_t>(count)),
                         {}, {}});
    std::vector<std::string> scenes(roads.size());
    Road road(dir, prog);
    pcscd_testing::PcscdFixture pcscd(dir, platform::testing::BinDirectory());
    std::string why;
    for (size_t i = 0; why.empty() && i < roads.size(); ++i) {
        const bool chip = i == 1;
        const std::vector<Document> docs = Documents(chip);
        why = WriteScene(dir, chip ? Scene::Chip : Scene::Documents, scenes[i]);
        // The chip's road reads data group 1, the zone held for it.
        if (why.empty() && chip && !(WriteDword(kFlatbedKey, "DG1", 1) && WriteDword(kFlatbedKey, "DG1OCR", 1)))
            why = "cannot write the chip road's settings";
        if (why.empty() && chip)
            why = StartChip(pcscd);
        if (why.empty())
            why = RunRoad(road, dir, scenes[i], docs, roads[i].placements);
    }
    // The engine alone meets the same scenes: without the chip reader, then
    // with it.
    pcscd.StopDaemon();
    for (size_t i = 0; why.empty() && i < roads.size(); ++i) {
        const bool chip = i == 1;
        if (chip)
            why = StartChip(pcscd);
        if (why.empty())
            why = RunEngine(dir, prog, scenes[i], chip, Documents(chip), roads[i].placements);
        roads[i].road = Summary(roads[i].placements, true);
        roads[i].engine = Summary(roads[i].placements, false);
    }
    if (!why.empty()) {
        std::fprintf(stderr, "flatbedbench: %s\n%s", why.c_str(), Diagnosis(dir).c_str());
        return 1;
    }

    std::printf("flatbed road latency, first frame showing the document to its message (%s)\n",
                MachineName(1).c_str());
    for (const Scenario& road : roads)
        Print(road);
    if (!chipSkipped.empty())
        std::printf("the chip road was skipped: %s\n", chipSkipped.c_str());

    if (jsonPath.empty())
        return 0;
    std::string json = "{\"benchmark\": \"flatbedbench\", \"machine\": " + JsonString(MachineName(1)) +
                       ", \"count\": " + std::to_string(count) + ", \"chip_skipped\": " + JsonString(chipSkipped) +
                       ", \"roads\": [";
    for (size_t i = 0; i < roads.size(); ++i)
        json += (i == 0 ? "" : ", ") + RoadJson(roads[i]);
    return WriteJson(jsonPath, json + "]}\n") ? 0 : 1;
}
