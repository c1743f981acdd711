// The facade's diagnostics: formatted lines to the debugger output of the
// platform (standard error when TARSEL_DEBUG_OUTPUT is set; off otherwise).
#pragma once

namespace barcodeDebug {

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace barcodeDebug
