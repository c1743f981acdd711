// Helpers of the host handler's tests: a port that records what the machine
// writes, and device messages fed byte by byte on a driven clock.
#pragma once

#include "CData.h"
#include "Clock.h"
#include "HostCommandMachine.h"
#include "HostReplies.h"

#include <memory>
#include <string>
#include <vector>

namespace hosttest {

const std::string STX = "\x02", ETX = "\x03", CR = "\r", ACK = "\x06", SO = "\x0e", SI = "\x0f", NAK = "\x15",
                  SYN = "\x16", ESC = "\x1b", FS = "\x1c", GS = "\x1d", RS = "\x1e", US = "\x1f";

// The identification payload the recording port answers with.
const std::string kInfo = "VDTARSEL#MDOCR52x#HDSFD#PV1.02#UDtest v1#SN123#PMOCR";

class RecordingPort : public HostCommandPort {
public:
    void WriteHost(const ByteText& bytes) override { writes.push_back(bytes); }
    ByteText DeviceInfoReply(uint8_t wrapper) override { return hostlink::FrameReply(kInfo, wrapper); }

    std::string All() const
    {
        std::string all;
        for (const auto& w : writes)
            all += w;
        return all;
    }

    std::vector<ByteText> writes;
};

inline void FeedAll(HostCommandMachine& machine, const std::string& bytes, HostCommandPort& port)
{
    for (const char c : bytes)
        machine.Feed(static_cast<uint8_t>(c), port);
}

// A complete message from the bytes a reader sends.
inline std::unique_ptr<CData> Message(const std::string& bytes, platform::ManualClock& clock)
{
    auto data = std::make_unique<CData>();
    int done = 0;
    for (const char c : bytes) {
        clock.Advance(1);
        done = data->AddByte(static_cast<uint8_t>(c));
    }
    return done != 0 ? std::move(data) : nullptr;
}

const std::string kStripe = SO + STX + "C" + "\x11" + "B4111111111111111^DOE/J" + CR + ETX + SI;
const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kTd3 = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;

} // namespace hosttest
