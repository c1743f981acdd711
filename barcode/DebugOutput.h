// The facade's diagnostics: the stand-in for the debugger output. Lines go to
// standard error when TARSEL_BARCODE_DEBUG is set to anything but "" or "0";
// otherwise they are dropped.
#pragma once

namespace barcodeDebug {

bool DebugOutputEnabled();

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace barcodeDebug
