/*
 * Decides from a HID device path which manager kinds to start, and names each kind's manager.
 * MatchManagerRules runs its rules in a fixed order and appends one kind for each rule that
 * matches, so one path can collect several kinds. When ATBOCR is zero, all three reader lists are
 * skipped. A match in the engine list appends HHP and returns at once, which skips the imager
 * rule. The imager rule needs ManageHHPHID. It logs the path, then looks at the first "pid_" text
 * in the path. It accepts the path only when the fourth character after "pid_" is '7'.
 */
#include "DiscoveryRules.h"

#include "Log.h"

namespace {

// A plain std::string::find, so the match is case-sensitive and the text may stand anywhere in the
// path.
bool Has(const std::string& path, const char* text)
{
    return path.find(text) != std::string::npos;
}

const char* const kInputPaths[] = {"hid#vid_0db5&pid_0120&mi_00", "hid#vid_0db5&pid_0137&mi_00",
                                   "hid#vid_0db5&pid_0122&mi_02"};
const char* const kOutputPaths[] = {"hid#vid_0db5&pid_0120&mi_01", "hid#vid_0db5&pid_0137&mi_01",
                                    "hid#vid_0db5&pid_0122&mi_03"};
const char* const kInputOutputPaths[] = {"hid#vid_0db5&pid_0156&mi_02", "hid#vid_0db5&pid_013e",
                                         "hid#vid_0db5&pid_0127&mi_02", "hid#vid_0db5&pid_015b&mi_00"};
const char* const kEnginePaths[] = {"hid#vid_0db5&pid_012a", "hid#vid_0db5&pid_012b", "hid#vid_0db5&pid_013b",
                                    "hid#vid_0536&pid_0307"};

// Returns on the first listed text that is found. The array reference lets N be deduced, so a list
// can grow without keeping a count by hand.
template <size_t N>
bool HasAny(const std::string& path, const char* const (&texts)[N])
{
    for (const char* t : texts)
        if (Has(path, t))
            return true;
    return false;
}

} // namespace

std::vector<ManagerKind> MatchManagerRules(const std::string& path, const DiscoverySwitches& switches)
{
    std::vector<ManagerKind> kinds;
    // Each list is checked on its own, so a path that matches texts from two lists gets both
    // kinds, in this order.
    if (switches.atbocr != 0) {
        if (HasAny(path, kInputPaths))
            kinds.push_back(ManagerKind::ATBOCRInput);
        if (HasAny(path, kOutputPaths))
            kinds.push_back(ManagerKind::ATBOCROutput);
        if (HasAny(path, kInputOutputPaths))
            kinds.push_back(ManagerKind::ATBOCRInputOutput);
    }
    if (switches.manage0744 != 0 && Has(path, "hid#vid_0744&pid_001d&mi_02"))
        kinds.push_back(ManagerKind::DoHid);
    if (Has(path, "hid#vid_0db5&pid_0130"))
        kinds.push_back(ManagerKind::GLR726);
    if (Has(path, "hid#vid_0db5&pid_813b"))
        kinds.push_back(ManagerKind::XModem);
    // The GLR726 and XModem kinds found above stay in the result. Returning here gives engines HHP
    // whatever ManageHHPHID says. It also stops "hid#vid_0536&pid_0307", whose pid ends in 7, from
    // getting HHP a second time from the imager rule.
    if (HasAny(path, kEnginePaths)) {
        // The maker's engines: the interface is done.
        kinds.push_back(ManagerKind::HHP);
        return kinds;
    }
    if (switches.manageHHPHID != 0 && (Has(path, "hid#vid_0536&") || Has(path, "hid#vid_0c2e&"))) {
        // The logged position is only ever that of the "0c2e" text, so a 0536 path logs -1.
        const size_t at = path.find("hid#vid_0c2e&");
        LogPrint(1, "DeviceArrival::HHP Device - Device Path:- %s - Find: %d\n", path.c_str(),
                 at == std::string::npos ? -1 : static_cast<int>(at));
        // The size check keeps pid + 7 inside the string. Example: in "pid_0b07", index 7 holds
        // '7', so the path is accepted; "pid_0b06" is not.
        const size_t pid = path.find("pid_");
        // Imagers whose product id ends in 7.
        if (pid != std::string::npos && path.size() - pid >= 8 && path[pid + 7] == '7')
            kinds.push_back(ManagerKind::HHP);
    }
    return kinds;
}

// Every enum value has its own name; the empty string is returned only for a value outside the
// enum.
const char* ManagerKindName(ManagerKind kind)
{
    switch (kind) {
    case ManagerKind::ATBOCRInput: return "ATBOCRHidManager";
    case ManagerKind::ATBOCROutput: return "ATBOCROutputHidManager";
    case ManagerKind::ATBOCRInputOutput: return "ATBOCRInputOutputHidManager";
    case ManagerKind::DoHid: return "DoHidManager";
    case ManagerKind::GLR726: return "GLR726HidManager";
    case ManagerKind::XModem: return "XModemHIDManager";
    case ManagerKind::HHP: return "HHPHidManager";
    }
    return "";
}
