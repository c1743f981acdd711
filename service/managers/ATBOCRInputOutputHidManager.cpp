// The manager of the keyboard-type, QCR and single-interface ATB/OCR readers. Not served by this build yet:
// the interface is closed again and stays free for the next discovery.
#include "HidManagers.h"

void ATBOCRInputOutputHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    managers::NotServed(std::move(record), "ATBOCRInputOutputHidManager");
}
