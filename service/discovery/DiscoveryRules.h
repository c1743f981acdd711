// Which manager threads serve a HID interface, decided by texts in its device
// path (case-sensitive, as the system gave the path). The rules run in order,
// and every rule that matches starts its manager, except that the maker's
// engines end the walk of the rules. The boarding-gate-reader rule comes
// first and is the caller's (it needs the outside module).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ManagerKind {
    ATBOCRInput,        // ATBOCRHidManager
    ATBOCROutput,       // ATBOCROutputHidManager
    ATBOCRInputOutput,  // ATBOCRInputOutputHidManager
    DoHid,              // DoHidManager
    GLR726,             // GLR726HidManager
    XModem,             // XModemHIDManager
    HHP,                // HHPHidManager
};

// The switches of the Settings section the rules read.
struct DiscoverySwitches {
    uint32_t atbocr = 1;        // ATBOCR
    uint32_t manage0744 = 0;    // Manage0744
    uint32_t manageHHPHID = 1;  // ManageHHPHID
};

// The managers the rules start for the path, in rule order (the HHP imager
// rule logs its line).
std::vector<ManagerKind> MatchManagerRules(const std::string& devicePath, const DiscoverySwitches& switches);

const char* ManagerKindName(ManagerKind kind);
