// Fault switches of the simulated chip. The file faults act on DG2's block
// reads from offset 224 on, so the file's head and first block arrive first.
#pragma once

#include <cstdint>
#include <string>

namespace chipsim {

struct ChipFaults {
    bool wrongKey = false;       // the chip's MRZ differs: EXTERNAL AUTHENTICATE gets 6300
    bool badAuthMac = false;     // the MAC of the EXTERNAL AUTHENTICATE answer is wrong
    bool badMac = false;         // a DG2 block answer carries a wrong MAC
    bool shortRead = false;      // a DG2 block answer gives half the bytes with 6282
    bool cardRemoved = false;    // the card leaves the field in the middle of DG2
    bool largeFile = false;      // DG2 is over 32 KiB
    bool protectedFile = false;  // EF.COM lists DG3, whose reads get 6982
    bool shortAnswer = false;    // a DG2 block answer is 9000 alone
    bool slowBlock = false;      // DG2 block answers come kSlowBlockMs late
    bool stall = false;          // a DG2 block is never answered
    // The files answer plain SELECT and READ BINARY too, as on a chip without
    // access control (a plain command still ends secure messaging).
    bool openFiles = false;
};

constexpr uint32_t kSlowBlockMs = 1500;
// The answer delay of a stalled answer: it never comes.
constexpr uint32_t kNeverAnswered = UINT32_MAX;

// Sets the switch of that name ("wrong-key", "bad-auth-mac", "bad-mac",
// "short-read", "card-removed", "large-file", "protected-file",
// "short-answer", "slow-block", "stall", "open-files"); false for an unknown
// name.
bool SetFault(ChipFaults& faults, const std::string& name);

} // namespace chipsim
