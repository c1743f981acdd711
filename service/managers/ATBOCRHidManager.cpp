// The input interface of the maker's ATB/OCR readers (pid_0120 mi_00,
// pid_0137 mi_00, pid_0122 mi_02): identifies the reader, then turns its bytes
// into messages on the data queue, or passes them straight to the host.
#include "HidManagers.h"

#include "CDeviceInfoStore.h"
#include "Clock.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "ManagerFrame.h"

#include <exception>

using namespace managers;

namespace {

// The sleep used when the link has no byte ready.
constexpr uint32_t kIdleMs = 50;
const char kSource[] = "ATBOCRHidManager";
// A complete text with this prefix is taken as an identification reply. rfind(…, 0) == 0 is a
// prefix test.
const char kLateReplyLead[] = "VDTARSEL#MD";

} // namespace

void ATBOCRHidManager(std::unique_ptr<ManagerStartRecord> record)
{
    // With no record or no service there is nothing to log into or report to.
    if (!record || record->service == nullptr)
        return;
    LogPrint(1, "ATBOCRHidManager - Starting ATBOCR Input Interface\n");
    ManagerFrame frame(*record);
    if (!frame.Open("ATBOCRHidManager - Unable to open, ClosingDevice\n"))
        return;
    ManagerHost& host = frame.host;
    CDeviceInfoStore& store = frame.store;
    const std::string& path = frame.path;
    CHIDInterface& link = frame.link;
    // These are references, so changes to the slot and the message go into the frame that End
    // later uses.
    int& slot = frame.slot;
    std::unique_ptr<CData>& message = frame.message;

    bool identifiedByReply = false;
    try {
        WaitReaderRunning(link);
        std::string version;
        // Only these two products get the identification query, which the output manager writes on
        // their mi_01 interface.
        if (PathHas(path, "pid_0137") || PathHas(path, "pid_0120")) {
            version = ReadIdentificationReply(host, link, path, slot, &message, kSource);
            // The reader counts as identified only if the reply produced a store slot.
            identifiedByReply = slot >= 0;
        }
        // Without a reply slot, a record is looked up by path, and only failing that is a generic
        // record appended.
        if (slot < 0) {
            if (version.empty())
                version = VersionFromDeviceNumber(record->deviceNumber, link.GetDeviceNumber());
            slot = store.DeviceInfoStoreAppendByPath(path, version, "");
            if (slot < 0)
                slot = store.DeviceInfoStoreAppendDevice(path, "TARSEL", "OCR/MSR", version, "", 0);
        }
        frame.Count();
        LogPrint(1, "ATBOCRHidManager - Found Hid Device\n");

        frame.LoopStarts();
        while (ServiceRuns(host) && link.IsOpen() && link.IsReaderRunning()) {
            uint8_t b = 0;
            // When no byte is waiting, the loop sleeps instead of spinning.
            if (!link.GetNextByte(b)) {
                platform::SleepMs(kIdleMs);
                continue;
            }
            std::unique_ptr<CData> complete = HandleByte(host, message, b);
            if (!complete)
                continue;
            // Until a reply has identified the reader, a message starting with the lead is taken
            // as a late reply, not passed on as data.
            if (!identifiedByReply && complete->GetLinesText().rfind(kLateReplyLead, 0) == 0) {
                // A reply to the identification query that came after its time
                // limit: its fields replace the record taken from the table.
                const int replySlot = store.DeviceInfoStoreAppendQueryString(path, complete->GetLinesText());
                // If the reply cannot be stored, the table record stays. Later texts with the lead
                // are still queued as data, because the flag is set anyway.
                if (replySlot >= 0) {
                    store.DeviceInfoStoreRemove(slot);
                    slot = replySlot;
                }
                identifiedByReply = true;
                continue;
            }
            QueueMessage(host, std::move(complete), kSource);
        }
    } catch (const std::exception&) {
        // After an exception, End still runs below.
        LogPrint(1, "ATBOCRHidManager - InputManager:Exception");
    }

    LogPrint(1, "ATBOCRHidManager - Closing ATBOCR Input Interface (want stop = %u)\n", link.IsOpen() ? 1u : 0u);
    frame.End();
}
