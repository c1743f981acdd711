// What the configuration program reads and writes beyond the service's own
// settings (common/ServiceSettings.h): the keys it works in and the values
// only the program and the setup use.
#pragma once

#include "FlatbedSettings.h"

#include <cstdint>

namespace SetupSettings {

// The service's key and the engine's key (the program is a 64-bit writer of the
// 32-bit engine's key).
inline constexpr const char* kParametersKey = "System\\CurrentControlSet\\Services\\Trevalo\\Parameters";
inline constexpr const char* kEngineKey = FlatbedSettings::kEngineKeyWow64;

// Sections of the service's key.
inline constexpr const char* kSettings = "Settings";
inline constexpr const char* kHost = "Host";
inline constexpr const char* kBgr = "BGR";
inline constexpr const char* kFlatbed = FlatbedSettings::kSection;

// Values of Settings.
inline constexpr const char* kFullOptions = "FullOptions";
inline constexpr const char* kSetupRebootRequired = "SetupRebootRequired";
inline constexpr const char* kInstallVersion = "InstallVersion";
inline constexpr const char* kBetaText = "BetaText";
inline constexpr const char* kKeyboardOutputMethod = "KeyboardOutputMethod";

// The key path the BGR page works in, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kBgrKeyPath = "System\\CurrentControlSet\\Services\\Trevalo\\Parameters\\BGR";

// Values of BGR: the port of reader n is "BGR<n>Port".
inline constexpr const char* kBgrPortFormat = "BGR%uPort";
// The virtual ports that serve readers: 0 the host port, 1 to 4 the BGRs.
inline constexpr uint32_t kMaxBgrPorts = 4;

// The five log values, written into Settings, BGR and Settings\Flatbed.
inline constexpr const char* kLogEnabled = "Log Enabled";
inline constexpr const char* kLogLevel = "Log Level";
inline constexpr const char* kLogMaxSize = "Log Max Size";
inline constexpr const char* kLogMaxGenerations = "Log Max Generations";
inline constexpr const char* kLogDirectory = "Log Directory";
inline constexpr uint32_t kDefaultLogMaxSize = 15000000;
inline constexpr uint32_t kDefaultLogMaxGenerations = 20;

// The boot-time rename list: pairs of (source, target), an empty target
// deleting the source.
inline constexpr const char* kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
inline constexpr const char* kPendingFileRenameOperations = "PendingFileRenameOperations";
inline constexpr const char* kRebootMarkerName = "qelsetuptestreboot.delme";

} // namespace SetupSettings
