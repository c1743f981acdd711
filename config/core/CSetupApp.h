// The configuration program's application. Started with arguments it works
// through them as commands (registry values, port initialisation, service
// control, port checks) and ends without a window; a few commands, and a run
// without arguments, hand over to the property sheet.
#pragma once

#include "IBgrLink.h"
#include "IPortSystem.h"
#include "IServiceControl.h"
#include "ISetupSheet.h"
#include "IUserInterface.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::reg {
class Key;
}

class CSetupApp {
public:
    // The caption of the program's own message boxes.
    static constexpr const char* kAppTitle = "Qels";
    static constexpr int kExitNotAdministrator = 5;
    static constexpr int kExitNoPortInUse = -100;
    // A window (the sheet with nothing else to do, or a file dialog) that
    // cannot open without a display.
    static constexpr int kExitNoDisplay = 1;

    CSetupApp(IServiceControl& service, IPortSystem& ports, IBgrLink& bgr, IUserInterface& ui);

    // The property sheet of the window mode, and with it the window system
    // that the command line starts for a file dialog; without a display the
    // run ends where the sheet would open, and a file dialog is not shown.
    // Without a sheet (tests) the user interface answers file dialogs itself.
    void SetSheet(ISetupSheet* sheet) { m_sheet = sheet; }
    // After the sheet closed: 2000 ms, start, 500 ms.
    static constexpr uint32_t kSheetClosedPauseMs = 2000;
    static constexpr uint32_t kSheetStartedPauseMs = 500;

    // Runs the commands; always false (the program then ends with ExitInstance).
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance() const { return m_exitCode; }
    // The process's exit status for an exit code: its low byte (-1 gives 255).
    static int ExitStatus(int exitCode) { return static_cast<uint8_t>(exitCode); }

    // Works through the arguments (without the program name): non-zero when
    // the program must end without the sheet, zero when the sheet is to open.
    int ProcessCommandLine(const std::vector<std::string>& args);

    // Puts the configured host and BGR port names onto the virtual ports.
    void InitialisePorts(bool force);
    // Writes the log values into Settings, BGR and Settings\Flatbed; true when
    // at least one key was written. A level of 255 keeps the stored level.
    bool SetLogging(bool enabled, uint32_t level, bool force);
    static void WriteLogValues(const platform::reg::Key& key, bool enabled, uint32_t level, bool force);

    // The name trimmed of blanks when it begins with "COM" (any case), else "COM6".
    static std::string NormalisePortName(const std::string& name);
    // The first running process whose program's file name is `name` (any case,
    // a ".exe" dropped); 0 when there is none.
    static pid_t FindProcessByName(const std::string& name);
    // True for the superuser, or a user who may write the machine's registry.
    static bool IsUserAdmin();

    // The rule-file import and the settings files (the file dialog when the
    // path is empty).
    bool ImportParsingFile(const std::string& path);
    int LoadSaveSettings(bool load);

    // The state one run keeps across its arguments.
    struct RegistryWrite {
        std::string key;
        bool keyGiven = false;
        std::string name;
        bool nameGiven = false;
        std::string text;
        uint32_t number = 0;
        bool isDword = false;
        bool valueGiven = false;
    };

    // One argument as the loop sees it.
    struct Argument {
        std::string lower; // after the leading '-' or '/', lower-cased
        std::string typed; // the same as typed
        std::string value; // the keyword's value, trimmed
    };

    // What follows a keyword: the next argument or the end of the run; the
    // sheet or the end when the handler says so, else the next argument.
    enum class Then { Next, End, SheetIf, EndIf };
    using Handler = bool (CSetupApp::*)(const Argument&);
    struct Keyword {
        const char* text;
        size_t compared;          // characters compared; 0: the whole text
        const char* alternative;  // a second spelling, or null
        size_t alternativeCompared;
        const char* trims;        // characters trimmed from both ends of the value
        bool valueAsTyped;        // the value in the case as typed
        Handler handler;
        Then then;
    };
    static const std::vector<Keyword>& Keywords();

private:
    // The window mode: the host's virtual port looked for, the pass-through
    // warning and the sheet; false when there is no port to configure.
    bool RunSheet();
    // The window system, started once in a run (for the sheet or the first
    // file dialog) and ended when the run ends; false without a display (or
    // when it would not start: it is not tried again).
    bool StartWindowSystem();
    void EndWindowSystem();
    // A file dialog on the display; without one it says so and the exit
    // code becomes kExitNoDisplay.
    enum class FileChoice { Chosen, Cancelled, NoDisplay };
    FileChoice ChooseFile(const IUserInterface::FileDialog& dialog, std::string& path);

    bool Uninstall(const Argument&);
    bool InitRebootReq(const Argument&);
    bool HhpOn(const Argument&);
    bool HhpOff(const Argument&);
    bool DeskoOn(const Argument&);
    bool DeskoOff(const Argument&);
    bool Sita(const Argument&);
    bool Arinc(const Argument&);
    bool MbTitle(const Argument&);
    bool MbText(const Argument&);
    bool WriteTrevaloReg(const Argument&);
    bool Full(const Argument&);
    bool UpgradeQl(const Argument&);
    bool Kw6(const Argument&);
    bool PassThru(const Argument&);
    bool Initialise(const Argument&);
    bool Load(const Argument&);
    bool Save(const Argument&);
    bool StartTrevalo(const Argument&);
    bool StopTrevalo(const Argument&);
    bool Delay(const Argument&);
    bool FreePort(const Argument&);
    bool Force(const Argument&);
    bool Log(const Argument&);
    bool FlatbedBarcodeOn(const Argument&);
    bool FlatbedBarcodeOff(const Argument&);
    bool FlatbedSounderOn(const Argument&);
    bool FlatbedSounderOff(const Argument&);
    bool FlatbedMrzValidationOn(const Argument&);
    bool FlatbedMrzValidationOff(const Argument&);
    bool FlatbedOn(const Argument&);
    bool FlatbedOff(const Argument&);
    bool Version(const Argument&);
    bool CheckSafe(const Argument&);
    bool UpgradeBgr(const Argument&);
    bool StartTypeMorph(const Argument&);
    bool StopTypeMorph(const Argument&);

    // Writes one DWORD into a section of the service's key (existing, or
    // created), then restarts the service when it was written.
    bool SetSwitch(const char* section, const char* name, uint32_t value, bool create);
    bool SetFormat(uint32_t format);
    bool SetEngineBarcode(uint32_t value);

    IServiceControl& m_service;
    IPortSystem& m_ports;
    IBgrLink& m_bgr;
    IUserInterface& m_ui;
    ISetupSheet* m_sheet = nullptr;
    enum class WindowSystem { NotStarted, Running, Unavailable };
    WindowSystem m_windowSystem = WindowSystem::NotStarted;
    int m_exitCode = 0;
    bool m_force = false;
    std::string m_messageTitle;
    RegistryWrite m_write;
};
