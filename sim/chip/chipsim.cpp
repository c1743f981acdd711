// chipsim: a simulated ePassport for the virtual smart-card reader driver.
// It connects to the driver's TCP port and answers as a chip with Basic
// Access Control would; fault switches make it misbehave on purpose.
//
//   chipsim [--host HOST] [--port PORT] [--fault NAME]... [--usb-pid 0138|0128]
//
// HOST defaults to 127.0.0.1 and PORT to 35963. A lost connection is tried
// again every 200 ms; when the card leaves the field (fault card-removed) the
// link is dropped and stays down. SIGTERM or SIGINT ends the program.
// --usb-pid shows the maker's chip reader (vendor 0x0DB5, that product id) to
// USB enumeration in the machine root while the program runs.
#include "ChipCard.h"
#include "VpcdLink.h"

#include "usb/VirtualUsb.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

int Usage()
{
    fprintf(stderr, "usage: chipsim [--host HOST] [--port PORT] [--fault NAME]... [--usb-pid 0138|0128]\n"
                    "faults: wrong-key bad-auth-mac bad-mac short-read card-removed large-file\n"
                    "        protected-file short-answer slow-block stall open-files\n");
    return 2;
}

// The chip reader's product id of --usb-pid: 0x0138 or 0x0128.
bool ParseUsbPid(const std::string& text, uint16_t& pid)
{
    if (text == "0138" || text == "0128") {
        pid = text == "0138" ? 0x0138 : 0x0128;
        return true;
    }
    return false;
}

// Shows the chip reader to USB enumeration until the file is let go.
bool ShowChipReader(uint16_t pid, platform::usb::PresenceFile& file)
{
    std::string error;
    if (file.Create(0x0DB5, pid, "", error))
        return true;
    fprintf(stderr, "chipsim: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    long port = 35963;
    chipsim::ChipFaults faults;
    uint16_t usbPid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        if (arg == "--host") {
            host = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            port = strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || port <= 0 || port > 65535)
                return Usage();
        } else if (arg == "--fault") {
            if (!chipsim::SetFault(faults, value))
                return Usage();
        } else if (arg == "--usb-pid") {
            if (!ParseUsbPid(value, usbPid))
                return Usage();
        } else {
            return Usage();
        }
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    platform::usb::PresenceFile chipReader;
    if (usbPid != 0 && !ShowChipReader(usbPid, chipReader))
        return 1;

    chipsim::ChipCard card(faults);
    while (!g_stop.load()) {
        chipsim::SocketFd link = chipsim::ConnectTcp(host, static_cast<uint16_t>(port));
        if (!link.valid()) {
            usleep(200 * 1000);
            continue;
        }
        const chipsim::LinkEnd end = chipsim::ServeVpcd(link.get(), card, g_stop);
        if (end == chipsim::LinkEnd::CardGone) {
            fprintf(stderr, "chipsim: card left the field\n");
            break;
        }
        if (end == chipsim::LinkEnd::PeerClosed)
            usleep(200 * 1000);
    }
    while (!g_stop.load())
        usleep(100 * 1000);
    return 0;
}
