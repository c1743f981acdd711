// The decoder interface of the barcode facade. DecodeBarcode owns everything
// that does not depend on the decoder engine: enabling, the result callback,
// the process-wide results table, suppression of repeated reports, the repeat
// time-out and the symbology switch. An adapter supplies the last four
// operations: decoding one image, loading and releasing its decoder engine,
// and the symbology switch's effect.
//
// The facade takes no locks: one thread at a time calls a decoder.
#pragma once

#include "module/Module.h"

#include <cstdint>
#include <memory>
#include <string>

namespace decodeBarcodeNamespace {

// Called once per reported result, on the thread that called Decode, with
// the user data, the symbology and the NUL-terminated text; the text belongs
// to the facade and is valid only during the call.
using BarcodeCallback = void (*)(void* userData, int32_t symbology, const char* text);

// A decoder engine's handle: pointer-sized, 0 for none.
using DecoderHandle = intptr_t;

constexpr int kMaxResults = 10;

// One result of the last decode, filled by an adapter.
struct ResultEntry {
    int32_t length = 0;       // bytes of text
    int32_t symbology = 0;
    int32_t extended = 0;     // 1: the symbology came from the extended set
    std::unique_ptr<char[]> text;  // length + 10 bytes; absent until the first result here
};

// What was last reported at one result position. Lengths are kept, so texts
// with any bytes compare exactly.
struct ReportedEntry {
    bool reported = false;    // false from construction and after ClearResults
    int32_t symbology = 0;
    std::string text;
};

// The process-wide results: filled by the adapters, read by Decode.
struct ResultsTable {
    ResultEntry results[kMaxResults];
    int32_t count = 0;
    ReportedEntry reported[kMaxResults];
    bool codeAbsent = false;      // timing of the repeat time-out is running
    uint64_t codeAbsentTime = 0;  // ms on the process clock when the code was first missed

    // Replaces the text of entry `index` with a new buffer of length + 10
    // zeroed bytes; false (and the entry left without text) when the length
    // is negative or too large, or the buffer cannot be had.
    bool AllocateText(int index, int32_t length);
};

ResultsTable& Results();

// The longest result text the adapters accept from a decoder engine.
constexpr int32_t kMaxResultLength = 1 << 20;

class DecodeBarcode {
public:
    // The repeat time-out: 300 ms of the process clock.
    static constexpr uint64_t kRepeatTimeoutMs = 300;

    explicit DecodeBarcode(const char* libraryName);
    DecodeBarcode(const DecodeBarcode&) = delete;
    DecodeBarcode& operator=(const DecodeBarcode&) = delete;

    // The operations, in slot order.
    virtual bool Enable(int32_t imageParameter, bool testMode);
    virtual bool Decode(int32_t width, int32_t height, const uint8_t* image, bool forceReport);
    virtual void RegisterCallback(BarcodeCallback callback, void* userData);
    virtual void SetMultiResult(bool on);
    virtual void ClearResults();
    virtual bool SetSymbology(int32_t index, bool on);
    virtual void Release();

    // What each adapter supplies.
    // Fills the results table; true when it holds at least one result.
    virtual bool DecodeImage(int32_t width, int32_t height, const uint8_t* image) = 0;
    // Loads or creates the decoder engine; sets enabled on success.
    virtual bool LoadDecoder() = 0;
    virtual void ReleaseDecoder() = 0;
    virtual bool SetSymbologyImpl(int32_t index, bool on) = 0;

    // Frees the texts of both tables and unloads the decoder module.
    virtual ~DecodeBarcode();

    bool IsEnabled() const { return m_enabled; }
    bool IsTestMode() const { return m_testMode; }
    DecoderHandle Handle() const { return m_handle; }
    int32_t ResultCount() const { return m_resultCount; }
    int32_t ImageParameter() const { return m_imageParameter; }
    const char* LibraryName() const { return m_libraryName; }
    bool ReportPause() const { return m_reportPause; }

protected:
    void* m_userData = nullptr;
    BarcodeCallback m_callback = nullptr;
    bool m_enabled = false;
    DecoderHandle m_handle = 0;
    int32_t m_resultCount = 0;
    int32_t m_imageParameter = 0;
    platform::Module m_module;
    const char* m_libraryName;
    bool m_codePresent = false;
    bool m_reportPause = false;
    bool m_multipleResults = false;
    bool m_testMode = false;
    uint64_t m_repeatTimeout;

private:
    // The test routine that stands in for the decoder engine in test mode:
    // one result "Test string" with symbology 171.
    bool TestDecodeImage();
    void ResetTables();
};

} // namespace decodeBarcodeNamespace
