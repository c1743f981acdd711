// kbdsim: the keyboard-handler program's stand-in for tests and the demo.
//   kbdsim [--pipe NAME] [--out FILE]
// Serves the pipe (default \\.\pipe\QEL_KEYBOARD_HANDLER) in the machine root
// ($TARSEL_ROOT) and records every record it receives, one line each, to FILE
// (appended) or to standard output. Prints "kbdsim: ready" on standard error
// once the pipe is served; SIGTERM or SIGINT ends it.
#include "KeyboardHandlerPipe.h"
#include "KeyboardHandlerSim.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> g_stop {false};

void OnSignal(int) { g_stop = true; }

} // namespace

int main(int argc, char** argv)
{
    std::string pipeName = keyboardpipe::kPipeName;
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pipe") == 0 && i + 1 < argc) {
            pipeName = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: kbdsim [--pipe NAME] [--out FILE]\n");
            return 2;
        }
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::FILE* out = stdout;
    if (outPath != nullptr) {
        out = std::fopen(outPath, "ae");
        if (out == nullptr) {
            std::fprintf(stderr, "kbdsim: cannot open %s: %s\n", outPath, std::strerror(errno));
            return 1;
        }
    }
    platform::NamedPipeServer server;
    const platform::PipeStatus status = server.Create(pipeName);
    if (status != platform::kPipeOk) {
        std::fprintf(stderr, "kbdsim: cannot serve %s (error %u)\n", pipeName.c_str(), status);
        return 1;
    }
    std::fprintf(stderr, "kbdsim: ready\n");
    kbdsim::Serve(server, out, g_stop);
    if (out != stdout)
        std::fclose(out);
    return 0;
}
