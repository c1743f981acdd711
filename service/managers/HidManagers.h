// The manager thread procedures and the one table through which discovery
// starts them. Each procedure owns the start record it is given.
#pragma once

#include "DiscoveryRules.h"
#include "ManagerStartRecord.h"

void ATBOCRHidManager(std::unique_ptr<ManagerStartRecord> record);
void ATBOCROutputHidManager(std::unique_ptr<ManagerStartRecord> record);
void ATBOCRInputOutputHidManager(std::unique_ptr<ManagerStartRecord> record);
void DoHidManager(std::unique_ptr<ManagerStartRecord> record);
void GLR726HidManager(std::unique_ptr<ManagerStartRecord> record);
void XModemHIDManager(std::unique_ptr<ManagerStartRecord> record);
void HHPHidManager(std::unique_ptr<ManagerStartRecord> record);

// The procedure that serves a kind.
ManagerProc ManagerProcFor(ManagerKind kind);

namespace managers {
// The body of a manager kind this build does not serve yet: it closes the
// interface it was handed and ends, so the interface is free for the next
// discovery.
void NotServed(std::unique_ptr<ManagerStartRecord> record, const char* name);
} // namespace managers
