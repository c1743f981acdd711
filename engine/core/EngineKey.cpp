/*
 * Opens the engine's registry key for reading once, when constructed, and reads DWORD settings
 * from it, substituting a fallback for anything absent.
 */
#include "EngineKey.h"

namespace reg = platform::reg;

EngineKey::EngineKey()
{
    reg::Key::Open(reg::Hive::LocalMachine, kPath, reg::kKeyRead, m_key);
}

uint32_t EngineKey::Dword(const char* name, uint32_t fallback) const
{
    uint32_t value = 0;
    // A key that failed to open and a value that failed to read both give the fallback, so a
    // missing key needs no separate check.
    if (!m_key.IsOpen() || m_key.GetDword(name, value) != reg::kSuccess)
        return fallback;
    return value;
}
