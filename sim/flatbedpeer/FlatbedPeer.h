// A scripted bridge for the service's tests: it serves the flatbed pipe as
// the bridge does, plays a script of frames and waits, answers keep-alive
// pings (unless told not to), and keeps a journal of what happened.
//
// Script, one command a line ('#' starts a comment):
//   send KIND [HEX ...]   a frame of the kind with the bytes as its body
//   text KIND TEXT        a frame whose body is the rest of the line, with the
//                         escapes \r \n \\ and \xHH
//   raw HEX ...           bytes as they are (broken frames, garbage)
//   wait MS               serves the pipe for MS
//   expect KIND [MS]      serves until the service sent a frame of the kind
//                         (default bound 20000 ms); else the peer exits 2
//   await NAME [MS]       serves until a file NAME stands in the peer's
//                         directory (default bound 60000 ms); else exits 2
//   answer 0|1            whether pings are answered (at start: 1)
//   stay                  CLOSE no longer ends the peer
//   exit CODE             ends the peer with the code
// After the last command the peer serves until CLOSE or until the service
// has gone.
//
// Journal lines: "start PID", "connected", "rx KIND", "close", "gone",
// "expect failed KIND", "await failed NAME", "exit CODE".
#pragma once

#include "FlatbedCommandAssembler.h"

#include "pipe/NamedPipe.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace flatbedpeer {

struct Command {
    enum class Kind { Send, Raw, Wait, Expect, Await, Answer, Stay, Exit };
    Kind kind = Kind::Wait;
    int32_t frameKind = 0;
    std::vector<uint8_t> bytes;
    uint32_t ms = 0;
    int value = 0;
    std::string name;
};

// Parses a script; false with the line's number and text in `error`.
bool ParseScript(const std::string& text, std::vector<Command>& out, std::string& error);

class Peer {
public:
    // `journal` receives every journal line; `fileExists` answers await.
    Peer(std::function<void(const std::string&)> journal, std::function<bool(const std::string&)> fileExists);

    // Plays the script on a connected pipe; the exit code of the peer.
    int Play(platform::NamedPipe& pipe, const std::vector<Command>& script);

private:
    // Serves the pipe for up to ms or until `until` holds; false when the
    // peer is to end (CLOSE or the service gone), with the code in m_exit.
    bool Serve(uint32_t ms, const std::function<bool()>& until);
    bool Write(const std::vector<uint8_t>& bytes);

    std::function<void(const std::string&)> m_journal;
    std::function<bool(const std::string&)> m_fileExists;
    platform::NamedPipe* m_pipe = nullptr;
    FlatbedCommandAssembler m_assembler;
    std::vector<int32_t> m_received;
    bool m_answer = true;
    bool m_stay = false;
    int m_exit = 0;
};

} // namespace flatbedpeer
