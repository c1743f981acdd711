// The adapter over the outside decoder library "AD.DLL" (kind 1), which also
// has a destroy function.
#pragma once

#include "LibraryBarcode.h"

namespace axiomDecoderGlobal {

class AdBarcode : public LibraryBarcode {
public:
    explicit AdBarcode(const char* libraryName);
    ~AdBarcode() override;

    // With a handle: the callbacks are taken back and the handle destroyed.
    void ReleaseDecoder() override;

    static int ResultCallback(sdlib::Handle handle);
    static int ProgressCallback(sdlib::Handle handle);

    static LibraryFunctions s_functions;
};

} // namespace axiomDecoderGlobal
