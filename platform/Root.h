// The machine root: every machine-wide file of the system lives below one
// directory, TARSEL_ROOT (default /var/lib/tarsel). Tests and the demo point it
// at a fresh temporary directory so they never touch the machine's own.
#pragma once

#include <string>

namespace platform {

// The root directory: the override set by SetRootDirectory, else $TARSEL_ROOT,
// else /var/lib/tarsel.
std::string RootDirectory();

// Replaces the root for this process (tests); an empty text returns to the
// environment. Open registry connections follow the change.
void SetRootDirectory(const std::string& dir);

std::string RegistryPath();   // <root>/registry.db
std::string RunDirectory();   // <root>/run      sockets and locks, mode 0700
std::string PipeDirectory();  // <root>/run/pipe named pipes, mode 0700
std::string PortsDirectory(); // <root>/ports    serial port names
std::string LogDirectory();   // <root>/log/     default log directory (ends with '/')
std::string EventLogPath();   // <root>/eventlog.log

// Creates the root and its directories with their modes when missing; true when
// they all exist afterwards.
bool EnsureRootLayout();

// Creates one directory (and its parents) with the given mode; an existing
// directory has its mode set when it is ours. True when it exists afterwards.
bool MakeDirectory(const std::string& dir, unsigned mode);

// The directory of the running executable, without a trailing '/': programs
// start each other, and load libraries and modules, only from here.
std::string ProgramDirectory();

// Replaces the program directory for this process (tests that put stub
// programs and modules in a directory of their own); an empty text returns to
// the executable's directory.
void SetProgramDirectory(const std::string& dir);

// ProgramDirectory() + "/" + name.
std::string ProgramPath(const std::string& name);

} // namespace platform
