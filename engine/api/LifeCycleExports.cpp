// Life cycle: initialise, start and stop reading, terminate, the status
// record, the host window and the usage flag.
#include "ApiState.h"
#include "CRapidCapture.h"

#include "EngineLog.h"

using docuvane::Engine;
using docuvane::Mark;
using docuvane::Refused;

BOOL rdInitialiseReader(int irImages, int colourImages, int uvImages, int rfid, int autoStop)
{
    LogMessage(1, "rdInitialiseReader(%u,%u,%u,%u,%u) Called", static_cast<unsigned>(irImages),
               static_cast<unsigned>(colourImages), static_cast<unsigned>(uvImages), static_cast<unsigned>(rfid),
               static_cast<unsigned>(autoStop));
    CReaderEngine* const engine = Engine();
    if (engine == nullptr) {
        LogMessage(1, "rdInitialiseReader failed 1");
        return 0;
    }
    // The wishes are kept also in update mode: leaving it initialises the
    // engine again with the latest ones.
    engine->status.Set(StatusWords::IrImages, irImages);
    engine->status.Set(StatusWords::ColourImages, colourImages);
    engine->status.Set(StatusWords::UvImages, uvImages);
    engine->status.Set(StatusWords::Rfid, rfid);
    engine->status.Set(StatusWords::AutoStop, autoStop);
    if (Refused({Mark::U}))
        return 0;
    if (docuvane::InitialisedFlag() != 0) {
        // The rapid-capture object, when there is one, reloads its lights
        // from the new wishes.
        if (const std::shared_ptr<CRapidCapture> rapid = engine->Rapid())
            rapid->LoadIlluminationSet(irImages != 0, colourImages != 0, uvImages != 0);
        return 1;
    }
    if (engine->Initialise() != 1) {
        LogMessage(1, "rdInitialiseReader failed 2");
        return 0;
    }
    LogMessage(1, "rdInitialiseReader Completes Successfully");
    docuvane::InitialisedFlag() = 1;
    return 1;
}

BOOL rdStartRead(void)
{
    if (Refused({Mark::U}))
        return 0;
    LogMessage(1, "rdStartRead Called");
    if (Refused({Mark::E, Mark::I}))
        return 0;
    CReaderEngine* const engine = Engine();
    engine->ResetDocumentState(-1);
    return engine->StartRead();
}

BOOL rdStopRead(void)
{
    if (Refused({Mark::U}))
        return 0;
    LogMessage(1, "rdStopRead Called");
    if (Refused({Mark::E, Mark::I}))
        return 0;
    return Engine()->StopRead();
}

BOOL rdTerminate(void)
{
    LogMessage(1, "rdTerminate Called");
    if (Refused({Mark::E, Mark::I}))
        return 0;
    const int stopped = Engine()->Terminate();
    if (stopped == 1)
        docuvane::InitialisedFlag() = 0;
    return stopped;
}

BOOL rdQueryReaderState(__DOCUVANESTATUS* out)
{
    if (Refused({Mark::E}) || out == nullptr)
        return 0;
    *out = Engine()->status.Snapshot();
    return 1;
}

BOOL rdSethWnd(HWND host)
{
    if (Refused({Mark::E, Mark::I}))
        return 0;
    Engine()->hostWindow = host;
    return 1;
}

int rdCheckDocuvaneUsage(void)
{
    LogMessage(1, "Check DocuvaneUsage");
    return docuvane::UsageFlag();
}
