// The manager of the boot loader (firmware loads). Not served by this build yet:
// the interface is closed again and stays free for the next discovery.
#include "HidManagers.h"

void XModemHIDManager(std::unique_ptr<ManagerStartRecord> record)
{
    managers::NotServed(std::move(record), "XModemHIDManager");
}
