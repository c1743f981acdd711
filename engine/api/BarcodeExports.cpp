// The barcode exports. Barcodes are decoded through the barcode library when
// the engine has loaded it; without it the engine reports the library as not
// loaded, sets no symbology, and the state-table choice and decode order have
// nothing to act on (the caller gets its value back either way).
#include "ApiState.h"

BYTE rdEnableBarcode(BYTE on) { return on; }

// 1: the barcode library is not loaded.
int rdIsBarcodeEnabled(void) { return 1; }

BYTE rdSetBarcodeDecodeStatus(int, int) { return 0; }

unsigned rdSetBarcodeStateMachine(unsigned n) { return n; }

unsigned rdSetDecodeOrder(unsigned n) { return n; }
