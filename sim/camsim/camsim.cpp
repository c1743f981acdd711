// camsim: plays a simulated flatbed camera, its video device and its HID
// control channel, on the virtual buses of the machine root ($TARSEL_ROOT),
// following a scene (Scene.h), until SIGTERM or SIGINT.
//
//   camsim --scene FILE [--instance N] [--log FILE]
//
// Lines of the scene language, and "glass", "place NAME", "remove", "unplug"
// and "plug", are also taken on standard input. The log journals each step
// ("place NAME at MS", scene time) and the delivery of its first picture
// ("first frame of place NAME at monotonic MS ms", on CLOCK_MONOTONIC, so
// that another program's times compare with it). Exit code 0; 1 when the
// camera cannot be plugged or a document cannot be drawn; 2 for a bad
// command line or scene.
#include "CameraSimulator.h"
#include "ProgramSupport.h"
#include "Scene.h"

#include "video/VirtualVideoBus.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::atomic<bool>& g_stop = hidsim::StopRequested();

int Usage(const std::string& why)
{
    std::fprintf(stderr, "camsim: %s\nusage: camsim --scene FILE [--instance N] [--log FILE]\n", why.c_str());
    return 2;
}

// Takes whole lines from standard input until it ends or camsim stops.
void ReadInput(camsim::CameraSimulator& sim)
{
    std::string pending;
    char buf[4096];
    while (!g_stop) {
        pollfd p{0, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n <= 0)
            continue;
        const ssize_t r = ::read(0, buf, sizeof buf);
        if (r <= 0)
            return;
        pending.append(buf, static_cast<size_t>(r));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::string error;
            if (!sim.Command(line, error))
                std::fprintf(stderr, "camsim: %s\n", error.c_str());
        }
        if (pending.size() > 65536)
            pending.clear();  // no line is that long
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt = {
        {"--scene", ""}, {"--instance", std::to_string(getpid())}, {"--log", ""}};
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (opt.count(name) == 0 || i + 1 >= argc)
            return Usage("unknown option or missing value: " + name);
        opt[name] = argv[++i];
    }
    if (opt["--scene"].empty())
        return Usage("--scene is needed");
    char* end = nullptr;
    const unsigned long instance = std::strtoul(opt["--instance"].c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || instance == 0 || instance > platform::video::kMaxVirtualCameraInstance)
        return Usage("bad --instance");

    std::ifstream in(opt["--scene"], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().size() > (1u << 20))
        return Usage("cannot read " + opt["--scene"]);
    const std::string& path = opt["--scene"];
    const size_t slash = path.rfind('/');
    camsim::Scene scene;
    std::string error;
    if (!camsim::ParseScene(text.str(), slash == std::string::npos ? "." : path.substr(0, slash), scene, error))
        return Usage(path + " " + error);

    hidsim::LogFile log(nullptr, std::fclose);
    if (!hidsim::OpenLog(opt["--log"], log))
        return Usage("cannot write " + opt["--log"]);
    hidsim::StopOnSignals();

    camsim::CameraSimulator sim(std::move(scene), static_cast<uint32_t>(instance), log.get());
    if (!sim.Start(error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return 1;
    }
    ReadInput(sim);
    while (!g_stop)
        ::usleep(100 * 1000);  // standard input has ended: play on until stopped
    sim.Stop();
    return 0;
}
