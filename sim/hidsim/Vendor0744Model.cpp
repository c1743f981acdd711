/*
 * Describes the 0x0744 device as one 33-byte interface numbered 2 of 3. It frames outgoing data
 * through FrameCounted with a 0x00 '0' prefix and at most 30 bytes per report, and records the
 * host's readiness from output reports.
 */
#include "Vendor0744Model.h"

#include "ModelFraming.h"
#include "Player.h"

namespace hidsim {

namespace {

const Bytes kReady = {0x00, 0x10, 0x00, 0x00, 0xf8, 0x4c, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x54, 0x68,
                      0x00, 0xb4, 0xff, 0xb8, 0x00, 0x86, 0x5f, 0x40, 0x00, 0x01};
const Bytes kNotReady = {0x00, 0x20, 0x00, 0x00, 0xe0, 0x49, 0x71, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x4f, 0x71,
                         0x00, 0xb4, 0xff, 0xc1, 0x00, 0x86, 0x5f, 0x40, 0x00, 0x01};

} // namespace

std::vector<platform::hid::VirtualDescriptor> Vendor0744Model::Interfaces() const
{
    platform::hid::VirtualDescriptor d;
    d.vendorId = 0x0744;
    d.productId = 0x001d;
    d.versionNumber = 0x0100;
    d.interfaceNumber = 2;
    d.interfaceCount = 3;
    d.manufacturer = "Input device";
    d.product = "0744 input device";
    d.inputReportLength = kReportLength;
    d.outputReportLength = kReportLength;
    return {d};
}

std::vector<Bytes> Vendor0744Model::Frame(const Bytes& data) const
{
    return FrameCounted(data, kReportLength, {0x00, '0'}, kMaxCount);
}

std::vector<std::pair<size_t, Bytes>> Vendor0744Model::OnOutputReport(size_t index, const Bytes& report)
{
    // Only index 0 is checked, and only a report matching one of the two fixed blocks (zeros after
    // it allowed) changes the state; anything else is ignored and nothing is sent back.
    if (index == 0 && (ReportMatches(report, kReady) || ReportMatches(report, kNotReady)))
        RecordState(ReportMatches(report, kReady) ? 1 : 0);
    return {};
}

} // namespace hidsim
