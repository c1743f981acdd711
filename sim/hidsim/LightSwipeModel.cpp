/*
 * Simulates the light-swipe engine: a descriptor with the maker's vendor for product 0x0130,
 * counted framing through FrameCounted, and an answer only to the exact SO-form query. Every other
 * report goes to the host-ready record.
 */
#include "LightSwipeModel.h"

#include "ModelFraming.h"
#include "Player.h"

namespace hidsim {

namespace {

const Bytes kSoQuery = {0x00, 0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F};

} // namespace

const char* LightSwipeModel::DefaultReply()
{
    return "\x0E\x02VER: 1.02\x0F";
}

LightSwipeModel::LightSwipeModel(uint16_t revision, const std::string& reply) : m_revision(revision), m_reply(reply)
{
}

std::vector<platform::hid::VirtualDescriptor> LightSwipeModel::Interfaces() const
{
    return {MakerDescriptor(0x0130, m_revision, "Light-swipe engine", kReportLength, kReportLength)};
}

std::vector<Bytes> LightSwipeModel::Frame(const Bytes& data) const
{
    // 65-byte reports leave 63 bytes after the report id and count byte, so a 70-byte text goes
    // out as 63 and then 7.
    return FrameCounted(data, kReportLength, {0x00}, kMaxCount);
}

std::vector<std::pair<size_t, Bytes>> LightSwipeModel::OnOutputReport(size_t index, const Bytes& report)
{
    std::vector<std::pair<size_t, Bytes>> answers;
    if (index != 0 || report.size() < 2 || report[0] != 0)
        return answers;
    if (ReportMatches(report, kSoQuery)) {
        ++m_queries;
        answers = AnswersOn(0, Frame(Bytes(m_reply.begin(), m_reply.end())));
    } else {
        RecordHostReady(report);
    }
    return answers;
}

} // namespace hidsim
