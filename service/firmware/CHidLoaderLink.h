// The boot loader's link as the service has it: the manager's CHIDInterface
// and the handle discovery opened. Opening again keeps the handle and starts
// the link's reader anew (the link runs one reader at a time).
#pragma once

#include "CHIDInterface.h"
#include "CLoaderLink.h"

#include <string>

class CHidLoaderLink : public CLoaderLink {
public:
    CHidLoaderLink(CHIDInterface& link, const std::string& devicePath, CHIDInterface::HANDLE handle);

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    uint16_t GetInputReportLength() const override;
    uint16_t GetOutputReportLength() const override;
    bool GetNextByte(uint8_t& byte) override;
    bool WriteReport(const uint8_t* data, uint32_t length) override;

private:
    CHIDInterface& m_link;
    std::string m_devicePath;
    CHIDInterface::HANDLE m_handle;
};
