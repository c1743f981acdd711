// The manager of the imagers. Not served by this build yet:
// the interface is closed again and stays free for the next discovery.
#include "HidManagers.h"

void HHPHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    managers::NotServed(std::move(record), "HHPHidManager");
}
