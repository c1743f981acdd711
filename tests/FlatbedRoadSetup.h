// What the flatbed road's test and its benchmark share, without a test
// framework: the bytes of a serial reader's messages, the service's settings
// and a program directory holding copies of the service and the bridge.
#pragma once

#include "CLogFile.h"
#include "registry/Registry.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace flatbedroad {

inline const std::string STX = "\x02", ETX = "\x03", CR = "\r", ESC = "\x1b", FS = "\x1c", GS = "\x1d", RS = "\x1e",
                  US = "\x1f";

// The specimen whose chip chipsim plays: the keys of its OCR'd zone open it.
inline const std::string kChipLine1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
inline const std::string kChipLine2 = "L898902C<3UTO6908061F9406236ZE184226B<<<<<14";
// A serial reader's passport message for it, from the OCR'd zone or the chip alike.
inline const std::string kChipPassport = FS + STX + kChipLine1 + CR + kChipLine2 + CR + ETX + GS;

inline const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";
inline const char* const kEngineKey = "SOFTWARE\\Tarsel\\Docuvane";
inline const std::string kFlatbedKey = std::string(kParameters) + "\\Settings\\Flatbed";
// The service's log lines for the chip's data group 1 and for an OCR'd zone
// from the bridge.
inline const std::string kDataGroupLine = "DocuvaneInterfaceManager::Rx - FBBOMT_RFIDDG1RECEIVED\n";
inline const std::string kZoneLine = "DocuvaneInterfaceManager::Rx - MRZDATARECEIVED";
// The engine's log line for a document taken away.
inline const char* const kRemovedLine = "RD::VR::Document Removed";

inline bool WriteDword(const std::string& key, const char* name, uint32_t value)
{
    namespace reg = platform::reg;
    reg::Key k;
    return reg::Key::Create(reg::Hive::LocalMachine, key, reg::kKeyAllAccess, k) == reg::kSuccess &&
           k.SetDword(name, value) == reg::kSuccess;
}

// The service's settings with `Flatbed Enabled` and its log on.
inline bool WriteFlatbedServiceSettings()
{
    const char* const serviceSettingsKey = CLogFile::kServiceSettingsKey;
    const std::string settings = std::string(kParameters) + "\\Settings";
    return WriteDword(settings, "ATBOCR", 1) && WriteDword(settings, "Flatbed Enabled", 1) &&
           WriteDword(serviceSettingsKey, "Log Enabled", 1) && WriteDword(serviceSettingsKey, "Log Level", 1);
}

// A program directory holding a copy of the service (copies, so that the
// image paths are the caller's own).
inline bool MakeProgramDirectory(const std::string& binDir, const std::string& prog)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(prog, ec);
    if (ec || !fs::copy_file(binDir + "/Trevalo", prog + "/Trevalo", ec))
        return false;
    fs::create_symlink(binDir + "/libplatform.so", prog + "/libplatform.so", ec);
    return !ec;
}

// Puts a copy of the bridge beside the engine and barcode libraries of
// `binDir` into the program directory.
inline bool AddEngine(const std::string& binDir, const std::string& prog)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::copy_file(binDir + "/DocuvaneInterface", prog + "/DocuvaneInterface", ec))
        return false;
    for (const char* library : {"libDocuvane.so", "libbarcode.so"}) {
        fs::create_symlink(binDir + "/" + library, prog + "/" + library, ec);
        if (ec)
            return false;
    }
    return true;
}

} // namespace flatbedroad
