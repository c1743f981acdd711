// An outside vendor's imager (vid 0x0c2e pid 0x0b07, or vid 0x0536 pid
// 0x0207): it answers every menu command with ACK, a command it does not
// support with ENQ, and a command it is told to ignore not at all. "REV_WA?"
// reports its firmware version ("WA: " and the version). Readings come from
// the script as texts with their AIM identifier.
#pragma once

#include "ImagerTextModel.h"

#include <set>
#include <string>

namespace hidsim {

class HhpImagerModel : public ImagerTextModel {
public:
    static bool IsKnownProduct(uint16_t vendorId, uint16_t productId);

    HhpImagerModel(uint16_t vendorId, uint16_t productId, uint16_t revision, const std::string& firmware);

    // Command names (without terminator) answered with ENQ, and never answered.
    void SetUnsupported(const std::set<std::string>& names) { m_unsupported = names; }
    void SetSilent(const std::set<std::string>& names) { m_silent = names; }

protected:
    Answer OnCommand(const std::string& name, char terminator) override;

private:
    std::string m_firmware;
    std::set<std::string> m_unsupported;
    std::set<std::string> m_silent;
};

} // namespace hidsim
