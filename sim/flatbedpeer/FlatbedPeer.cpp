/*
 * Turns a line-based script into Commands and plays them as the bridge's end of the flatbed pipe.
 * Play sets m_pipe before any command, since Write and Serve both use it. Serve is the only
 * reader: it feeds incoming bytes to m_assembler, records each completed frame's kind in
 * m_received for expect, and answers keep-alives while m_answer holds. It ends the peer on CLOSE
 * (unless m_stay is set) or on a failed pipe, leaving the exit code in m_exit.
 */
#include "FlatbedPeer.h"

#include "FlatbedPipeFrame.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace flatbedpeer {

namespace {

constexpr uint32_t kExpectBoundMs = 20000;
constexpr uint32_t kAwaitBoundMs = 60000;
// Each read lasts at most 20 ms, so an expect or await condition is re-checked that often even
// when nothing arrives.
constexpr uint32_t kReadSliceMs = 20;

// True only when the whole word was consumed: "250" passes, while "25x" and "" fail. Callers
// reject negatives themselves.
bool ParseNumber(const std::string& word, long long& out, int base = 10)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(word.c_str(), &end, base);
    return end != nullptr && *end == '\0';
}

// Each remaining word must be one or two hex digits, so "41 0d 0A" gives 0x41 0x0D 0x0A and "100"
// fails. No words at all gives an empty body.
bool ParseHexBytes(std::istringstream& in, std::vector<uint8_t>& out)
{
    for (std::string word; in >> word;) {
        long long v = 0;
        if (word.size() > 2 || !ParseNumber(word, v, 16) || v < 0 || v > 255)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool ParseEscapedText(const std::string& text, std::vector<uint8_t>& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case '\\': out.push_back('\\'); break;
        case 'x': {
            long long v = 0;
            // Two characters must follow the x: a trailing "\x4" fails, "\x41" gives 0x41, and i
            // then skips both digits.
            if (i + 2 >= text.size() || !ParseNumber(text.substr(i + 1, 2), v, 16))
                return false;
            out.push_back(static_cast<uint8_t>(v));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool ParseLine(const std::string& line, Command& c, bool& empty)
{
    std::istringstream in(line);
    std::string word;
    // word[0] is read only after extraction succeeded, so the word is never empty there.
    empty = !(in >> word) || word[0] == '#';
    if (empty)
        return true;
    long long n = 0;
    std::string arg;
    if (word == "send" || word == "text") {
        if (!(in >> arg) || !ParseNumber(arg, n))
            return false;
        c.kind = Command::Kind::Send;
        c.frameKind = static_cast<int32_t>(n);
        if (word == "send")
            return ParseHexBytes(in, c.bytes);
        // Only the one space after the kind is dropped: "text 4 7QR" gives the body "7QR", and any
        // further leading spaces stay.
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        return ParseEscapedText(rest, c.bytes);
    }
    if (word == "raw") {
        c.kind = Command::Kind::Raw;
        return ParseHexBytes(in, c.bytes) && !c.bytes.empty();
    }
    if (word == "wait") {
        c.kind = Command::Kind::Wait;
        if (!(in >> arg) || !ParseNumber(arg, n) || n < 0)
            return false;
        c.ms = static_cast<uint32_t>(n);
        return true;
    }
    if (word == "expect" || word == "await") {
        c.kind = word == "expect" ? Command::Kind::Expect : Command::Kind::Await;
        c.ms = word == "expect" ? kExpectBoundMs : kAwaitBoundMs;
        if (!(in >> arg))
            return false;
        if (c.kind == Command::Kind::Expect) {
            if (!ParseNumber(arg, n))
                return false;
            c.frameKind = static_cast<int32_t>(n);
        } else {
            // A slash, "." or ".." is refused, so the awaited name is a single entry; "../x"
            // fails.
            if (arg.find('/') != std::string::npos || arg == "." || arg == "..")
                return false;
            c.name = arg;
        }
        if (in >> arg) {
            if (!ParseNumber(arg, n) || n < 0)
                return false;
            c.ms = static_cast<uint32_t>(n);
        }
        return true;
    }
    if (word == "answer" || word == "exit") {
        c.kind = word == "answer" ? Command::Kind::Answer : Command::Kind::Exit;
        if (!(in >> arg) || !ParseNumber(arg, n))
            return false;
        c.value = static_cast<int>(n);
        return true;
    }
    if (word == "stay") {
        c.kind = Command::Kind::Stay;
        return true;
    }
    return false;
}

} // namespace

bool ParseScript(const std::string& text, std::vector<Command>& out, std::string& error)
{
    out.clear();
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        Command c;
        bool empty = false;
        if (!ParseLine(line, c, empty)) {
            error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
        if (!empty)
            out.push_back(std::move(c));
    }
    return true;
}

Peer::Peer(std::function<void(const std::string&)> journal, std::function<bool(const std::string&)> fileExists)
    : m_journal(std::move(journal)), m_fileExists(std::move(fileExists))
{
}

bool Peer::Write(const std::vector<uint8_t>& bytes)
{
    return m_pipe->Write(bytes.data(), bytes.size(), 2000) == platform::kPipeOk;
}

bool Peer::Serve(uint32_t ms, const std::function<bool()>& until)
{
    // One deadline covers the whole call: with ms 50 and nothing arriving, the reads last 20, 20
    // and 10 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buffer[256];
    for (;;) {
        // The condition is checked before every read, so one that already holds returns without
        // reading.
        if (until && until())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        size_t got = 0;
        const uint32_t slice = static_cast<uint32_t>(std::min<long long>(left.count(), kReadSliceMs));
        const platform::PipeStatus st = m_pipe->Read(buffer, sizeof buffer, got, slice);
        // A timeout only means an empty slice; any other status is taken as the service gone,
        // which ends the peer with 0.
        if (st != platform::kPipeOk && st != platform::kPipeTimeout) {
            m_journal("gone");
            m_exit = 0;
            return false;
        }
        for (size_t i = 0; i < got; ++i) {
            int32_t kind = 0;
            if (m_assembler.Push(buffer[i], kind) != FlatbedCommandAssembler::Result::Command)
                continue;
            m_received.push_back(kind);
            m_journal("rx " + std::to_string(kind));
            // The reply goes out from inside the read loop, so it can land between the script's
            // frames.
            if (kind == FBBIMT_KEEPALIVE && m_answer)
                Write(EncodeFlatbedFrame(FBBOMT_KEEPALIVEREPLY));
            if (kind == FBBIMT_CLOSE && !m_stay) {
                m_journal("close");
                m_exit = 0;
                return false;
            }
        }
    }
}

int Peer::Play(platform::NamedPipe& pipe, const std::vector<Command>& script)
{
    m_pipe = &pipe;
    for (const Command& c : script) {
        switch (c.kind) {
        case Command::Kind::Send:
            Write(EncodeFlatbedFrame(c.frameKind, c.bytes.data(), c.bytes.size()));
            break;
        case Command::Kind::Raw: Write(c.bytes); break;
        case Command::Kind::Wait:
            if (!Serve(c.ms, nullptr))
                return m_exit;
            break;
        case Command::Kind::Expect: {
            // Only frames received after this expect began count; one seen during an earlier wait
            // does not satisfy it.
            const size_t seen = m_received.size();
            bool found = false;
            const auto arrived = [&] {
                for (size_t i = seen; i < m_received.size() && !found; ++i)
                    found = m_received[i] == c.frameKind;
                return found;
            };
            if (!Serve(c.ms, arrived) && !found)
                return m_exit;
            if (!found) {
                m_journal("expect failed " + std::to_string(c.frameKind));
                return 2;
            }
            break;
        }
        case Command::Kind::Await: {
            bool there = false;
            // there holds the last fileExists answer, so after Serve it tells whether the file
            // appeared or the bound ran out.
            if (!Serve(c.ms, [&] { return there = m_fileExists(c.name); }))
                return m_exit;
            if (!there) {
                m_journal("await failed " + c.name);
                return 2;
            }
            break;
        }
        case Command::Kind::Answer: m_answer = c.value != 0; break;
        case Command::Kind::Stay: m_stay = true; break;
        case Command::Kind::Exit: m_journal("exit " + std::to_string(c.value)); return c.value;
        }
    }
    // The pipe is served in 60 s rounds until Serve reports CLOSE or a failed pipe; with stay set,
    // only the failed pipe ends it.
    while (Serve(60000, nullptr)) {
    }
    return m_exit;
}

} // namespace flatbedpeer
