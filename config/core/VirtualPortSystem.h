// The port system of a machine with vcomd: the virtual port devices of the
// registry (served ones only count), the COM-name database and the ports
// themselves.
#pragma once

#include "IPortSystem.h"
#include "IUserInterface.h"

#include <string>
#include <vector>

class CDevice;

class VirtualPortSystem : public IPortSystem {
public:
    explicit VirtualPortSystem(IUserInterface& ui) : m_ui(ui) {}

    std::string GetVirtualPortName(uint32_t n) override;
    bool RenameVirtualPort(const std::string& oldName, const std::string& newName, int n) override;
    void RestartVirtualPorts() override;
    std::string FindFreeComName(const std::string& name, bool nextNumber) override;
    uint32_t TestComPort(const std::string& name) override;
    bool SetComDbBit(const std::string& name, bool claim) override;
    bool IsComDbBitSet(const std::string& name) override;
    bool IsPortFree(const std::string& name) override;

    // The most virtual ports counted.
    static constexpr uint32_t kMaxVirtualPorts = 50;

private:
    IUserInterface& m_ui;
    bool m_accessErrorShown = false;
};
