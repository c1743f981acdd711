// The reference engine: tesseract 5 with its LSTM recogniser, one thread,
// the MRZ alphabet as its whitelist and its dictionaries off, reading a grey
// band as one block of text. One instance per thread.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

class TesseractReader {
public:
    TesseractReader();
    ~TesseractReader();
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    bool Ok() const { return m_ok; }

    // The non-empty lines read from a grey image, blanks removed.
    std::vector<std::string> Read(const cv::Mat& grey);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_ok = false;
};

// The lines of tesseract's text: split at line breaks, blanks removed, empty
// lines dropped.
std::vector<std::string> SplitReadLines(const std::string& text);
