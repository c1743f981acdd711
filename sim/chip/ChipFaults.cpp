/*
 * Maps a fault name to its ChipFaults switch: the table pairs each name with a pointer to its bool
 * member, and SetFault sets that member. Repeated calls add up, since no switch is ever cleared,
 * and an unknown name leaves the faults untouched.
 */
#include "ChipFaults.h"

namespace chipsim {

bool SetFault(ChipFaults& faults, const std::string& name)
{
    struct Switch {
        const char* name;
        bool ChipFaults::*flag;
    };
    static const Switch kSwitches[] = {
        {"wrong-key", &ChipFaults::wrongKey},         {"bad-auth-mac", &ChipFaults::badAuthMac},
        {"bad-mac", &ChipFaults::badMac},             {"short-read", &ChipFaults::shortRead},
        {"card-removed", &ChipFaults::cardRemoved},   {"large-file", &ChipFaults::largeFile},
        {"protected-file", &ChipFaults::protectedFile}, {"short-answer", &ChipFaults::shortAnswer},
        {"slow-block", &ChipFaults::slowBlock},       {"stall", &ChipFaults::stall},
        {"open-files", &ChipFaults::openFiles},
    };
    for (const Switch& s : kSwitches) {
        if (name == s.name) {
            faults.*(s.flag) = true;
            return true;
        }
    }
    return false;
}

} // namespace chipsim
