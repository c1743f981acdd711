// The maker's engine pid_013b with its boot loader behind it: "TRLGTL1" sends
// the engine into its loader (pid_813b, answering 0xE5 with the loader
// version); when the loader is told to run the application it comes back as
// the engine running what it was last loaded with. The firmware version the
// engine then reports is the first line of the loaded file (up to CR, LF or a
// zero byte, printable characters only, at most 32 of them); a file without
// such a line leaves the version as it was.
#pragma once

#include "DeviceModel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hidsim {

struct UpgradableEngine {
    std::string firmware;       // the version the engine reports now
    std::string serial;         // its serial number
    uint16_t revision = 0x0100;
    std::string loaderVersion;  // the loader's answer to 0xE5 (empty: none)
    uint32_t readyIntervalMs = 1000;  // how often the idle loader says 'C'
};

// The firmware version a loaded file carries, or `current`.
std::string LoadedFirmwareVersion(const Bytes& file, const std::string& current);

std::unique_ptr<DeviceModel> MakeUpgradableEngine(const UpgradableEngine& engine);

} // namespace hidsim
