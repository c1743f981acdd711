// Pieces the reader models share: reports that carry a count before their
// bytes, and the host-ready reports of the maker's readers.
#pragma once

#include "DeviceModel.h"

namespace hidsim {

// The descriptor of one interface of the maker's readers (vendor 0x0DB5).
platform::hid::VirtualDescriptor MakerDescriptor(uint16_t productId, uint16_t revision, const char* product,
                                                 uint16_t inputReportLength, uint16_t outputReportLength);

// The data in reports of `reportLength` bytes: `lead` (report id first), a
// count byte of at most `maxCount`, that many bytes, zeros.
std::vector<Bytes> FrameCounted(const Bytes& data, size_t reportLength, const Bytes& lead, size_t maxCount);

// The reports as the device's answer on interface `index`.
std::vector<std::pair<size_t, Bytes>> AnswersOn(size_t index, std::vector<Bytes> reports);

// What a reader model keeps of the host-ready reports it is sent.
class HostReadyRecord {
public:
    // The last state reported (1 ready, 0 not ready, -1 before the first) and
    // how many host-ready reports came.
    int HostReady() const { return m_state; }
    unsigned HostReadyReports() const { return m_reports; }

protected:
    // A host-ready report (byte 1 is 0x80 or 0x00 and every byte after it is
    // zero; the report id is the caller's) is recorded; false for any other.
    bool RecordHostReady(const Bytes& report);
    // A state the model recognised in a report of its own form.
    void RecordState(int state);

private:
    int m_state = -1;
    unsigned m_reports = 0;
};

} // namespace hidsim
