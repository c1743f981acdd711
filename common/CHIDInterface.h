// The service's link to one HID interface of a reader: finds the interface by
// its member index among the present HID interfaces, opens it, runs a reader
// thread that turns input reports into a byte queue (or into texts), and
// writes output reports.
//
// Two threads use a link: its reader thread fills the queue, and the owner
// (a manager thread, or device discovery) takes bytes, writes reports and
// opens and closes. Only the owner closes the device: a reader that meets a
// device error marks the link failed and ends; the owner then sees IsOpen or
// IsReaderRunning false and closes, so no write can reach a handle that has
// been given to another device.
#pragma once

#include "hid/Hid.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CHIDInterface {
public:
    // An open HID interface; empty is the null handle.
    using HANDLE = platform::hid::DeviceHandle;

    static constexpr uint32_t kNoDeviceNumber = 255;
    static constexpr uint32_t kReaderWakeMs = 50;     // the reader looks at its run flag this often
    static constexpr uint32_t kReaderStopMs = 1000;   // how long a close waits for the reader
    static constexpr uint32_t kWriteWaitMs = 1000;    // how long a write waits for the device
    static constexpr size_t kDeviceTextMax = 299;     // hardware id, location and instance id
    // The longest text of text mode: the longest reading an imager sends (a
    // QR symbol holds at most 7089 characters) with a wide margin. A device
    // that goes on past it loses the rest of that text, with one log line.
    static constexpr size_t kMaxTextBytes = 16384;

    CHIDInterface();
    virtual ~CHIDInterface();
    CHIDInterface(const CHIDInterface&) = delete;
    CHIDInterface& operator=(const CHIDInterface&) = delete;

    // The interface of the given member index among the present interfaces of
    // the class, opened exclusively. Sets the device path, hardware id,
    // location, instance id and the device number (from "rev_" in the hardware
    // id). A null handle with an empty device path: no interface has this
    // index; with a path: it exists but could not be opened (another opener
    // holds it, say). The device path is emptied first.
    HANDLE GetDeviceViaInterface(const std::string& classGuid, uint32_t memberIndex);

    // The first of the present interfaces (at most 100) whose path holds both
    // texts (an empty text matches every path) and that carries the vendor
    // (0: any) and product id, opened exclusively with its reader started.
    // Only that interface is opened. One with neither input nor output
    // reports ends the search: false.
    bool OpenByIds(uint16_t vendorId, uint16_t productId, const std::string& pathText1,
                   const std::string& pathText2);
    // Takes the handle (the link owns it from now on) and starts the reader.
    // A reader still running and a different handle held before are ended
    // first. False for a null handle.
    bool OpenDevice(HANDLE handle);

    // Reads the report lengths of the held handle (0 when there is none).
    void GetCaps();

    // Stops the reader (waiting at most kReaderStopMs), closes the handle.
    void CloseDevice();

    // One output report: the report id, then either the data alone (when the
    // output report is exactly one byte longer than the data and flags is 0)
    // or a length byte (flags | length) and the data; zero-filled. A length
    // byte carries lengths 0 to 7 only.
    bool Write(uint8_t reportId, const uint8_t* data, uint32_t length, uint8_t flags);

    // One output report from the data, which starts with its report id; cut
    // or zero-filled to the output report length.
    bool WriteReport(const uint8_t* data, uint32_t length);
    bool WriteText(const std::string& text);

    // The oldest queued byte. The 32-bit form gives 255 when the queue is empty.
    bool GetNextByte(uint8_t& byte);
    bool GetNextByte(uint32_t& byte);

    // The oldest complete text of text mode.
    bool GetNextText(std::string& text);

    // Queues one input report by the rules of the interface (see the .cpp);
    // the reader calls it for each report it receives.
    void QueueReport(const uint8_t* report, size_t length);

    bool IsOpen() const;
    uint32_t GetDeviceNumber() const { return m_deviceNumber; }
    bool IsReaderRunning() const;

    // The raw-report switch lets the reply reports of the ATB/OCR readers
    // through whole; text mode assembles the reports of other interfaces into
    // texts. Both are off after construction.
    void SetRawReports(bool on);
    void SetTextMode(bool on);

    const std::string& GetDevicePath() const { return m_devicePath; }
    // A manager thread gives its link the path of the interface it was handed
    // before it opens it.
    void SetDevicePath(const std::string& path) { m_devicePath = path; }
    const std::string& GetHardwareId() const { return m_hardwareId; }
    const std::string& GetLocationInfo() const { return m_locationInfo; }
    const std::string& GetInstanceId() const { return m_instanceId; }
    uint16_t GetInputReportLength() const { return m_inputReportLength; }
    uint16_t GetOutputReportLength() const { return m_outputReportLength; }

    // The revision number in a hardware id: the decimal digits after "rev"
    // (and one '_'), in any letter case; 255 without "rev".
    static uint32_t DeviceNumberFromHardwareId(const std::string& hardwareId);

    // True for the interfaces of the maker's ATB/OCR readers, whose reports
    // carry a length byte.
    static bool IsAtbOcrPath(const std::string& devicePath);

private:
    struct Queue;
    struct ReaderRun;

    static void ReaderProc(std::shared_ptr<ReaderRun> run);
    static void Reader(ReaderRun& run);
    void StopReader();

    std::shared_ptr<Queue> m_queue;       // byte queue and texts, shared with the reader
    std::shared_ptr<ReaderRun> m_reader;  // the current reader's flags, null before the first open
    std::thread m_thread;

    std::vector<uint8_t> m_outputBuffers[2];
    uint8_t m_lastOutputBuffer = 0;

    uint32_t m_deviceNumber = kNoDeviceNumber;
    std::string m_devicePath;
    std::string m_hardwareId;
    std::string m_locationInfo;
    std::string m_instanceId;
    HANDLE m_handle;
    uint16_t m_inputReportLength = 0;
    uint16_t m_outputReportLength = 0;
};
