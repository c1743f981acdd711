#include "BarcodeExports.h"

#include "AdBarcode.h"
#include "CortexBarcode.h"
#include "SdBarcode.h"

#include <new>

namespace {

struct ProcessDecoder {
    std::unique_ptr<decodeBarcodeNamespace::DecodeBarcode> decoder;
    std::unique_ptr<barcodeDLLNamespace::Barcode> forwarder;
    // At exit both go with their pointers emptied first: an engine thread
    // still ending after the exit handlers finds no decoder to release
    // instead of a freed one.
    ~ProcessDecoder()
    {
        forwarder.reset();
        decoder.reset();
    }
};

ProcessDecoder& Current()
{
    // The results table must outlive the decoder that the exit tears down.
    decodeBarcodeNamespace::Results();
    static ProcessDecoder current;
    return current;
}

} // namespace

std::unique_ptr<decodeBarcodeNamespace::DecodeBarcode> createDecoder(int32_t kind)
{
    switch (kind) {
    case kSdDecoder:
        return std::unique_ptr<decodeBarcodeNamespace::DecodeBarcode>(new (std::nothrow)
                                                                          swiftDecoderGlobal::SdBarcode("SD2.DLL"));
    case kAdDecoder:
        return std::unique_ptr<decodeBarcodeNamespace::DecodeBarcode>(new (std::nothrow)
                                                                          axiomDecoderGlobal::AdBarcode("AD.DLL"));
    case kCortexDecoder:
        return std::unique_ptr<decodeBarcodeNamespace::DecodeBarcode>(new (std::nothrow) CortexBarcode());
    default:
        return nullptr;
    }
}

decodeBarcodeNamespace::DecodeBarcode* CurrentDecoder() { return Current().decoder.get(); }

void DestroyCurrentDecoder() { Current().decoder.reset(); }

extern "C" barcodeDLLNamespace::Barcode* getBarcode(int32_t kind)
{
    ProcessDecoder& current = Current();
    // The earlier decoder is released and goes before the new one is built:
    // both share the process-wide results table.
    if (current.decoder)
        current.decoder->Release();
    current.decoder.reset();
    current.forwarder.reset();
    current.decoder = createDecoder(kind);
    if (!current.decoder)
        return nullptr;
    current.forwarder.reset(new (std::nothrow) barcodeDLLNamespace::Barcode());
    if (!current.forwarder)
        current.decoder.reset();
    return current.forwarder.get();
}

extern "C" void releaseBarcode()
{
    ProcessDecoder& current = Current();
    if (current.decoder)
        current.decoder->Release();
    current.decoder.reset();
    current.forwarder.reset();
}
