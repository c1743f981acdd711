// The virtual serial ports that carry the host's and the boarding-gate
// readers' COM names, the COM-name database, and port tests. Virtual port n
// counts the virtual port devices the driver serves, from 0 in instance-id
// order (0 is the host's port).
#pragma once

#include <cstdint>
#include <string>

class IPortSystem {
public:
    virtual ~IPortSystem() = default;

    // The COM name of virtual port n; empty when there is no such port.
    virtual std::string GetVirtualPortName(uint32_t n) = 0;
    // Renames virtual port n (every one when n is negative) from `oldName` to
    // `newName`; true when a port was renamed.
    virtual bool RenameVirtualPort(const std::string& oldName, const std::string& newName, int n) = 0;
    virtual void RestartVirtualPorts() = 0;
    // A COM name to use: `name` itself when it is usable (keep-if-usable form,
    // nextNumber false), else the first free one above it; empty when none is.
    virtual std::string FindFreeComName(const std::string& name, bool nextNumber) = 0;
    // 0 idle, 2 no such port, 5 in use, or another system error code.
    virtual uint32_t TestComPort(const std::string& name) = 0;
    // Claims or releases the name in the COM-name database.
    virtual bool SetComDbBit(const std::string& name, bool claim) = 0;
    virtual bool IsComDbBitSet(const std::string& name) = 0;
    // True when no program holds the port.
    virtual bool IsPortFree(const std::string& name) = 0;
};
