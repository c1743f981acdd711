/*
 * Simulates the engines' boot loader on one HID interface. OnOutputReport strips the length-byte
 * framing and answers the version and run commands. Other bytes are gathered into XMODEM packets,
 * which OnPacket checks and acknowledges. Poll carries the clock, sending 'C' while idle and
 * abandoning stalled transfers. EndTransfer is the reset shared by EOT, cancel and timeout, and
 * the run command gives the last kept load to the successor factory.
 */
#include "BootLoaderModel.h"

#include <algorithm>
#include <array>

namespace hidsim {

namespace {

constexpr uint8_t SOH = 0x01;
constexpr uint8_t STX = 0x02;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t kUnknownAnswer = '?';
constexpr uint8_t kReportVersion = 0xE5;
constexpr uint8_t kRunApplication = 0xE7;

// A transfer that has seen no packet for this long is given up, and the
// loader says 'C' again (the sender repeats a packet after 1500 ms).
constexpr uint64_t kAbandonMs = 2500;

// The receiver's own CRC-16 (polynomial 0x1021, initial 0), table-driven, so
// that the sender's is checked against a second making.
const std::array<uint16_t, 256>& CrcTable()
{
    // Built once on first use: each entry is i shifted into the high byte and run through eight
    // MSB-first steps of polynomial 0x1021.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i << 8;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 0x8000) ? ((value << 1) ^ 0x1021) : (value << 1);
            t[i] = static_cast<uint16_t>(value);
        }
        return t;
    }();
    return table;
}

uint16_t PacketCrc(const uint8_t* data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ CrcTable()[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

} // namespace

BootLoaderModel::BootLoaderModel(const std::string& version, uint32_t readyIntervalMs)
    : m_version(version), m_readyIntervalMs(readyIntervalMs)
{
}

std::vector<platform::hid::VirtualDescriptor> BootLoaderModel::Interfaces() const
{
    platform::hid::VirtualDescriptor d;
    d.vendorId = kVendorId;
    d.productId = kProductId;
    d.versionNumber = 0x0100;
    d.manufacturer = "Tarsel";
    d.product = "Boot loader";
    d.inputReportLength = kReportLength;
    d.outputReportLength = kReportLength;
    return {d};
}

std::vector<Bytes> BootLoaderModel::Frame(const Bytes& data) const
{
    // 62 data bytes fit after the report id and count byte: 130 bytes go out as 62, 62 and 6, and
    // no bytes give no reports.
    constexpr size_t kPiece = kReportLength - 2;
    std::vector<Bytes> reports;
    for (size_t at = 0; at < data.size(); at += kPiece) {
        const size_t n = std::min(kPiece, data.size() - at);
        Bytes report(kReportLength, 0);
        report[1] = static_cast<uint8_t>(n);
        std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n), report.begin() + 2);
        reports.push_back(std::move(report));
    }
    return reports;
}

void BootLoaderModel::EndTransfer()
{
    m_inTransfer = false;
    m_haveBlock = false;
    m_expected = 0;
    // Drops any partial load, so a cancelled or timed-out transfer adds nothing to m_loads.
    m_current = Load();
    m_packet.clear();
    // The next 'C' waits a full ready interval from here.
    m_lastReady = m_now;
}

Bytes BootLoaderModel::Answer(uint8_t byte) const
{
    return Bytes{byte};
}

Bytes BootLoaderModel::OnPacket()
{
    // Numbered before the silent and fault checks, so fault numbers count every packet that
    // arrives, answered or not.
    ++m_packets;
    const Bytes packet = m_packet;
    m_packet.clear();
    if (m_silent)
        return {};
    const auto fault = m_faults.find(m_packets);
    if (fault != m_faults.end()) {
        // A fault replaces the real check: the packet is neither validated nor kept, and only
        // Cancel ends the transfer.
        switch (fault->second) {
        case Fault::Nak:
            return Answer(NAK);
        case Fault::Silent:
            return {};
        case Fault::Cancel:
            EndTransfer();
            return Answer(CAN);
        case Fault::Unknown:
            return Answer(kUnknownAnswer);
        }
    }

    if (packet[0] == EOT) {
        // A load is kept only if at least one block, the name block included, was kept.
        if (m_haveBlock)
            m_loads.push_back(m_current);
        EndTransfer();
        return Answer(ACK);
    }

    // The caller has gathered 133 bytes for SOH and 1029 for STX, so the block and its CRC, high
    // byte first, lie inside the packet.
    const size_t blockSize = packet[0] == SOH ? 128 : 1024;
    const uint8_t number = packet[1];
    const uint8_t* block = packet.data() + 3;
    const uint16_t crc = static_cast<uint16_t>((packet[3 + blockSize] << 8) | packet[4 + blockSize]);
    // The third byte must complement the block number, so block 1 carries 0xFE and the two add to
    // 0xFF.
    if (static_cast<uint8_t>(number + packet[2]) != 0xFF || PacketCrc(block, blockSize) != crc) {
        ++m_crcErrors;
        return Answer(NAK);
    }

    // m_expected - 1 wraps in uint8_t: after block 255 the expected number is 0, and a repeat of
    // 255 is still recognised.
    if (m_haveBlock && number == static_cast<uint8_t>(m_expected - 1))
        return Answer(ACK);  // our ACK was lost: the block came again
    // Only the first kept block may be 0 (the name) or 1 (data with no name block); after that
    // each block must carry m_expected.
    const bool nameBlock = !m_haveBlock && number == 0;
    const bool firstData = !m_haveBlock && number == 1;
    if (!nameBlock && !firstData && !(m_haveBlock && number == m_expected)) {
        ++m_sequenceErrors;
        EndTransfer();
        return Answer(CAN);
    }
    m_blockNumbers.push_back(number);
    if (nameBlock) {
        const uint8_t* end = std::find(block, block + blockSize, 0);
        m_current.name.assign(block, end);
        // Padding error when no zero ends the name or a non-zero byte follows the zero; the name
        // is kept either way.
        if (end == block + blockSize || std::any_of(end, block + blockSize, [](uint8_t b) { return b != 0; }))
            ++m_paddingErrors;
    } else {
        m_current.data.insert(m_current.data.end(), block, block + blockSize);
    }
    m_haveBlock = true;
    m_expected = static_cast<uint8_t>(number + 1);
    return Answer(ACK);
}

