// The manager of the light-swipe engine. Not served by this build yet:
// the interface is closed again and stays free for the next discovery.
#include "HidManagers.h"

void GLR726HidManager(std::unique_ptr<ManagerStartRecord> record)
{
    managers::NotServed(std::move(record), "GLR726HidManager");
}
