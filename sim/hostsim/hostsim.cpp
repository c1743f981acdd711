// hostsim: the host software on its end of a virtual port pair, for the demo.
//   hostsim --port COM7 [--baud 9600] STEP...
// Opens the port in the machine root ($TARSEL_ROOT), raises RTS and DTR (the
// host is ready), then runs the steps in order:
//   --receive N MS   waits up to MS for N bytes and shows what came
//   --send HEX       sends the bytes (pairs of hexadecimal digits)
//   --quiet MS       shows what arrives until nothing has come for MS (at most 10 s)
// What came is shown as a hex dump and as a readable line. Exit code 0; 1 when
// the port cannot be opened or a step received fewer bytes than asked; 2 for
// a bad command line.
#include "HostText.h"
#include "VcomHostPort.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: hostsim --port COMn [--baud B] [--receive N MS | --send HEX | --quiet MS]...\n");
    return 2;
}

bool Number(const char* text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    out = std::strtoul(text, &end, 10);
    return end != nullptr && *end == '\0' && out <= max;
}

bool ParseHex(const char* text, std::string& out)
{
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const int hi = digit(p[0]);
        const int lo = hi < 0 ? -1 : digit(p[1]);
        if (lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        p += 2;
    }
    return !out.empty();
}

void Show(const char* what, const std::string& bytes)
{
    std::printf("-- %s (%zu bytes):\n%s%s\n", what, bytes.size(), hostsim::HexLines(bytes).c_str(),
                hostsim::Readable(bytes).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--port") != 0)
        return Usage();
    const std::string port = argv[2];
    int i = 3;
    std::string baud = "9600";
    if (i + 1 < argc && std::strcmp(argv[i], "--baud") == 0) {
        baud = argv[i + 1];
        i += 2;
    }
    vcom::VcomHostPort host;
    const std::string description = "baud=" + baud + " parity=N data=8 stop=1";
    if (host.Open(port, description) != platform::serial::kOk) {
        std::fprintf(stderr, "hostsim: cannot open %s\n", port.c_str());
        return 1;
    }
    host.SetRts(true);
    host.SetDtr(true);

    int rc = 0;
    for (; i < argc; ++i) {
        unsigned long n = 0, ms = 0;
        if (std::strcmp(argv[i], "--receive") == 0 && i + 2 < argc && Number(argv[i + 1], 65536, n) &&
            Number(argv[i + 2], 600000, ms)) {
            const std::string got = host.Read(n, static_cast<uint32_t>(ms));
            Show("received", got);
            if (got.size() < n)
                rc = 1;
            i += 2;
        } else if (std::strcmp(argv[i], "--send") == 0 && i + 1 < argc) {
            std::string bytes;
            if (!ParseHex(argv[i + 1], bytes))
                return Usage();
            Show("sent", bytes);
            if (!host.Write(bytes))
                rc = 1;
            i += 1;
        } else if (std::strcmp(argv[i], "--quiet") == 0 && i + 1 < argc && Number(argv[i + 1], 10000, ms)) {
            Show("received", host.ReadUntilQuiet(static_cast<uint32_t>(ms), 10000));
            i += 1;
        } else {
            return Usage();
        }
    }
    return rc;
}
