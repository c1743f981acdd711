// What the two adapters over outside decoder libraries share: loading the
// library from the program directory, binding its functions, the decode and
// the result and progress callbacks. Each adapter keeps its own process-wide
// table of bound functions.
#pragma once

#include "DecodeBarcode.h"
#include "SdLibrary.h"

#include <cstdint>

struct LibraryFunctions {
    sdlib::DecodeFn decode = nullptr;
    sdlib::CreateFn create = nullptr;
    sdlib::DestroyFn destroy = nullptr;
    sdlib::GetFn get = nullptr;
    sdlib::SetFn set = nullptr;
    sdlib::GetLastErrorFn getLastError = nullptr;
};

class LibraryBarcode : public decodeBarcodeNamespace::DecodeBarcode {
public:
    bool DecodeImage(int32_t width, int32_t height, const uint8_t* image) override;
    bool LoadDecoder() override;
    bool SetSymbologyImpl(int32_t index, bool on) override;

protected:
    struct Traits {
        LibraryFunctions* functions;   // the adapter's process-wide table
        bool bindDestroy;              // the library has a destroy function
        bool skipSecondProperty;       // leaves 0x40011101 unset after creation
        bool logDecodeTime;            // writes "Decode Time" for every found code
        sdlib::Callback resultCallback;
        sdlib::Callback progressCallback;
    };

    LibraryBarcode(const char* libraryName, const Traits& traits);

    // The callbacks' work, on the adapter's table.
    static int OnResult(const LibraryFunctions& functions, sdlib::Handle handle);
    static int OnProgress(const LibraryFunctions& functions, sdlib::Handle handle);

    Traits m_traits;

private:
    uint64_t m_missRunStart = 0;   // ms of the first decode since the last found code; 0 for none
};
