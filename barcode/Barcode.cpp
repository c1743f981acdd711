/*
 * Each Barcode call looks up the process-wide decoder at call time instead of holding a pointer.
 * After DeleteDecoder, the same forwarder's calls return false or do nothing rather than reaching
 * a freed decoder.
 */
#include "Barcode.h"

#include "BarcodeExports.h"

namespace barcodeDLLNamespace {

CBarcode& CBarcode::operator=(const CBarcode&) { return *this; }

bool Barcode::Enable(int32_t imageParameter, bool testMode)
{
    auto* d = CurrentDecoder();
    return d != nullptr && d->Enable(imageParameter, testMode);
}

bool Barcode::Decode(int32_t width, int32_t height, const uint8_t* image, bool forceReport)
{
    auto* d = CurrentDecoder();
    return d != nullptr && d->Decode(width, height, image, forceReport);
}

void Barcode::RegisterCallback(decodeBarcodeNamespace::BarcodeCallback callback, void* userData)
{
    if (auto* d = CurrentDecoder())
        d->RegisterCallback(callback, userData);
}

void Barcode::SetMultiResult(bool on)
{
    if (auto* d = CurrentDecoder())
        d->SetMultiResult(on);
}

void Barcode::ClearResults()
{
    if (auto* d = CurrentDecoder())
        d->ClearResults();
}

bool Barcode::SetSymbology(int32_t index, bool on)
{
    auto* d = CurrentDecoder();
    return d != nullptr && d->SetSymbology(index, on);
}

// Only the decoder goes here; this forwarder stays owned by the exports until releaseBarcode or
// the next getBarcode.
void Barcode::DeleteDecoder() { DestroyCurrentDecoder(); }

} // namespace barcodeDLLNamespace
