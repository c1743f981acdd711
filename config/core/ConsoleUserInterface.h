// The command line's user interface: messages go to standard error as
// "<caption>: <text>", file dialogs answer Cancel.
#pragma once

#include "IUserInterface.h"

#include <cstdio>

class ConsoleUserInterface : public IUserInterface {
public:
    explicit ConsoleUserInterface(std::FILE* out = stderr) : m_out(out) {}
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
    bool ChooseFile(const FileDialog& dialog, std::string& path) override;
    void Note(const std::string& line) override;

private:
    std::FILE* m_out;
};
