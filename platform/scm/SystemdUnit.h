// Running under systemd. Where systemd runs, installing a service also writes
// a unit for it (Type=notify, restarted 250 ms after a failure) and enables it
// when the service starts automatically; deleting the service removes the
// unit. A program started by systemd (NOTIFY_SOCKET set) reports its state
// with notify messages (READY=1, STOPPING=1, STATUS=...).
#pragma once

#include "ServiceControl.h"

#include <string>
#include <vector>

namespace platform::scm {

// Where units go: $TARSEL_SYSTEMD_UNIT_DIR when set; else /etc/systemd/system
// when systemd runs (/run/systemd/system exists), we are root and the machine
// root is the default one; else empty, and no unit is written.
std::string SystemdUnitDirectory();

// "<name in lower case>.service".
std::string SystemdUnitName(const std::string& serviceName);

// The unit's text for a service program (its ImagePath) in a machine root.
// The service keeps root (it needs hidraw, the ttys and the machine root) but
// is confined: no new privileges; the file system read-only but for the
// machine root and `writablePaths` (the log directory); no home directories,
// a private /tmp; kernel tunables, modules and control groups protected;
// Unix and netlink sockets only; no namespaces, no personality change, no
// memory both writable and executable, native system calls only; devices
// closed but for hidraw, ttys, pseudo-terminals and video devices.
std::string SystemdUnitText(const std::string& displayName, const std::string& imagePath,
                            const std::string& root, const std::vector<std::string>& writablePaths = {});

// The directory the service's log goes to when its settings name one (the
// value "Log Directory" of its Parameters\Settings key, a prefix of the
// file name); empty when they name none.
std::string ServiceLogDirectory(const std::string& serviceName);

// Writes the unit into `directory` (mode 0644) and, when `enable` is set,
// links it into multi-user.target.wants. In the system's own unit directory
// systemd is told to reload. True when the unit (and link) exist afterwards.
bool InstallSystemdUnit(const std::string& directory, const std::string& serviceName,
                        const std::string& displayName, const std::string& imagePath, bool enable);

// Removes the unit and its link; true when neither is left.
bool RemoveSystemdUnit(const std::string& directory, const std::string& serviceName);

// The notify message for a status report: READY=1 when running, STOPPING=1
// when stopping, and a STATUS= line in every case.
std::string SystemdNotifyText(const ServiceStatus& status);

// Sends one notify message to $NOTIFY_SOCKET (a path, or '@' for the abstract
// namespace). False when it is not set or the message could not be sent.
bool SystemdNotify(const std::string& message);

} // namespace platform::scm
