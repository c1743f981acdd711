// Registry routines of the service frame: multi-string values, and the
// event-log source's key under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application.
#pragma once

#include "registry/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads a REG_MULTI_SZ value into `strings` (up to its first empty string).
// The value is read into a buffer of the key's longest value size; a value
// stored without its closing zeros ends where the data ends. False when the
// value cannot be read or is of another type.
bool ReadMultiString(const platform::reg::Key& key, const char* valueName, std::vector<std::string>& strings);

// Writes the strings, each with its zero, and a final zero, as REG_MULTI_SZ.
bool WriteMultiString(const platform::reg::Key& key, const char* valueName, const std::vector<std::string>& strings);

// Creates or opens Application\<source>, writes EventMessageFile (the message
// file) and TypesSupported, and adds the source to the Application key's
// `Sources` when that list can be read and lacks it (exact comparison). True
// when both values were written.
bool RegisterEventSourceKey(const char* sourceName, const char* messageFile, uint32_t typesSupported);

// Deletes Application\<source> and removes the first entry equal to the source
// from `Sources`. True when the key was deleted.
bool RemoveEventSourceKey(const char* sourceName);
