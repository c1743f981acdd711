// The function family of the outside decoder libraries "SD2.DLL" and
// "AD.DLL", as they export it on Linux (undecorated names). Handles and
// property values are pointer-sized; numeric reads write a pointer-sized
// value, the result text read writes the result's bytes.
#pragma once

#include <cstdint>

namespace sdlib {

using Handle = intptr_t;
using Value = intptr_t;

using CreateFn = Handle (*)();
using SetFn = int (*)(Handle handle, uint32_t id, Value value);  // 1 when the library took it
using GetFn = int (*)(Handle handle, uint32_t id, void* out);    // 1 when the library answered
using DecodeFn = int (*)(Handle handle);                         // 1 when the decode ran
using DestroyFn = void (*)(Handle handle);
using GetLastErrorFn = int (*)();

// Result and progress callbacks, called on the thread of the decode.
using Callback = int (*)(Handle handle);

constexpr const char* kCreateName = "SD_Create";
constexpr const char* kSetName = "SD_Set";
constexpr const char* kGetName = "SD_Get";
constexpr const char* kDecodeName = "SD_Decode";
constexpr const char* kDestroyName = "SD_Destroy";
constexpr const char* kGetLastErrorName = "SD_GetLastError";

// Property ids.
constexpr uint32_t kResultCallback = 0x40003001;
constexpr uint32_t kProgressCallback = 0x40003002;
constexpr uint32_t kImageHeight = 0x40004001;
constexpr uint32_t kImageParameter = 0x40004002;
constexpr uint32_t kImagePointer = 0x40004004;
constexpr uint32_t kImageWidth = 0x40004005;
constexpr uint32_t kStopDecode = 0x40006001;
constexpr uint32_t kResultSymbology = 0x40007003;
constexpr uint32_t kResultLength = 0x40007004;
constexpr uint32_t kResultText = 0x80007007;

// Symbology properties set to 1 after creation, in this order.
constexpr uint32_t kSymbologyProperties[] = {0x40010201, 0x40011101, 0x40010301, 0x40010701,
                                             0x40010901, 0x40011001, 0x40010401, 0x40011201,
                                             0x40010501, 0x40011501, 0x40011503};

} // namespace sdlib
