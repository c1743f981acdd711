// The manager of the vendor 0x0744 input device. Not served by this build yet:
// the interface is closed again and stays free for the next discovery.
#include "HidManagers.h"

void DoHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    managers::NotServed(std::move(record), "DoHidManager");
}
