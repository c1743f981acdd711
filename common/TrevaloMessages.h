// The service's event-log message table: ids, types and texts. Every text
// ends with CR LF; %1 is the entry's one insertion string.
#pragma once

#include <cstdint>

namespace TrevaloMessages {

constexpr uint32_t kServiceStarted = 0x40000001;
constexpr uint32_t kServiceInstalled = 0x40000002;
constexpr uint32_t kServiceUninstalled = 0x40000003;
constexpr uint32_t kServiceStopped = 0x40000004;
constexpr uint32_t kServicePaused = 0x40000005;
constexpr uint32_t kServiceContinued = 0x40000006;
constexpr uint32_t kServiceText = 0x4000000A;
constexpr uint32_t kServiceShutdown = 0x4000000B;
constexpr uint32_t kConnectFailed = 0xC0000007;
constexpr uint32_t kOpenFailed = 0xC0000008;
constexpr uint32_t kDeleteFailed = 0xC0000009;

// Makes the table the process's message table (idempotent).
void Register();

} // namespace TrevaloMessages