std::vector<std::pair<size_t, Bytes>> BootLoaderModel::OnOutputReport(size_t index, const Bytes& report)
{
    std::vector<std::pair<size_t, Bytes>> answers;
    // Data comes only on interface 0, with report id 0 and bit 7 set in the count byte; the count
    // is clipped to the bytes the report holds.
    if (index != 0 || report.size() < 2 || report[0] != 0x00 || (report[1] & 0x80) == 0)
        return answers;
    const size_t n = std::min<size_t>(report[1] & 0x7F, report.size() - 2);
    const uint8_t* data = report.data() + 2;

    // A lone command byte counts as a command only between packets; inside a packet the same value
    // is data.
    if (m_packet.empty() && n == 1 && (data[0] == kReportVersion || data[0] == kRunApplication)) {
        if (data[0] == kReportVersion) {
            ++m_versionQuestions;
            if (!m_version.empty()) {
                const std::string text = m_version + "\r\n";
                for (Bytes& r : Frame(Bytes(text.begin(), text.end())))
                    answers.emplace_back(0, std::move(r));
            }
        } else {
            ++m_runCommands;
            if (m_factory) {
                // With no completed load, the factory gets an empty name and file.
                const Load last = m_loads.empty() ? Load() : m_loads.back();
                m_successor = m_factory(last.name, last.data);
            }
        }
        return answers;
    }

    m_inTransfer = true;
    m_lastPacket = m_now;
    m_packet.insert(m_packet.end(), data, data + n);
    Bytes out;
    while (!m_packet.empty()) {
        size_t need = 0;
        if (m_packet[0] == EOT)
            need = 1;
        else if (m_packet[0] == SOH)
            need = 128 + 5;
        else if (m_packet[0] == STX)
            need = 1024 + 5;
        if (need == 0) {
            // Leading bytes that cannot begin a packet are dropped, so parsing resumes at the next
            // SOH, STX or EOT.
            m_packet.erase(m_packet.begin());  // not the start of a packet
            continue;
        }
        // An incomplete packet waits in m_packet for the next output report.
        if (m_packet.size() < need)
            break;
        // Bytes after the packet are set aside because OnPacket reads and clears m_packet; they
        // are put back to start the next packet.
        const Bytes rest(m_packet.begin() + static_cast<long>(need), m_packet.end());
        m_packet.resize(need);
        const Bytes answer = OnPacket();
        out.insert(out.end(), answer.begin(), answer.end());
        m_packet.insert(m_packet.end(), rest.begin(), rest.end());
    }
    // The answers to all packets in this report go out together on interface 0.
    for (Bytes& r : Frame(out))
        answers.emplace_back(0, std::move(r));
    return answers;
}

std::vector<std::pair<size_t, Bytes>> BootLoaderModel::Poll(uint64_t nowMs)
{
    m_now = nowMs;
    if (m_inTransfer && nowMs - m_lastPacket >= kAbandonMs) {
        EndTransfer();
        // Zero lets 'C' go out in this same call once nowMs has reached one ready interval.
        m_lastReady = 0;  // ready again at once
    }
    // With the 1000 ms default and the last 'C' at 3000, a poll at 3500 sends nothing and one at
    // 4000 sends the next.
    if (m_inTransfer || nowMs - m_lastReady < m_readyIntervalMs)
        return {};
    m_lastReady = nowMs;
    return {{0, Frame(Bytes{'C'})[0]}};
}

std::unique_ptr<DeviceModel> BootLoaderModel::TakeSuccessor()
{
    // Moves the successor out, so a second call yields null until another run command.
    return std::move(m_successor);
}

} // namespace hidsim
