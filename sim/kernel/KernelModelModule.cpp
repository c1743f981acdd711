// The kernel model as a module (DeviceSystem.h): the model over the virtual
// buses, made once and kept for the life of the process.
#include "VirtualBusKernel.h"

extern "C" __attribute__((visibility("default"))) platform::DeviceSystem* TarselKernelModel()
{
    static auto* model = new kernelmodel::VirtualBusKernel();
    return model;
}
