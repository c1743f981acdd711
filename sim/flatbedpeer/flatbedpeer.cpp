// flatbedpeer: a scripted stand-in for the bridge DocuvaneInterface, for the
// service's tests. The service starts it as the bridge ("/pipe"); it serves
// the flatbed pipe in the machine root ($TARSEL_ROOT) and plays the script
// <root>/flatbedpeer/script (FlatbedPeer.h), appending what happens to
// <root>/flatbedpeer/journal. With "--dir DIR" the script, the journal and
// the awaited files live in DIR instead.
//
// Exit codes: the script's, 0 after CLOSE or once the service has gone, 1
// when no client came within 30 s or the script is bad, 2 when an expected
// frame or file did not come, 255 when the pipe is served already.
#include "FlatbedPeer.h"

#include "FlatbedPipeFrame.h"
#include "Root.h"

#include "pipe/NamedPipe.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kAcceptBoundMs = 30000;

std::string g_dir;

void Journal(const std::string& line)
{
    const std::string path = g_dir + "/journal";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    // One write per line, so lines of several peers never interleave.
    if (write(fd, text.data(), text.size()) < 0)
        std::perror("flatbedpeer: journal");
    close(fd);
}

bool FileExists(const std::string& name)
{
    return access((g_dir + "/" + name).c_str(), F_OK) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    g_dir = platform::RootDirectory() + "/flatbedpeer";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            g_dir = argv[++i];
        // Anything else ("/pipe") is what the service passes the bridge.
    }
    platform::MakeDirectory(g_dir, 0700);

    std::ifstream in(g_dir + "/script", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<flatbedpeer::Command> script;
    std::string error;
    if (!flatbedpeer::ParseScript(text.str(), script, error)) {
        Journal("bad script " + error);
        return 1;
    }

    platform::NamedPipeServer server;
    const platform::PipeStatus status = server.Create(kFlatbedPipeName);
    if (status != platform::kPipeOk) {
        Journal("busy " + std::to_string(getpid()));
        return 255;
    }
    Journal("start " + std::to_string(getpid()));
    platform::NamedPipe pipe;
    if (server.Accept(pipe, kAcceptBoundMs) != platform::kPipeOk) {
        Journal("no client");
        return 1;
    }
    Journal("connected");
    flatbedpeer::Peer peer(Journal, FileExists);
    return peer.Play(pipe, script);
}
