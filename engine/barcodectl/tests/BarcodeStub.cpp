// A broken barcode facade for the loader tests. Each call it takes is
// appended to <TARSEL_ROOT>/stub-calls.log, which outlives the module.
#include "Barcode.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Note(const std::string& line)
{
    const char* root = std::getenv("TARSEL_ROOT");
    if (root == nullptr)
        return;
    if (FILE* f = std::fopen((std::string(root) + "/stub-calls.log").c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A decoder that never enables.
class StubDecoder final : public barcodeDLLNamespace::IBarcode {
public:
    bool Enable(int32_t imageParameter, bool testMode) override
    {
        Note("Enable " + std::to_string(imageParameter) + " " + std::to_string(testMode ? 1 : 0));
        return false;
    }
    bool Decode(int32_t, int32_t, const uint8_t*, bool) override
    {
        Note("Decode");
        return true;
    }
    void RegisterCallback(decodeBarcodeNamespace::BarcodeCallback, void*) override { Note("RegisterCallback"); }
    void SetMultiResult(bool) override {}
    void ClearResults() override { Note("ClearResults"); }
    bool SetSymbology(int32_t, bool) override
    {
        Note("SetSymbology");
        return true;
    }
    void DeleteDecoder() override {}
};

StubDecoder g_decoder;

} // namespace

extern "C" {

#ifndef BARCODE_STUB_NoExport
__attribute__((visibility("default"))) barcodeDLLNamespace::Barcode* getBarcode(int32_t kind)
{
    Note("getBarcode " + std::to_string(kind));
#ifdef BARCODE_STUB_NoDecoder
    return nullptr;
#else
    // The engine holds the object by its interface, which both share.
    return reinterpret_cast<barcodeDLLNamespace::Barcode*>(static_cast<barcodeDLLNamespace::IBarcode*>(&g_decoder));
#endif
}
#endif

__attribute__((visibility("default"))) void releaseBarcode() { Note("releaseBarcode"); }
}
