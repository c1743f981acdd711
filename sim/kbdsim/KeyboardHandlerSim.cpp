#include "KeyboardHandlerSim.h"

#include "KeyboardHandlerRecord.h"

#include <vector>

namespace kbdsim {

namespace {

constexpr uint32_t kPollMs = 100;
// A client that has connected gets this long to send its record.
constexpr uint32_t kRecordWaitMs = 2000;

std::string Escaped(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Escaping tab (0x09) and '\' keeps the tab-separated fields, and the escapes themselves,
        // unambiguous.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Hex(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

} // namespace

std::string RecordLine(const std::string& className, const std::string& windowName, const std::string& data)
{
    return Escaped(className) + "\t" + Escaped(windowName) + "\t" + Hex(data);
}

void Serve(platform::NamedPipeServer& server, std::FILE* out, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        platform::NamedPipe client;
        if (server.Accept(client, kPollMs) != platform::kPipeOk)
            continue;
        std::vector<uint8_t> record;
        record.reserve(KeyboardHandlerRecord::kSize);
        uint8_t buf[KeyboardHandlerRecord::kSize];
        while (record.size() < KeyboardHandlerRecord::kSize && !stop.load()) {
            size_t got = 0;
            const platform::PipeStatus st =
                client.Read(buf, KeyboardHandlerRecord::kSize - record.size(), got, kRecordWaitMs);
            // A timeout after kRecordWaitMs, a closed pipe or any other failure ends the record
            // with whatever has arrived.
            if (st != platform::kPipeOk)
                break;
            record.insert(record.end(), buf, buf + got);
        }
        std::string cls, win, data;
        if (KeyboardHandlerRecord::Decode(record.data(), record.size(), cls, win, data))
            std::fprintf(out, "%s\n", RecordLine(cls, win, data).c_str());
        else
            std::fprintf(out, "INCOMPLETE %zu\n", record.size());
        std::fflush(out);
    }
}

} // namespace kbdsim
