// The test dialog's module, libDocuvaneInterfaceDlg.so in the program
// directory. The bridge loads it only when it shows the dialog, so the pipe
// mode, which runs on machines without a display, loads no GUI library.
#pragma once

inline constexpr const char* kDocuvaneInterfaceDlgModule = "DocuvaneInterfaceDlg.DLL";
inline constexpr const char* kDocuvaneInterfaceDlgRunExport = "DocuvaneInterfaceDlg_Run";

// What DocuvaneInterfaceDlg_Run returns when no display could be opened.
inline constexpr int kDocuvaneInterfaceDlgNoDisplay = 2;

extern "C" {
// Shows the test dialog until it is closed (or SIGTERM or SIGINT closes it)
// and returns 0, or kDocuvaneInterfaceDlgNoDisplay.
int DocuvaneInterfaceDlg_Run(int argc, char** argv);
using DocuvaneInterfaceDlgRunFn = int (*)(int argc, char** argv);
}
