// The flatbed's settings that the configuration program writes and the bridge
// reads once at its start: the values of the service key's Settings\Flatbed
// section and of the engine's key. The bridge owns their defaults and meaning.
#pragma once

namespace FlatbedSettings {

// Below HKEY_LOCAL_MACHINE. The engine's key as the 32-bit engine and bridge
// name it; a 64-bit writer names it below Wow6432Node, and the registry takes
// both spellings as one key.
inline constexpr const char* kEngineKey = "SOFTWARE\\Tarsel\\Docuvane";
inline constexpr const char* kEngineKeyWow64 = "SOFTWARE\\Wow6432Node\\Tarsel\\Docuvane";
// The section of the service's Parameters key, and the whole key.
inline constexpr const char* kSection = "Settings\\Flatbed";
inline constexpr const char* kKey = "System\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings\\Flatbed";

// Values of Settings\Flatbed (DWORDs).
inline constexpr const char* kSounder = "Sounder";
inline constexpr const char* kDG1OCR = "DG1OCR";
inline constexpr const char* kDG1 = "DG1";
inline constexpr const char* kOCR = "OCR";
inline constexpr const char* kCropAndRotate = "CropAndRotate";
inline constexpr const char* kMRZValidation = "MRZValidation";
inline constexpr const char* kAllowTestData = "AllowTestData";
inline constexpr const char* kBarcodeLightFirst = "BarcodeLightFirst";
inline constexpr const char* kBarcodeDecodeOrder = "BarcodeDecodeOrder";
inline constexpr const char* kSetAirportMode = "SetAirportMode";

// Value of the engine's key (DWORD): the bridge preloads the barcode library
// and switches barcode reading on when it is set.
inline constexpr const char* kBarcodeEnabled = "BarcodeEnabled";

} // namespace FlatbedSettings
