/*
 * Holds the event-log message table that pairs each id from TrevaloMessages.h with its text, and
 * hands it to the event-log layer through Register.
 */
#include "TrevaloMessages.h"

#include "eventlog/EventLog.h"

#include <iterator>

namespace TrevaloMessages {

namespace {

// By the usual message-id layout, the ids starting with 0x4 are informational and those starting
// with 0xC are errors; the 0xC texts insert an error code as %1.
const platform::evlog::MessageEntry kTable[] = {
    {kServiceStarted, "\"%1\" started successfully.\r\n"},
    {kServiceInstalled, "\"%1\" was successfully installed.\r\n"},
    {kServiceUninstalled, "\"%1\" was successfully uninstalled.\r\n"},
    {kServiceStopped, "\"%1\" stopped successfully.\r\n"},
    {kServicePaused, "\"%1\" paused successfully.\r\n"},
    {kServiceContinued, "\"%1\" continued successfully.\r\n"},
    {kServiceText, "%1\r\n"},
    {kServiceShutdown, "\"%1\" was successfully shutdown.\r\n"},
    {kConnectFailed, "Failed to connect to the Service Control Manager, ErrorCode:%1.\r\n"},
    {kOpenFailed, "Failed to open the service, ErrorCode:%1.\r\n"},
    {kDeleteFailed, "Failed to delete the service, ErrorCode:%1.\r\n"},
};

} // namespace

// std::size keeps the count in step with the table, so an added entry needs no other change.
void Register() { platform::evlog::SetMessageTable(kTable, std::size(kTable)); }

} // namespace TrevaloMessages
