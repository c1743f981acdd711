// The configuration program's user interface over wxWidgets: message boxes
// with their captions and icons, and the file dialogs. Before the framework
// runs (the command line) it answers as the console does.
#pragma once

#include "ConsoleUserInterface.h"

class wxDialog;

class WxUserInterface : public ConsoleUserInterface {
public:
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
    bool ChooseFile(const FileDialog& dialog, std::string& path) override;

    // The style bits of a message box with this icon.
    static long IconStyle(Icon icon);
    // A filter of the form "Text (*.X) | *.X | All Files (*.*) | *.* ||" as
    // the framework's dialogs take it: "Text (*.X)|*.X|All Files (*.*)|*.*".
    static std::string FileFilter(const std::string& filter);

    // The file dialog being shown, or null. The toolkit's file dialog is not
    // among the framework's top-level windows, so whoever ends the modal
    // dialogs on a stop signal asks for it here.
    static wxDialog* ShownFileDialog();
};
