// The engine's registry key, HKLM\SOFTWARE\Tarsel\Docuvane, opened for
// reading. Every part of the engine that reads a setting reads it here.
#pragma once

#include "registry/Registry.h"

#include <cstdint>

class EngineKey {
public:
    static constexpr const char* kPath = "SOFTWARE\\Tarsel\\Docuvane";

    EngineKey();

    // True when the key exists.
    bool Found() const { return m_key.IsOpen(); }

    // A DWORD value; `fallback` when the key or the value is missing.
    uint32_t Dword(const char* name, uint32_t fallback = 0) const;

private:
    platform::reg::Key m_key;
};
