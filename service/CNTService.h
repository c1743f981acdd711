// The service frame's object: one per process, named after the service. It owns
// the readers of the service's settings, because the settings key's path holds
// the service name.
#pragma once

#include "ServiceSettings.h"

#include "registry/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

class CNTService {
public:
    CNTService(const char* serviceName, const char* displayName, uint32_t controlsAccepted,
               const char* description);
    virtual ~CNTService() = default;
    CNTService(const CNTService&) = delete;
    CNTService& operator=(const CNTService&) = delete;

    const std::string& ServiceName() const { return m_serviceName; }
    const std::string& DisplayName() const { return m_displayName; }
    const std::string& Description() const { return m_description; }
    uint32_t ControlsAccepted() const { return m_controlsAccepted; }

    // HKLM\SYSTEM\CurrentControlSet\Services\<name>\Parameters, made when missing.
    bool OpenParametersKey(platform::reg::Key& out) const;
    // A section of Parameters (one or two levels, "Settings\3"), made when missing.
    bool OpenParameterSection(const std::string& section, platform::reg::Key& out) const;

    // Each reader opens and closes its keys on every call, so a value changed by
    // the configuration program counts at the next read. A read that fails in
    // any way yields the default.
    uint32_t GetParameterDword(const std::string& section, const std::string& name, uint32_t defaultValue) const;
    std::string GetParameterString(const std::string& section, const std::string& name,
                                   const std::string& defaultValue) const;
    bool GetParameterBinary(const std::string& section, const std::string& name, std::vector<uint8_t>& out) const;

    uint32_t GetParameter(const DwordSetting& s) const { return GetParameterDword(s.section, s.name, s.defaultValue); }
    std::string GetParameter(const StringSetting& s) const
    {
        return GetParameterString(s.section, s.name, s.defaultValue);
    }

protected:
    std::string m_serviceName;
    std::string m_displayName;
    std::string m_description;
    uint32_t m_controlsAccepted;
};
