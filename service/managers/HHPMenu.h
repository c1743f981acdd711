// The imagers' menu commands: the menu-command report, the trigger reports and
// CheckSend, which sends one command and waits for the engine's reply.
//
// The link is in text mode: each reply or reading of the engine arrives as
// one complete text whose first three characters are the AIM identifier (']',
// the code character, the modifier). A reply has the code character 'Z' or
// 'X', the status (ACK or ENQ) as its second-to-last and the echoed terminator
// as its last character. A text with any other code character is a reading:
// CheckSend sets it aside for the barcode path instead of taking it as a reply.
#pragma once

#include "Clock.h"
#include "Log.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace hhp {

constexpr uint8_t kMenuReportId = 0xFD;
constexpr char SYN = 0x16;
constexpr char ACK = 0x06;
constexpr char ENQ = 0x05;
constexpr char NAK = 0x15;

// SYN 't' CR and SYN 'u' CR, each written as a 5-byte report.
extern const uint8_t kTriggerOn[5];
extern const uint8_t kTriggerOff[5];

constexpr int kCheckSendTries = 3;
constexpr uint32_t kCheckSendFirstWaitMs = 5;
constexpr uint32_t kCheckSendReplyMs = 1200;
constexpr uint32_t kCheckSendPollMs = 5;

// 0xFD, the command's length + 4, SYN 'M' CR, the command text, '.'. A
// command text too long for the length byte is cut.
std::vector<uint8_t> HHPMenuReport(const std::string& commandText);

enum class ReplyKind {
    Configured,    // ACK with the terminator echoed
    TrlEnable,     // ACK to the maker's option command VQR_BO
    NotSupported,  // ENQ with the terminator echoed
    Reading,       // not a reply: a barcode reading
    Bad,           // a reply that answers nothing
};

// What a text taken while waiting for the reply to `name` + `terminator` is.
ReplyKind ClassifyReply(const std::string& text, const std::string& name, char terminator);

// Sends `name` + `terminator` as a menu command up to three times and waits
// up to 1200 ms after each for the reply: the reply without its last
// character; empty for ENQ or when no reply came. Readings that arrive
// meanwhile are appended to `readings`, oldest first.
//
// Link: WriteReport(const uint8_t*, uint32_t), GetNextText(std::string&) and
// IsOpen() (CHIDInterface; tests bring their own). A link that is no longer
// open ends the wait with an empty reply, once the texts that came are taken.
template <typename Link>
std::string CheckSend(Link& link, const std::string& name, char terminator, std::deque<std::string>& readings)
{
    const std::vector<uint8_t> report = HHPMenuReport(name + terminator);
    for (int attempt = 0; attempt < kCheckSendTries; ++attempt) {
        link.WriteReport(report.data(), static_cast<uint32_t>(report.size()));
        platform::SleepMs(kCheckSendFirstWaitMs);
        const uint64_t start = platform::NowMs();
        for (;;) {
            std::string text;
            while (link.GetNextText(text)) {
                switch (ClassifyReply(text, name, terminator)) {
                case ReplyKind::Configured:
                    LogPrint(3, "CheckSend Configured %s\n", text.c_str());
                    text.pop_back();
                    return text;
                case ReplyKind::TrlEnable:
                    LogPrint(3, "CheckSend TRL Enable Configured %s\n", text.c_str());
                    text.pop_back();
                    return text;
                case ReplyKind::NotSupported:
                    LogPrint(3, "CheckSend Not Supported %s\n", text.c_str());
                    return std::string();
                case ReplyKind::Reading:
                    readings.push_back(std::move(text));
                    break;
                case ReplyKind::Bad:
                    LogPrint(3, "Checksend bad response %s\n", text.c_str());
                    break;
                }
            }
            // A link that has gone will not answer: the engine left (for its
            // loader, or unplugged).
            if (!link.IsOpen())
                return std::string();
            if (platform::NowMs() - start >= kCheckSendReplyMs)
                break;
            platform::SleepMs(kCheckSendPollMs);
        }
    }
    return std::string();
}

} // namespace hhp
