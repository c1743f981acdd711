// What the configuration program shows and asks: message boxes, file dialogs
// and console notes. The command line without a window uses the console form.
#pragma once

#include <string>

class IUserInterface {
public:
    enum class Icon { None, Information, Warning, Error };
    struct FileDialog {
        bool open = true;           // open, else save
        std::string fileName;       // the name offered
        std::string extension;      // the default extension
        std::string filter;
        bool overwritePrompt = false;
    };

    virtual ~IUserInterface() = default;
    // A message box with an OK button.
    virtual void MessageBox(const std::string& text, const std::string& caption, Icon icon) = 0;
    // True with the chosen path; false for Cancel.
    virtual bool ChooseFile(const FileDialog& dialog, std::string& path) = 0;
    // A line for whoever runs the program (standard error on the console).
    virtual void Note(const std::string& line) = 0;
};
