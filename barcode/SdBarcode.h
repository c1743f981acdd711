// The adapter over the outside decoder library "SD2.DLL" (kind 0).
#pragma once

#include "LibraryBarcode.h"

namespace swiftDecoderGlobal {

class SdBarcode : public LibraryBarcode {
public:
    explicit SdBarcode(const char* libraryName);
    ~SdBarcode() override;

    void ReleaseDecoder() override;

    static int ResultCallback(sdlib::Handle handle);
    static int ProgressCallback(sdlib::Handle handle);

    static LibraryFunctions s_functions;
};

} // namespace swiftDecoderGlobal
