// The line channel of the virtual port driver (vcomd). ptys carry data only,
// so vcomd keeps the modem lines of each end of its port pairs itself, wired
// as a null-modem cable: RTS of one end is CTS of the other, DTR is DSR and
// DCD. Programs reach those lines through this channel, a named pipe served
// by vcomd; the serial layer turns to it when the modem-line ioctls fail on a
// port. The configuration program asks vcomd here to restart a port device
// after renaming it.
//
// One request line per connection, one reply line:
//   GET COM6                  ->  OK RTS=1 DTR=1 CTS=0 DSR=0 DCD=0
//   SET COM6 RTS=1 DTR=0      ->  the same, after the change
//   RESTART ROOT\PORTS\0000   ->  OK
//   STATUS ROOT\PORTS\0000    ->  OK COM6 COM7 (the names it serves the device under)
//   (any failure)             ->  ERR <system error code>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::serial {

// The pipe name of the line channel.
inline constexpr const char* kVcomLinePipe = "vcomd-lines";

// The longest request or reply line, with its line feed.
constexpr size_t kVcomMaxLine = 256;

struct VcomLineState {
    bool rts = false;
    bool dtr = false;
    bool cts = false;
    bool dsr = false;
    bool dcd = false;

    bool operator==(const VcomLineState&) const = default;
};

struct VcomRequest {
    enum class Kind { Get, Set, Restart, Status } kind = Kind::Get;
    std::string port;      // canonical COM name (Get, Set)
    int rts = -1;          // Set: 0, 1, or -1 to leave the line alone
    int dtr = -1;
    std::string instance;  // Restart, Status: the device instance id
};

// Reads one request line (without its line feed). False for anything malformed.
bool ParseVcomRequest(std::string_view line, VcomRequest& request);
std::string FormatVcomRequest(const VcomRequest& request);

// "OK RTS=.. DTR=.. CTS=.. DSR=.. DCD=.." (without the line feed).
std::string FormatVcomLineState(const VcomLineState& state);
// Reads a reply line: 0 with the state for an OK line that carries one (or
// for a bare OK when `state` is null), the code of an ERR line, or 31 for a
// reply that makes no sense.
uint32_t ParseVcomReply(std::string_view line, VcomLineState* state);
// Reads a STATUS reply: 0 with the two canonical names, the code of an ERR
// line, or 31.
uint32_t ParseVcomStatusReply(std::string_view line, std::string& port, std::string& peer);

// Client calls. 0 on success, else a system error code: 2 when vcomd does
// not serve that port (or is not running), 87 for a bad argument, 121 when
// it does not answer in time.
uint32_t VcomGetLines(std::string_view port, VcomLineState& state);
uint32_t VcomSetLines(std::string_view port, int rts, int dtr, VcomLineState* state = nullptr);
uint32_t VcomRestartDevice(std::string_view instanceId);
// Whether vcomd serves the device: 0 with the names of its two ends, 2 when
// it does not (or is not running).
uint32_t VcomDeviceStatus(std::string_view instanceId, std::string& port, std::string& peer);

} // namespace platform::serial
