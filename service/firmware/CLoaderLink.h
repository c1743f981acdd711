// What the load sequence and the XMODEM sender use of the boot loader's HID
// link: open and close it, its report lengths, its byte queue (whole input
// reports, report id first) and output reports. CHidLoaderLink is the service's
// (over CHIDInterface); tests bring a loader of their own.
#pragma once

#include <cstdint>

class CLoaderLink {
public:
    virtual ~CLoaderLink() = default;

    // Opens the interface for the load sequence (again); false when it cannot.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual uint16_t GetInputReportLength() const = 0;
    virtual uint16_t GetOutputReportLength() const = 0;

    // The oldest queued byte; false when the queue is empty. Never waits.
    virtual bool GetNextByte(uint8_t& byte) = 0;

    // One output report from the data (report id first), zero-filled to the
    // output report length.
    virtual bool WriteReport(const uint8_t* data, uint32_t length) = 0;
};
