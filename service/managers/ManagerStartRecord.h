// What discovery hands a new manager thread: the service, the device path,
// the open HID handle and the device number of the interface. The thread owns
// it and frees it when it ends.
#pragma once

#include "CHIDInterface.h"

#include <cstdint>
#include <memory>
#include <string>

class ManagerHost;

struct ManagerStartRecord {
    ManagerHost* service = nullptr;
    std::string devicePath;
    CHIDInterface::HANDLE handle;
    uint32_t deviceNumber = CHIDInterface::kNoDeviceNumber;
};

using ManagerProc = void (*)(std::unique_ptr<ManagerStartRecord> record);
