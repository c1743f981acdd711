// The pieces every manager thread shares: handling of the bytes a reader
// sends, the identification reply reader, the version from the device number
// and the end of a manager (back-off, then the device-removed flag).
#pragma once

#include "CData.h"
#include "CHIDInterface.h"
#include "ManagerStartRecord.h"

#include <cstdint>
#include <memory>
#include <string>

class ManagerHost;

namespace managers {

// Identification commands (bytes after the report id).
extern const uint8_t kQuerySoForm[6];   // SO STX ESC 'Q' ETX SI
extern const uint8_t kQueryFsForm[6];   // FS STX ESC 'Q' ETX GS

constexpr uint32_t kReplyFirstWaitMs = 100;
constexpr uint32_t kReplyPassMs = 20;
constexpr uint32_t kReplyLimitMs = 2200;
constexpr uint32_t kQuietMs = 100;
constexpr uint32_t kReaderStartMs = 500;  // how long a new link's reader may take to come up

// A new message as the managers build them: no source name, no ETX guard.
std::unique_ptr<CData> NewMessage();

// One received byte. With PassThru set it goes straight to host link 1.
// Otherwise it is added to the message; when that completes the message, the
// complete message is handed back and a new one begun in its place.
std::unique_ptr<CData> HandleByte(ManagerHost& host, std::unique_ptr<CData>& message, uint8_t byte);

// Appends a complete message to the data queue and traces its SITA bytes
// ("Rx", the manager's name as source).
void QueueMessage(ManagerHost& host, std::unique_ptr<CData> message, const char* source);

// Collects an identification reply text (at most kReplyLimitMs; ends early on
// the service's stop or busy flag). Complete when `complete` is set. With
// `raw` given, every byte taken from the link goes there as it came.
std::string ReadReplyText(ManagerHost& host, CHIDInterface& link, bool& complete, std::string* raw = nullptr);

// A text with STX, an ETX after its first character and a '#' after its
// first character.
bool IsDeviceInfoText(const std::string& text);

// True when the bytes begin as a framed reader message does: a SITA lead-in
// (SO, FS, RS, 0x81 or 0x82) and STX, or the ARINC STX and a device byte
// (0xA0 to 0xEF).
bool IsFramedMessage(const std::string& raw);

// What a reader sent in answer to an identification query.
enum class ReplyKind {
    DeviceInfo, // a device-information text
    Read,       // a framed reader message that was waiting when the query came
    Other,      // anything else (a text whose remainder may be a version)
};

// The bytes are framed when their first STX follows a SITA lead-in or is
// followed by an ARINC device byte. A complete text that is a
// device-information text is DeviceInfo, unless the bytes are framed and the
// text after its STX does not begin "VD" (a read that carries '#'); other
// framed bytes are a Read.
ReplyKind ClassifyReply(const std::string& raw, const std::string& text, bool complete);

// Feeds the bytes through HandleByte; each message they complete goes to
// the data queue (QueueMessage, with `source`).
void FeedBytes(ManagerHost& host, std::unique_ptr<CData>& message, const std::string& bytes, const char* source);

// Reads the reply; a device-information text goes to the store (slot set).
// With `message` given (the ATB/OCR input manager), a read that was waiting
// in the reader is no reply (ClassifyReply): its bytes go through the message
// as any read does and the bytes after it are left on the link for the
// manager's loop (the reply then comes as a late one); no version is taken
// from it. Without (the light-swipe engine, whose version reply is framed
// itself), every text that is no device-information text is a reply. Otherwise, while no slot was
// obtained, the text without its first six characters, trimmed, is the
// firmware version. Except after a read, discards bytes until none has come
// for 100 ms (DiscardUntilQuiet, which keeps a read that follows).
std::string ReadIdentificationReply(ManagerHost& host, CHIDInterface& link, const std::string& devicePath, int& slot,
                                    std::unique_ptr<CData>* message = nullptr, const char* source = "");

// Discards incoming bytes until none has come for kQuietMs. With `message`
// given, the start of a framed reader message (a lead-in and STX, or STX and
// an ARINC device byte) ends the discarding: a read that follows the reply
// at once is no leftover of it. Its first bytes go through the message
// (FeedBytes, with `source`); the rest stays on the link.
void DiscardUntilQuiet(ManagerHost& host, CHIDInterface& link, std::unique_ptr<CData>* message = nullptr,
                       const char* source = "");

// "%d" of the start record's device number when that is neither 255 nor 0,
// else of the link's when that is not 255, else empty.
std::string VersionFromDeviceNumber(uint32_t recordNumber, uint32_t linkNumber);

// The device number a version is made of, by the rule above; false when
// neither number serves.
bool ChosenDeviceNumber(uint32_t recordNumber, uint32_t linkNumber, uint32_t& number);

// Waits until the link's reader runs (at most kReaderStartMs).
bool WaitReaderRunning(const CHIDInterface& link);

// True while the manager's loop may go on by the service's flags.
bool ServiceRuns(const ManagerHost& host);

// The end of a manager whose device went away or failed: after the back-off
// for its path (see CRestartBackoff), the device-removed flag.
void SignalDeviceRemoved(const ManagerStartRecord& record, uint64_t loopMs);

bool PathHas(const std::string& path, const char* text);

// True when the file at `path` can be opened for reading now (firmware
// files, programs the service starts).
bool CanOpenForReading(const std::string& path);

} // namespace managers
