// COM port names. "COMn" in any letter case, with or without the device
// namespace prefix "\\.\", names the link PortsDirectory()/COMn, which points
// at a tty: a UART, a USB serial adapter or one end of a virtual port pair.
#pragma once

#include <string>
#include <string_view>

namespace platform::serial {

// "com6", "COM6" and "\\.\Com6" give "COM6". The number has one to four
// digits and no leading zero. False for anything else, so a name never
// reaches outside the ports directory.
bool CanonicalComName(std::string_view name, std::string& canonical);

// PortsDirectory() + "/" + the canonical name. False for a name that
// CanonicalComName refuses.
bool ComPortPath(std::string_view name, std::string& path);

} // namespace platform::serial
