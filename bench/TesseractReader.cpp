/*
 * Wraps tesseract's LSTM recogniser as a reference reader. The constructor sets the engine up
 * once, and each Read hands it one grey image and splits its UTF-8 text into lines. A reader whose
 * setup failed returns no lines.
 */
#include "TesseractReader.h"

#include <tesseract/baseapi.h>

namespace {

// The renderer's nominal pitch of 25 pixels per 2.54 mm character.
constexpr int kResolution = 250;

} // namespace

// Spaces, tabs and carriage returns are dropped anywhere in a line, so "P< UTO\r\n\n" gives the
// single line "P<UTO".
std::vector<std::string> SplitReadLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else if (c != ' ' && c != '\r' && c != '\t') {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

TesseractReader::TesseractReader() : m_api(std::make_unique<tesseract::TessBaseAPI>())
{
    // These settings take effect only when passed to Init. The word lists are switched off so that
    // no dictionary can pull the MRZ filler and codes toward English words.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "load_punc_dawg", "load_number_dawg",
                                      "load_unambig_dawg", "load_bigram_dawg", "user_defined_dpi"};
    std::vector<std::string> values = {"0", "0", "0", "0", "0", "0", std::to_string(kResolution)};
    // Init returns 0 on success. On failure the reader stays unusable, and Read returns nothing.
    m_ok = m_api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
    if (!m_ok)
        return;
    m_api->SetVariable("tessedit_char_whitelist", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<");
    m_api->SetVariable("debug_file", "/dev/null");
    m_api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
}

TesseractReader::~TesseractReader()
{
    if (m_api)
        m_api->End();
}

std::vector<std::string> TesseractReader::Read(const cv::Mat& grey)
{
    if (!m_ok || grey.empty() || grey.type() != CV_8UC1)
        return {};
    // The image is read as one byte per pixel with its own row step, so a sub-matrix view of a
    // larger image works without a copy.
    m_api->SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    m_api->SetSourceResolution(kResolution);
    // GetUTF8Text allocates with new[], so unique_ptr<char[]> frees the text.
    std::unique_ptr<char[]> text(m_api->GetUTF8Text());
    // Clear drops the image and its results before the next Read.
    m_api->Clear();
    return text ? SplitReadLines(text.get()) : std::vector<std::string>{};
}
