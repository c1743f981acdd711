// The service's settings: every value it reads from its Parameters key, with
// the section it lives in and its default. The service never writes them; the
// configuration program and the setup do, so both programs take the names
// from here.
#pragma once

#include <cstdint>
#include <string>

struct DwordSetting {
    const char* section;
    const char* name;
    uint32_t defaultValue;
};

struct StringSetting {
    const char* section;
    const char* name;
    const char* defaultValue;
};

namespace Settings {

// The host COM port of the ATB/OCR output.
inline constexpr StringSetting HostPortName {"Host", "PortName", "COM6"};
inline constexpr StringSetting HostBaudRate {"Host", "BaudRate", "9600"};
inline constexpr DwordSetting HostDataBits {"Host", "DataBits", 8};   // low byte used
inline constexpr DwordSetting HostParity {"Host", "Parity", 78};      // low byte used, as a character ('N')

// Switches of the service.
inline constexpr DwordSetting AppendingLog {"Settings", "Appending Log", 1};
inline constexpr DwordSetting ATBOCRAtStart {"Settings", "ATBOCR", 0}; // opening host link 1 at start
inline constexpr DwordSetting ATBOCR {"Settings", "ATBOCR", 1};        // main loop and discovery
inline constexpr DwordSetting PassThru {"Settings", "PassThru", 0};
inline constexpr DwordSetting FlatbedEnabled {"Settings", "Flatbed Enabled", 0};
inline constexpr DwordSetting CheckNewDevicesIntervalTenthsSec {"Settings", "CheckNewDevicesIntervalTenthsSec", 0};
inline constexpr DwordSetting Manage0744 {"Settings", "Manage0744", 0};
inline constexpr DwordSetting ManageHHPHID {"Settings", "ManageHHPHID", 1};
// 0 Arinc, 1 Sita, 2 unformatted, 3 RTE, 4 CUPPS, 5 CR suffix.
inline constexpr DwordSetting Format {"Settings", "Format", 1};
inline constexpr DwordSetting UseDLE {"Settings", "UseDLE", 0};
inline constexpr DwordSetting AuxPort {"Settings", "AuxPort", 0};
inline constexpr DwordSetting Aurelan {"Settings", "Aurelan", 0};

// Firmware upgrade of the imagers and their loader.
inline constexpr DwordSetting QLUpgrade {"Settings", "TRLFWV QL Upgrade", 0};
inline constexpr StringSetting QLVersion {"Settings", "TRLFWV QL Version", ""};
inline constexpr StringSetting QLPath {"Settings", "TRLFWV QL Path", ""};
inline constexpr StringSetting QLLoaderVersion {"Settings", "TRLFWV QL Loader Version", ""};
inline constexpr StringSetting QLLoaderPath {"Settings", "TRLFWV QL Loader Path", ""};

// Outside modules: the boarding-gate readers and the AEA printers.
inline constexpr DwordSetting BGRCount {"BGR", "BGRCount", 0};
inline constexpr DwordSetting DocketryCount {"DOCKETRY", "Count", 0};

// Values of the per-kind sections ("Settings\%u", kinds 0 to 9).
inline constexpr const char* OutputTypeName = "OutputType"; // 0 host link 1, 1 keyboard pipe, 2 nowhere
inline constexpr const char* ParsingName = "Parsing";
inline constexpr const char* ParseStringName = "ParseString";
inline constexpr const char* ClassNameName = "ClassName";
inline constexpr const char* WindowNameName = "WindowName";
inline constexpr uint32_t KindCount = 10;

// The section of data kind n: "Settings\n" (the service's own, defined in
// its frame).
std::string KindSection(uint32_t kind);

} // namespace Settings
