/*
 * Adapts a CHIDInterface to the CLoaderLink calls that the load sequence and the XMODEM sender
 * use. Every call except Open and Close is passed through unchanged; Open points the interface at
 * the stored device path and opens it with the stored handle.
 */
#include "CHidLoaderLink.h"

CHidLoaderLink::CHidLoaderLink(CHIDInterface& link, const std::string& devicePath, CHIDInterface::HANDLE handle)
    : m_link(link), m_devicePath(devicePath), m_handle(std::move(handle))
{
}

bool CHidLoaderLink::Open()
{
    // m_link refers to an interface held elsewhere, so the path is set again before each
    // OpenDevice.
    m_link.SetDevicePath(m_devicePath);
    return m_link.OpenDevice(m_handle);
}

void CHidLoaderLink::Close()
{
    m_link.CloseDevice();
    m_handle.reset();
}

bool CHidLoaderLink::IsOpen() const
{
    return m_link.IsOpen();
}

uint16_t CHidLoaderLink::GetInputReportLength() const
{
    return m_link.GetInputReportLength();
}

uint16_t CHidLoaderLink::GetOutputReportLength() const
{
    return m_link.GetOutputReportLength();
}

bool CHidLoaderLink::GetNextByte(uint8_t& byte)
{
    return m_link.GetNextByte(byte);
}

bool CHidLoaderLink::WriteReport(const uint8_t* data, uint32_t length)
{
    return m_link.WriteReport(data, length);
}
