/*
 * Implements both sides of vcomd's text line protocol and the client calls that use it. The Parse
 * and Format functions convert between lines and structs. Each client call builds a VcomRequest,
 * formats it and hands it to Exchange, which opens one pipe connection, sends the line and reads
 * the reply up to its first line feed. The reply is then parsed. Argument errors return 87 before
 * any connection; transport failures come from Exchange, ERR codes from vcomd, and 31 marks an
 * unreadable reply.
 */
#include "serial/VcomLines.h"

#include "pipe/NamedPipe.h"
#include "serial/ComName.h"

#include <vector>

namespace platform::serial {

namespace {

// Short: with no vcomd running, a line call must fail fast.
constexpr uint32_t kConnectTimeoutMs = 20;
// Applies to each write and each read call separately, not to the exchange as a whole.
constexpr uint32_t kReplyTimeoutMs = 2000;

// Splits on spaces only; runs of spaces collapse, and tabs stay inside a word. For example, "GET
// COM6" gives "GET" and "COM6".
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// "NAME=0" or "NAME=1" for the expected name.
bool Flag(std::string_view word, std::string_view name, int& value)
{
    // Case-sensitive and single-digit: "rts=1" and "RTS=2" both fail.
    if (word.size() != name.size() + 2 || word.substr(0, name.size()) != name || word[name.size()] != '=')
        return false;
    const char c = word[name.size() + 1];
    if (c != '0' && c != '1')
        return false;
    value = c - '0';
    return true;
}

uint32_t Exchange(const std::string& request, std::string& reply)
{
    NamedPipe pipe;
    const PipeStatus connected = NamedPipe::Connect(kVcomLinePipe, kConnectTimeoutMs, pipe);
    if (connected != kPipeOk)
        return connected == kPipeNotFound || connected == kPipeBusy ? 2 : connected;
    const std::string line = request + "\n";
    if (pipe.Write(line.data(), line.size(), kReplyTimeoutMs) != kPipeOk)
        return 31;
    reply.clear();
    char buf[kVcomMaxLine];
    for (;;) {
        size_t got = 0;
        const PipeStatus st = pipe.Read(buf, sizeof buf, got, kReplyTimeoutMs);
        if (st == kPipeTimeout)
            return 121;
        if (st != kPipeOk)
            return 31;
        reply.append(buf, got);
        // Anything after the first line feed is dropped.
        const size_t nl = reply.find('\n');
        if (nl != std::string::npos) {
            reply.resize(nl);
            return 0;
        }
        // With no line feed within kVcomMaxLine bytes, the read gives up with 31 instead of
        // growing without bound.
        if (reply.size() >= kVcomMaxLine)
            return 31;
    }
}

} // namespace

bool ParseVcomRequest(std::string_view line, VcomRequest& request)
{
    // The line comes without its feed, so at most 255 characters leaves room for the feed within
    // kVcomMaxLine.
    if (line.size() >= kVcomMaxLine)
        return false;
    const auto words = Words(line);
    if (words.size() < 2)
        return false;
    VcomRequest r;
    // The instance id is kept verbatim; only the word count is checked here.
    if (words[0] == "RESTART" || words[0] == "STATUS") {
        if (words.size() != 2)
            return false;
        r.kind = words[0] == "RESTART" ? VcomRequest::Kind::Restart : VcomRequest::Kind::Status;
        r.instance = std::string(words[1]);
        request = std::move(r);
        return true;
    }
    // GET and SET need a COM name second; "GET com6" stores "COM6".
    if (!CanonicalComName(words[1], r.port))
        return false;
    if (words[0] == "GET") {
        if (words.size() != 2)
            return false;
        r.kind = VcomRequest::Kind::Get;
    } else if (words[0] == "SET") {
        r.kind = VcomRequest::Kind::Set;
        if (words.size() < 3 || words.size() > 4)
            return false;
        for (size_t i = 2; i < words.size(); ++i) {
            int v = 0;
            // Each flag may appear once, in either order; "SET COM6 RTS=1 RTS=0" fails because rts
            // is already set. The size check requires at least one flag.
            if (Flag(words[i], "RTS", v) && r.rts < 0)
                r.rts = v;
            else if (Flag(words[i], "DTR", v) && r.dtr < 0)
                r.dtr = v;
            else
                return false;
        }
    } else {
        return false;
    }
    request = std::move(r);
    return true;
}

std::string FormatVcomRequest(const VcomRequest& r)
{
    switch (r.kind) {
    case VcomRequest::Kind::Restart:
        return "RESTART " + r.instance;
    case VcomRequest::Kind::Status:
        return "STATUS " + r.instance;
    case VcomRequest::Kind::Get:
        return "GET " + r.port;
    case VcomRequest::Kind::Set: {
        std::string text = "SET " + r.port;
        if (r.rts >= 0)
            text += r.rts != 0 ? " RTS=1" : " RTS=0";
        if (r.dtr >= 0)
            text += r.dtr != 0 ? " DTR=1" : " DTR=0";
        return text;
    }
    }
    // Reached only for a kind value outside the enum.
    return {};
}

std::string FormatVcomLineState(const VcomLineState& s)
{
    std::string text = "OK";
    // The fixed order is the one ParseVcomReply requires.
    text += s.rts ? " RTS=1" : " RTS=0";
    text += s.dtr ? " DTR=1" : " DTR=0";
    text += s.cts ? " CTS=1" : " CTS=0";
    text += s.dsr ? " DSR=1" : " DSR=0";
    text += s.dcd ? " DCD=1" : " DCD=0";
    return text;
}

uint32_t ParseVcomReply(std::string_view line, VcomLineState* state)
{
    const auto words = Words(line);
    if (words.empty())
        return 31;
    if (words[0] == "ERR") {
        // At most nine digits rules out overflow. "ERR 0" maps to 31, so an ERR line never reads
        // as success.
        if (words.size() != 2 || words[1].empty() || words[1].size() > 9)
            return 31;
        uint32_t code = 0;
        for (const char c : words[1]) {
            if (c < '0' || c > '9')
                return 31;
            code = code * 10 + static_cast<uint32_t>(c - '0');
        }
        return code == 0 ? 31 : code;
    }
    if (words[0] != "OK")
        return 31;
    // With no state wanted, only a bare "OK" is accepted, as for RESTART.
    if (state == nullptr)
        return words.size() == 1 ? 0 : 31;
    // Needs exactly five flags in the order RTS, DTR, CTS, DSR, DCD; "OK DTR=1 RTS=1 ..." fails.
    if (words.size() != 6)
        return 31;
    int v[5] = {};
    static constexpr std::string_view kNames[] = {"RTS", "DTR", "CTS", "DSR", "DCD"};
    for (size_t i = 0; i < 5; ++i) {
        if (!Flag(words[i + 1], kNames[i], v[i]))
            return 31;
    }
    *state = VcomLineState {v[0] != 0, v[1] != 0, v[2] != 0, v[3] != 0, v[4] != 0};
    return 0;
}

uint32_t ParseVcomStatusReply(std::string_view line, std::string& port, std::string& peer)
{
    const auto words = Words(line);
    if (!words.empty() && words[0] == "ERR")
        return ParseVcomReply(line, nullptr);
    std::string names[2];
    // The names are canonicalized again, so "OK com6 com7" gives COM6 and COM7. port and peer are
    // written only on success.
    if (words.size() != 3 || words[0] != "OK" || !CanonicalComName(words[1], names[0]) ||
        !CanonicalComName(words[2], names[1]))
        return 31;
    port = std::move(names[0]);
    peer = std::move(names[1]);
    return 0;
}

uint32_t VcomGetLines(std::string_view port, VcomLineState& state)
{
    VcomRequest r;
    r.kind = VcomRequest::Kind::Get;
    // A name that is not a COM name returns 87 without connecting.
    if (!CanonicalComName(port, r.port))
        return 87;
    std::string reply;
    const uint32_t st = Exchange(FormatVcomRequest(r), reply);
    return st != 0 ? st : ParseVcomReply(reply, &state);
}

uint32_t VcomSetLines(std::string_view port, int rts, int dtr, VcomLineState* state)
{
    VcomRequest r;
    r.kind = VcomRequest::Kind::Set;
    if (!CanonicalComName(port, r.port) || (rts < 0 && dtr < 0))
        return 87;
    // Any nonzero value becomes 1, so the request only ever carries 0 or 1.
    r.rts = rts < 0 ? -1 : (rts != 0 ? 1 : 0);
    r.dtr = dtr < 0 ? -1 : (dtr != 0 ? 1 : 0);
    std::string reply;
    const uint32_t st = Exchange(FormatVcomRequest(r), reply);
    // A SET reply carries the line state. A null pointer would make ParseVcomReply accept only a
    // bare OK, so the reply is parsed into scratch when the caller wants no state.
    VcomLineState ignored;
    return st != 0 ? st : ParseVcomReply(reply, state != nullptr ? state : &ignored);
}

namespace {

// A request about one device; false for an instance id that cannot travel.
bool DeviceRequest(VcomRequest::Kind kind, std::string_view instanceId, VcomRequest& r)
{
    // Keeps the request one line and short: "RESTART " plus 200 characters is 208, well under
    // kVcomMaxLine.
    if (instanceId.empty() || instanceId.size() > 200 || instanceId.find_first_of(" \n\r") != std::string_view::npos)
        return false;
    r.kind = kind;
    r.instance = std::string(instanceId);
    return true;
}

} // namespace

uint32_t VcomRestartDevice(std::string_view instanceId)
{
    VcomRequest r;
    if (!DeviceRequest(VcomRequest::Kind::Restart, instanceId, r))
        return 87;
    std::string reply;
    const uint32_t st = Exchange(FormatVcomRequest(r), reply);
    // A RESTART reply must be a bare OK.
    return st != 0 ? st : ParseVcomReply(reply, nullptr);
}

uint32_t VcomDeviceStatus(std::string_view instanceId, std::string& port, std::string& peer)
{
    VcomRequest r;
    if (!DeviceRequest(VcomRequest::Kind::Status, instanceId, r))
        return 87;
    std::string reply;
    const uint32_t st = Exchange(FormatVcomRequest(r), reply);
    return st != 0 ? st : ParseVcomStatusReply(reply, port, peer);
}

} // namespace platform::serial
