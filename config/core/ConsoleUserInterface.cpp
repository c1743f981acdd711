/*
 * Prints messages and notes as flushed lines on the chosen stream; every file dialog returns false
 * with an empty path.
 */
#include "ConsoleUserInterface.h"

void ConsoleUserInterface::MessageBox(const std::string& text, const std::string& caption, Icon)
{
    Note(caption + ": " + text);
}

bool ConsoleUserInterface::ChooseFile(const FileDialog&, std::string& path)
{
    path.clear();
    return false;
}

void ConsoleUserInterface::Note(const std::string& line)
{
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}
