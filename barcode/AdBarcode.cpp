/*
 * Adapts the shared library decoder to AD.DLL. Its static callbacks carry no object, so each one
 * passes this adapter's process-wide function table to the shared handlers.
 */
#include "AdBarcode.h"

namespace axiomDecoderGlobal {

LibraryFunctions AdBarcode::s_functions;

AdBarcode::AdBarcode(const char* libraryName)
    : LibraryBarcode(libraryName, Traits{&s_functions, true, true, false, &ResultCallback, &ProgressCallback})
{
}

AdBarcode::~AdBarcode()
{
    // The bound functions go with the library that the base unloads.
    s_functions = LibraryFunctions{};
}

void AdBarcode::ReleaseDecoder()
{
    // In test mode the handle 1 is not a library handle, so nothing is detached or destroyed.
    // Zeroing the handle makes a second call do nothing.
    if (m_handle == 0 || m_testMode)
        return;
    if (s_functions.set != nullptr) {
        s_functions.set(m_handle, sdlib::kResultCallback, 0);
        s_functions.set(m_handle, sdlib::kProgressCallback, 0);
    }
    if (s_functions.destroy != nullptr)
        s_functions.destroy(m_handle);
    m_handle = 0;
}

int AdBarcode::ResultCallback(sdlib::Handle handle) { return OnResult(s_functions, handle); }

int AdBarcode::ProgressCallback(sdlib::Handle handle) { return OnProgress(s_functions, handle); }

} // namespace axiomDecoderGlobal
