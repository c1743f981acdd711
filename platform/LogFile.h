// Opening a log file that a privileged program writes in a directory others
// may be able to write to: the file name is never followed through a symbolic
// link, only a regular file with a single name is written, and the file is
// emptied only once it is known to be such a file.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Opens `path` for writing (close-on-exec), creating it with `mode` when it is
// missing. `append` opens it for appending; `truncate` empties it. The file
// descriptor, or -1 with errno set: ELOOP for a symbolic link, EINVAL for
// anything but a regular file (a FIFO, a device, a directory) or a file with
// more than one name, or the error of the open itself.
int OpenLogFileForWriting(const std::string& path, bool append, bool truncate, mode_t mode);

} // namespace platform
