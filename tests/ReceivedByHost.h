// What a host's callbacks receive from the engine: the MRZ records, the
// images (upright, as their bitmaps hold them), the bad-decode texts and
// images, and the barcodes; each callback takes the lock.
#pragma once

#include "BarcodeFixtures.h"
#include "Docuvane.h"

#include "bitmap/Bitmap.h"
#include "bstr/Bstr.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace hosttest {

// The notifications a document's timeline is told in, and the bound of a
// document's whole read: five attempts and three lights, each switch
// settling over its black frames, on a loaded machine under the sanitizers.
namespace notes {
constexpr int kDocumentWaitMs = 240000;
constexpr int kDetected = RN_DOCUMENT_DETECTED;
constexpr int kRemoved = RN_DOCUMENT_REMOVED;
constexpr int kDecoded = RN_MRZ_DECODED;
constexpr int kBad = RN_BAD_DECODE;
constexpr int kDone = RN_DOCUMENT_DONE;
} // namespace notes

// What the host's callbacks received.
struct Received {
    struct Image {
        int type;
        cv::Mat pixels; // BGRA, upright
        cv::Scalar Mean() const { return cv::mean(pixels); }
    };
    std::mutex lock;
    std::vector<std::vector<std::string>> mrz; // each record's 12 words
    std::vector<Image> images;
    std::vector<std::string> badDecodeTexts;
    std::vector<cv::Size> badDecodeImages;

    static cv::Mat Pixels(HBITMAP bitmap)
    {
        platform::BITMAPINFOHEADER h;
        void* bits = nullptr;
        if (!platform::GetDibSection(bitmap, &h, &bits) || bits == nullptr)
            return cv::Mat();
        // Bottom-up rows: the picture upright.
        cv::Mat pixels;
        cv::flip(cv::Mat(h.biHeight, h.biWidth, CV_8UC4, bits), pixels, 0);
        return pixels;
    }
    static void OnMrz(void* context, __DOCUVANEMRZDATA* record)
    {
        auto* self = static_cast<Received*>(context);
        std::vector<std::string> words;
        for (const BSTR* w = &record->Mrz; w <= &record->Sex; ++w)
            words.push_back(platform::BstrToBytes(*w));
        std::lock_guard<std::mutex> guard(self->lock);
        self->mrz.push_back(words);
    }
    static void OnImage(void* context, int type, HBITMAP bitmap)
    {
        auto* self = static_cast<Received*>(context);
        const cv::Mat pixels = Pixels(bitmap);
        std::lock_guard<std::mutex> guard(self->lock);
        self->images.push_back({type, pixels});
    }
    static void OnBadDecode(void* context, BSTR text, HBITMAP bitmap)
    {
        auto* self = static_cast<Received*>(context);
        const cv::Mat pixels = Pixels(bitmap);
        std::lock_guard<std::mutex> guard(self->lock);
        self->badDecodeTexts.push_back(platform::BstrToBytes(text));
        self->badDecodeImages.push_back(pixels.size());
    }
    std::vector<int> ImageTypes()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> types;
        for (const Image& i : images)
            types.push_back(i.type);
        return types;
    }
};

inline std::string ZoneText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

// What the barcode callback received.
struct BarcodeReports {
    std::mutex lock;
    std::vector<barcodetest::Report> seen;
    static void On(void* context, int32_t symbology, const char* text)
    {
        auto* self = static_cast<BarcodeReports*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->seen.push_back({symbology, text});
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
    bool Has(const barcodetest::Fixture& f)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(seen.begin(), seen.end(), [&](const barcodetest::Report& r) {
            return r.symbology == f.symbologyId && r.text == f.expected;
        });
    }
};

} // namespace hosttest
