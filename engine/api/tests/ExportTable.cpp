/*
 * Binds the engine library's exports by name and holds the one table of calls that the tests and
 * the probe run against it. SetLibrary stores the dlopen handle in file-scope state, and Symbol
 * resolves a name with dlsym on every RD use. Symbol aborts when the handle is unset or the name
 * is absent, so SetLibrary has to come before any row is called. ExportRows builds its table once,
 * on first use. Each row's lambda calls a single export with fixed arguments, and its expected
 * results are indexed by State.
 */
#include "ExportTable.h"

#include <cstdlib>
#include <dlfcn.h>

namespace apitest {

namespace {

// Null until SetLibrary; while it is null, every Symbol call aborts.
void* g_library = nullptr;
// Read when the rdSethWnd row runs, not when the table is built, so SetTableWindow may come after
// ExportRows.
HWND g_window = 0;

// A do-nothing image callback, so that the image registration row passes a real function while the
// other registration rows pass null.
void ImageSink(void*, int, HBITMAP) {}

// Runs a text export against a 128-byte scratch buffer whose size it passes in, and returns only
// the export's result; the text itself is dropped.
int TextQuery(BOOL (*query)(char*, unsigned*))
{
    char text[128];
    unsigned length = sizeof text;
    return query(text, &length);
}

} // namespace

void SetLibrary(void* library) { g_library = library; }

void* Symbol(const char* name)
{
    // Nothing is cached: each RD expansion calls Symbol again and looks the name up anew in the
    // loaded library.
    void* symbol = g_library != nullptr ? dlsym(g_library, name) : nullptr;
    if (symbol == nullptr)
        std::abort(); // every export the tests call is one of the library's
    return symbol;
}

void SetTableWindow(HWND window) { g_window = window; }

// The static table is built on the first call; later calls return the same rows in the same order,
// which is the order the runners call them in.
const std::vector<ExportRow>& ExportRows()
{
    // Results, in the order of State: second process, not initialised, no camera, camera not ready, ready.
    static const std::vector<ExportRow> rows = {
        {"rdCheckDocuvaneUsage", [] { return RD(rdCheckDocuvaneUsage)(); }, {1, 0, 0, 0, 0}, "Check DocuvaneUsage"},
        {"rdInitialiseReader", [] { return RD(rdInitialiseReader)(0, 1, 0, 0, 0); }, {0, kNotRun, 1, 1, 1},
         "rdInitialiseReader(0,1,0,0,0) Called"},
        {"rdSethWnd", [] { return RD(rdSethWnd)(g_window); }, {0, 0, 1, 1, 1}, nullptr},
        {"rdRegisterMrzCallback", [] { return RD(rdRegisterMrzCallback)(nullptr, nullptr); }, {0, 1, 1, 1, 1},
         "rdRegisterMrzCallback Called"},
        {"rdRegisterImageCallback", [] { return RD(rdRegisterImageCallback)(ImageSink, nullptr); }, {0, 1, 1, 1, 1},
         "rdRegisterImageCallback Called"},
        {"rdRegisterMultipleRFIDImageCallback", [] { return RD(rdRegisterMultipleRFIDImageCallback)(nullptr, nullptr); },
         {0, 1, 1, 1, 1}, "rdRegisterImage JpegCallback Called"},
        {"rdRegisterRFIDDataCallback", [] { return RD(rdRegisterRFIDDataCallback)(nullptr, nullptr); }, {0, 1, 1, 1, 1},
         "rdRegisterRFIDCallback Called"},
        {"rdQueryReaderState", [] {
             __DOCUVANESTATUS status {};
             return RD(rdQueryReaderState)(&status);
         }, {0, 1, 1, 1, 1}, nullptr},
        {"rdStartRead", [] { return RD(rdStartRead)(); }, {0, 0, 0, kNotRun, 1}, "rdStartRead Called"},
        {"rdGetHardwareType", [] { return RD(rdGetHardwareType)(); }, {-1, -1, -1, 0, 5}, nullptr},
        {"rdGetFirmwareVersion", [] { return TextQuery(RD(rdGetFirmwareVersion)); }, {0, 1, 1, 1, 1}, nullptr},
        {"rdGetSerialNumber", [] { return TextQuery(RD(rdGetSerialNumber)); }, {0, 0, 0, 1, 1}, nullptr},
        {"rdGetVideoVersion", [] { return TextQuery(RD(rdGetVideoVersion)); }, {1, 1, 1, 1, 1}, nullptr},
        {"rdRfidHardwareStatus", [] { return RD(rdRfidHardwareStatus)(); }, {-2, 0, 0, 0, 0}, "rdRfidHardwareStatus"},
        {"rdGetMRZValidation", [] { return RD(rdGetMRZValidation)(); }, {0, 0, 0, 0, 0}, nullptr},
        {"rdSetDataGroupsRequired", [] { return RD(rdSetDataGroupsRequired)(6); }, {0, 1, 1, 1, 1}, nullptr},
        {"rdBadDecodeImageType", [] { return RD(rdBadDecodeImageType)(1, 1, 1, 0); }, {0, 1, 1, 1, 1}, nullptr},
        {"rdRapidCapture", [] { return RD(rdRapidCapture)(1); }, {0, 0, 0, 0, 0}, nullptr},
        {"rdEnableTrevaloSounder", [] { return RD(rdEnableTrevaloSounder)(0); }, {0, 0, 0, 1, 1}, nullptr},
        {"rdSounderDirect", [] { return RD(rdSounderDirect)(1); }, {0, 0, 0, kNotRun, 1}, nullptr},
        {"rdSetGreenBeacon", [] { return RD(rdSetGreenBeacon)(1, 100); }, {0, 0, 0, 0, 1}, nullptr},
        {"rdSetRedBeacon", [] { return RD(rdSetRedBeacon)(0, 100); }, {0, 0, 0, 0, 1}, nullptr},
        {"rdResetCamera", [] { return RD(rdResetCamera)(); }, {0, 0, 0, kNotRun, 1}, "rdReset Scanner"},
        {"rdCheckOCRBAlignment", [] { return RD(rdCheckOCRBAlignment)(); }, {0, 0, 0, 0, 0}, nullptr},
        {"rdRapidImages", [] { return static_cast<int>(RD(rdRapidImages)()); }, {0, 0, 0, 0, 0}, nullptr},
        // The runner loads the barcode library beside the engine's as it
        // starts, with a camera or without.
        {"rdIsBarcodeEnabled", [] { return RD(rdIsBarcodeEnabled)(); }, {1, 1, 0, 0, 0}, nullptr},
        {"rdSetBarcodeDecodeStatus", [] { return static_cast<int>(RD(rdSetBarcodeDecodeStatus)(3, 1)); },
         {0, 0, 1, 1, 1}, nullptr},
        {"rdIsFirmwareDllLoaded", [] { return RD(rdIsFirmwareDllLoaded)(); }, {0, 0, 0, 0, 0}, nullptr},
        {"rdGetSystemStatus", [] { return RD(rdGetSystemStatus)(); }, {-1, -1, -1, -1, -1}, nullptr},
        {"rdStopRead", [] { return RD(rdStopRead)(); }, {0, 0, 0, kNotRun, 1}, "rdStopRead Called"},
        {"rdGetImage", [] { return RD(rdGetImage)(1, 0); }, {0, 0, 0, 0, 1}, nullptr},
    };
    return rows;
}

} // namespace apitest
