/*
 * Maps each manager kind discovery can start to its thread procedure through a fixed table
 * searched in order. It also holds the body used for kinds this build does not serve.
 */
#include "HidManagers.h"

#include "Log.h"

namespace {

struct ManagerTableEntry {
    ManagerKind kind;
    ManagerProc proc;
};

const ManagerTableEntry kManagerTable[] = {
    {ManagerKind::ATBOCRInput, ATBOCRHidManager},
    {ManagerKind::ATBOCROutput, ATBOCROutputHidManager},
    {ManagerKind::ATBOCRInputOutput, ATBOCRInputOutputHidManager},
    {ManagerKind::DoHid, DoHidManager},
    {ManagerKind::GLR726, GLR726HidManager},
    {ManagerKind::XModem, XModemHIDManager},
    {ManagerKind::HHP, HHPHidManager},
};

} // namespace

ManagerProc ManagerProcFor(ManagerKind kind)
{
    for (const ManagerTableEntry& e : kManagerTable)
        if (e.kind == kind)
            return e.proc;
    // A kind with no entry yields nullptr.
    return nullptr;
}

void managers::NotServed(std::unique_ptr<ManagerStartRecord> record, const char* name)
{
    // A null record logs nothing; a non-null one is destroyed when the parameter goes out of scope
    // at the end of the function.
    if (record)
        LogPrint(1, "%s - Not served by this build, closing %s\n", name, record->devicePath.c_str());
    // The record's handle closes with it.
}
