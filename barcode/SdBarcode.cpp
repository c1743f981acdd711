#include "SdBarcode.h"

namespace swiftDecoderGlobal {

LibraryFunctions SdBarcode::s_functions;

SdBarcode::SdBarcode(const char* libraryName)
    : LibraryBarcode(libraryName, Traits{&s_functions, false, false, true, &ResultCallback, &ProgressCallback})
{
}

SdBarcode::~SdBarcode()
{
    // The bound functions go with the library that the base unloads.
    s_functions = LibraryFunctions{};
}

void SdBarcode::ReleaseDecoder()
{
    // The library keeps its decoder.
}

int SdBarcode::ResultCallback(sdlib::Handle handle) { return OnResult(s_functions, handle); }

int SdBarcode::ProgressCallback(sdlib::Handle handle) { return OnProgress(s_functions, handle); }

} // namespace swiftDecoderGlobal
