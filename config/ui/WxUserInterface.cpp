#include "WxUserInterface.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
// After the message dialog base it derives from.
#include <wx/generic/msgdlgg.h>

#include <vector>

namespace {

std::string TrimBlanks(const std::string& s)
{
    const size_t begin = s.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// The framework has been started (the sheet's run, or a file dialog's).
bool Running() { return wxTheApp != nullptr; }

wxDialog* g_shownFileDialog = nullptr;

} // namespace

long WxUserInterface::IconStyle(Icon icon)
{
    switch (icon) {
    case Icon::Information: return wxICON_INFORMATION;
    case Icon::Warning: return wxICON_WARNING;
    case Icon::Error: return wxICON_ERROR;
    case Icon::None: break;
    }
    return wxICON_NONE;
}

std::string WxUserInterface::FileFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= filter.size()) {
        const size_t bar = filter.find('|', from);
        parts.push_back(TrimBlanks(filter.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    // The list ends at its first empty part (the closing "||").
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty())
            break;
        out += (out.empty() ? "" : "|") + part;
    }
    return out;
}

void WxUserInterface::MessageBox(const std::string& text, const std::string& caption, Icon icon)
{
    if (!Running()) {
        ConsoleUserInterface::MessageBox(text, caption, icon);
        return;
    }
    // The framework's own dialog rather than the toolkit's: it runs the
    // framework's modal loop, so a stop signal can close it (QelsSheet).
    wxGenericMessageDialog box(wxTheApp->GetTopWindow(), wxString::FromUTF8(text), wxString::FromUTF8(caption),
                               wxOK | IconStyle(icon));
    box.ShowModal();
}

wxDialog* WxUserInterface::ShownFileDialog() { return g_shownFileDialog; }

bool WxUserInterface::ChooseFile(const FileDialog& dialog, std::string& path)
{
    if (!Running())
        return ConsoleUserInterface::ChooseFile(dialog, path);
    long style = dialog.open ? wxFD_OPEN | wxFD_FILE_MUST_EXIST : wxFD_SAVE;
    if (!dialog.open && dialog.overwritePrompt)
        style |= wxFD_OVERWRITE_PROMPT;
    wxFileDialog chooser(wxTheApp->GetTopWindow(), wxFileSelectorPromptStr, wxEmptyString,
                         wxString::FromUTF8(dialog.fileName), wxString::FromUTF8(FileFilter(dialog.filter)), style);
    g_shownFileDialog = &chooser;
    const int answer = chooser.ShowModal();
    g_shownFileDialog = nullptr;
    if (answer != wxID_OK) {
        path.clear();
        return false;
    }
    path = chooser.GetPath().utf8_string();
    // A name typed without an extension gets the default one.
    const std::string ext = dialog.extension.size() > 1 && dialog.extension[0] == '.' ? dialog.extension : "";
    if (!ext.empty() && path.find('.', path.find_last_of('/') + 1) == std::string::npos)
        path += ext;
    return true;
}
