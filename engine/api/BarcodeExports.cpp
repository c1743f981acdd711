// The barcode exports: the barcode control holds the host's wishes and passes
// every call to the barcode library through its one lock. Without the library
// it reports it as not loaded and sets no symbology; the state-table choice
// and the decode order are kept for the next load.
#include "ApiState.h"
#include "CBarcodeControl.h"

BYTE rdEnableBarcode(BYTE on) { return CBarcodeControl::Instance().EnableBarcode(on); }

// 0: barcodes are being read; 1: not (no library, switched off, or a camera
// without barcode reading).
int rdIsBarcodeEnabled(void) { return CBarcodeControl::Instance().IsBarcodeEnabled(); }

BYTE rdSetBarcodeDecodeStatus(int index, int on) { return CBarcodeControl::Instance().SetDecodeStatus(index, on); }

unsigned rdSetBarcodeStateMachine(unsigned n) { return CBarcodeControl::Instance().SetStateMachine(n); }

unsigned rdSetDecodeOrder(unsigned n) { return CBarcodeControl::Instance().SetDecodeOrder(n); }
