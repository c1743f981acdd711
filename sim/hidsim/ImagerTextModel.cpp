/*
 * Implements the text-report behaviour shared by the HID scan engines: one 64-byte interface,
 * texts cut into text reports, and parsing of menu and trigger output reports. Each parsed command
 * is recorded in m_commands and handed to the subclass's OnCommand. Its Answer is wrapped into a
 * "]Z0" reply text and framed with Frame. Trigger reports go to OnTrigger and get no reply.
 */
#include "ImagerTextModel.h"

#include <algorithm>

namespace hidsim {

namespace {

constexpr uint8_t SYN = 0x16, CR = 0x0D, ACK = 0x06, ENQ = 0x05;

} // namespace

ImagerTextModel::ImagerTextModel(uint16_t vendorId, uint16_t productId, uint16_t revision, const char* product)
{
    m_desc.vendorId = vendorId;
    m_desc.productId = productId;
    m_desc.versionNumber = revision;
    // The manufacturer string depends only on whether the vendor id is the maker's 0x0DB5.
    m_desc.manufacturer = vendorId == 0x0DB5 ? "Tarsel" : "HHP";
    m_desc.product = product;
    m_desc.inputReportLength = kReportLength;
    m_desc.outputReportLength = kReportLength;
}

std::vector<platform::hid::VirtualDescriptor> ImagerTextModel::Interfaces() const
{
    return {m_desc};
}

std::vector<Bytes> ImagerTextModel::Frame(const Bytes& data) const
{
    // The first three bytes at most are the AIM identifier, repeated in bytes 2-4 of every report;
    // a shorter text leaves zeros there.
    Bytes header(3, 0);
    std::copy(data.begin(), data.begin() + static_cast<long>(std::min<size_t>(3, data.size())), header.begin());
    const size_t start = std::min<size_t>(3, data.size());
    std::vector<Bytes> reports;
    size_t at = start;
    // A do-while, so an empty text, or one that is only an AIM identifier, still goes out as one
    // report with count 0. A 100-byte text has 97 data bytes: reports of 56 and 41, with byte 63
    // set to 1 and then 0.
    do {
        const size_t count = std::min(kTextChunk, data.size() - at);
        Bytes report(kReportLength, 0);
        report[0] = kTextReportId;
        report[1] = static_cast<uint8_t>(count);
        std::copy(header.begin(), header.end(), report.begin() + 2);
        std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + count),
                  report.begin() + 5);
        at += count;
        report[kReportLength - 1] = at < data.size() ? 1 : 0;
        reports.push_back(std::move(report));
    } while (at < data.size());
    return reports;
}

std::vector<std::pair<size_t, Bytes>> ImagerTextModel::OnOutputReport(size_t index, const Bytes& report)
{
    std::vector<std::pair<size_t, Bytes>> answers;
    if (index != 0 || report.size() < 5 || report[0] != kMenuReportId)
        return answers;
    if (report[1] == 3 && report[2] == SYN && report[4] == CR && (report[3] == 't' || report[3] == 'u')) {
        OnTrigger(report[3] == 't');
        return answers;
    }
    // SYN 'M' CR, the command, '.': the length byte counts all of them.
    const size_t length = report[1];
    if (length < 5 || report.size() < 2 + length || report[2] != SYN || report[3] != 'M' || report[4] != CR ||
        report[1 + length] != '.')
        return answers;
    std::string name(report.begin() + 5, report.begin() + static_cast<long>(1 + length));
    char terminator = '.';
    // Length is at least 5, so the command has at least one byte; a trailing '!' or '.' is split
    // off, otherwise the closing '.' is the terminator.
    if (name.back() == '!' || name.back() == '.') {
        terminator = name.back();
        name.pop_back();
    }
    // Recorded before OnCommand, so silent commands are counted too.
    m_commands.push_back(name + terminator);
    const Answer answer = OnCommand(name, terminator);
    if (answer.status == Status::Silent)
        return answers;
    std::string text = "]Z0" + answer.body;
    text += static_cast<char>(answer.status == Status::Ack ? ACK : ENQ);
    text += terminator;
    for (Bytes& r : Frame(Bytes(text.begin(), text.end())))
        answers.emplace_back(0, std::move(r));
    return answers;
}

size_t ImagerTextModel::CommandCount(const std::string& nameAndTerminator) const
{
    return static_cast<size_t>(std::count(m_commands.begin(), m_commands.end(), nameAndTerminator));
}

} // namespace hidsim
