// The facade's exported classes. Barcode is the forwarding object that
// getBarcode hands out: it holds no data, and each operation calls the
// process-wide decoder.
#pragma once

#include "DecodeBarcode.h"

#include <cstdint>

namespace barcodeDLLNamespace {

// An empty class whose assignment operator is exported; it returns the object
// unchanged.
class CBarcode {
public:
    CBarcode& operator=(const CBarcode& other);
};

class IBarcode {
public:
    virtual bool Enable(int32_t imageParameter, bool testMode) = 0;
    virtual bool Decode(int32_t width, int32_t height, const uint8_t* image, bool forceReport) = 0;
    virtual void RegisterCallback(decodeBarcodeNamespace::BarcodeCallback callback, void* userData) = 0;
    virtual void SetMultiResult(bool on) = 0;
    virtual void ClearResults() = 0;
    virtual bool SetSymbology(int32_t index, bool on) = 0;
    virtual void DeleteDecoder() = 0;

protected:
    ~IBarcode() = default;
};

// Every operation passes its arguments unchanged to the decoder's operation of
// the same name and returns its result; without a decoder it does nothing and
// returns false. DeleteDecoder destroys the decoder.
class Barcode final : public IBarcode {
public:
    bool Enable(int32_t imageParameter, bool testMode) override;
    bool Decode(int32_t width, int32_t height, const uint8_t* image, bool forceReport) override;
    void RegisterCallback(decodeBarcodeNamespace::BarcodeCallback callback, void* userData) override;
    void SetMultiResult(bool on) override;
    void ClearResults() override;
    bool SetSymbology(int32_t index, bool on) override;
    void DeleteDecoder() override;
};

} // namespace barcodeDLLNamespace
