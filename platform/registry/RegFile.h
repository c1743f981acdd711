// REG files: the text form of a registry key with everything below it.
//
// Export writes version 5: UTF-16LE with a byte-order mark, CRLF line ends,
// the header "Windows Registry Editor Version 5.00", a blank line before each
// "[HKEY_...\...]", "@" for a key's default value, strings with \\ and \"
// escaped, "dword:%08x", "hex:" for binary data, "hex(2):" and "hex(7):" as
// UTF-16LE bytes and "hex(n):" for the other types; long hex data goes on over
// lines ending with ",\" and starting with two blanks.
//
// Import reads version 5 (UTF-16LE with its mark) and REGEDIT4 (8-bit text,
// taken as Windows-1252): "[-KEY]" deletes a key with its subkeys, "name"=-
// deletes a value, ';' starts a comment line, a line ending with '\' goes on
// in the next one. The whole file is read before anything is written: a file
// that cannot be read changes nothing. Strings are UTF-8 in the store.
#pragma once

#include "registry/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::reg {

struct ExportOptions {
    // Values of the exported key itself written under another name (the
    // live key keeps its own): {stored name, name in the file}.
    std::vector<std::pair<std::string, std::string>> renames;
};

// The key `path` of `hive` and its subkeys as a version-5 file image.
Status ExportRegFile(Hive hive, std::string_view path, std::vector<uint8_t>& file,
                     const ExportOptions& options = {});

struct ImportOptions {
    // A full key name ("HKEY_LOCAL_MACHINE\A\B"): only this key and the keys
    // below it are touched; empty takes every key.
    std::string filter;
    // Values of the filter key itself that are never written.
    std::vector<std::string> skipValues;
};

struct ImportReport {
    std::vector<std::string> skippedKeys;   // keys outside the filter, as the file names them
    std::vector<std::string> skippedValues; // values named in skipValues
    std::string error;                      // why a file was refused ("line N: ...")
};

// kSuccess when the file was read and written; kInvalidParameter when the file
// is not a REG file (report.error says why, the registry is unchanged);
// otherwise the store's status.
Status ImportRegFile(const std::vector<uint8_t>& file, ImportReport& report,
                     const ImportOptions& options = {});

} // namespace platform::reg
