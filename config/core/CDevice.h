// One device of the root enumerator's PORTS key, as its record says, and
// whether vcomd serves it now. Properties are read whole.
#pragma once

#include "CMultiSz.h"

#include <cstdint>
#include <string>

class CDevice {
public:
    virtual ~CDevice() = default;

    std::string instanceId;     // "ROOT\PORTS\0000"
    std::string hardwareId;     // the first entry of the hardware-id list
    std::string friendlyName;
    std::string description;
    std::string manufacturer;
    std::string driverKey;
    CMultiSz hardwareIds;
    std::string className;
    uint32_t present = 0;       // vcomd serves the device

    // Reads the record of the device `instanceId`; false when it has none.
    bool Read(const std::string& instanceId);

    // PortName of the device's "Device Parameters" key; empty when there is none.
    std::string GetPortName() const;
    // PeerPortName of the same key: the end the host software opens.
    std::string GetPeerPortName() const;
    // Writes PortName, then the friendly name "<description> (<name>)". Nothing
    // is written when the device has no "Device Parameters" key.
    void SetPortName(const std::string& name);
    // Asks vcomd to read the device's names again; true when it did.
    bool Restart() const;
};
