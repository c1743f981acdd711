// What the bridge's test dialog does, without its windows: it starts its own
// engine binding with its own log, shows every message the binding queues as
// a text in five boxes (the newest on top), switches reading on and off with
// the Start/Stop button, and on closing stops the engine before the binding
// and the log go.
//
// Everything here runs on the dialog's thread; the engine's threads reach
// only the binding.
#pragma once

#include "CFlatbed.h"
#include "CLogFile.h"
#include "FlatbedMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CDocuvaneInterfaceDlgModel {
public:
    static constexpr int kBoxCount = 5;
    // The message boxes, top to bottom; box 0 shows the newest text.
    static constexpr std::array<int, kBoxCount> kBoxIds {1000, 1002, 1003, 1004, 1005};
    static constexpr int kStartStopId = 1001;

    static constexpr uint32_t kFirstTimerMs = 200;
    static constexpr uint32_t kTimerMs = 20;
    static constexpr uint32_t kClosingPauseMs = 20;

    static constexpr const char* kStartCaption = "&Start";
    static constexpr const char* kStopCaption = "&Stop";

    // The dialog's log: the pipe's settings key, a title and a file of its
    // own.
    static constexpr const char* kLogTitle = "DocuvaneInterface Dialog";
    static constexpr const char* kLogBaseName = "FlatbedDlg";

    // The local time of a stamp; tests put a fixed time in.
    using LocalTimeSource = std::function<std::tm()>;

    // What the binding knows of the attached reader, for the DEVICEATTACHED
    // text; a negative status or type and an empty text are left out.
    struct DeviceInfo {
        std::string engineVersion;
        std::string serialNumber;
        int32_t barcodeStatus = -1;
        int32_t rfidStatus = -1;
        int32_t hardwareType = -1;
    };

    CDocuvaneInterfaceDlgModel();
    // Closes first when Close has not run.
    ~CDocuvaneInterfaceDlgModel();
    CDocuvaneInterfaceDlgModel(const CDocuvaneInterfaceDlgModel&) = delete;
    CDocuvaneInterfaceDlgModel& operator=(const CDocuvaneInterfaceDlgModel&) = delete;

    // Opens the log and starts the binding (its result is not shown).
    // Returns the delay of the first timer pass.
    uint32_t Initialise();

    // One timer pass: follows the reader, takes at most one message and
    // shows its text. Returns the delay of the next pass, or 0 when the
    // dialog is closing and no timer is to be set again. `changed` tells
    // whether the boxes' texts moved.
    uint32_t OnTimer(bool* changed = nullptr);

    // The click of the Start/Stop button: enables or disables the binding
    // and returns the new caption.
    const std::string& OnStartStop();
    const std::string& ButtonCaption() const { return m_caption; }

    // The text of box `index` (0 for 1000 ... 4 for 1005).
    const std::string& BoxText(int index) const;

    // Sets the closing flag and stops the engine: reading is stopped when it
    // ran and the engine is terminated, before the binding and the log go.
    // Later calls do nothing.
    void Close();
    bool IsClosing() const { return m_closing; }

    CFlatbed& Flatbed() { return m_flatbed; }
    void SetLocalTimeSource(LocalTimeSource source) { m_localTime = std::move(source); }

    // "dd/mm/yyyy @ HH:MM:SS:mmm".
    static std::string TimeStamp(const std::tm& local, unsigned milliseconds);

    // The text a message shows: its kind's heading (with the stamp where the
    // kind has one), then its body bytes.
    static std::string MessageText(int32_t kind, const uint8_t* body, size_t length,
                                   const std::string& stamp, const DeviceInfo& device);

    // Body bytes as text, exactly `length` of them: CR, LF and the printable
    // ASCII stand as they are, every other byte as "<XX>".
    static std::string BodyText(const uint8_t* body, size_t length);

private:
    std::string Stamp() const;
    DeviceInfo Device() const;
    void Show(std::string text);

    CLogFile m_log;      // declared before the binding, so it goes after it
    CFlatbed m_flatbed;
    std::array<std::string, kBoxCount> m_boxes;
    std::string m_caption = kStartCaption;
    bool m_closing = false;
    bool m_closed = false;
    LocalTimeSource m_localTime;
};
