/*
 * Sends a file to a boot loader with XMODEM-CRC over HID reports, on a thread that StartThread
 * creates. The thread reads the whole file, and StartSending waits for the receiver's 'C', then
 * sends an optional name block, the data blocks and EOT. Afterwards the thread settles, drains the
 * read queue, and sets m_complete before m_finished. Incoming bytes go from the read link through
 * m_deframer into m_received, and outgoing packets are split into output reports by
 * loader::FrameOutput. Cancel and StopThread set m_cancel, which every wait checks, and then join
 * the thread.
 */
#include "CXModem.h"

#include "ByteText.h"
#include "Clock.h"
#include "Crc16Xmodem.h"
#include "HexDigit.h"
#include "Log.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>

namespace {

// Replaces every occurrence of `what` (as written) by `with`, left to right.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // An empty pattern would match at every position without advancing, so it changes nothing.
    if (what.empty())
        return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not matched again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The loader names and how long their lead is.
struct LoaderName {
    const char* spelling;
    size_t lead;
};
// BlockName checks the entries in order; lead is the number of leading name characters compared
// with the spelling, and here it equals each spelling's length.
const LoaderName kLoaderNames[] = {{"QLLDxxx", 7}, {"JTLD1", 5}, {"HVLD520", 7}};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& buffer, uint32_t& length)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Reading fails when the size is negative or at least UINT32_MAX, so the length always fits
    // the uint32_t counters that StartSending uses.
    if (size < 0 || static_cast<uint64_t>(size) >= std::numeric_limits<uint32_t>::max())
        return false;
    in.seekg(0, std::ios::beg);
    length = static_cast<uint32_t>(size);
    // The buffer holds the data plus one trailing zero byte, so an empty file gives length 0 and a
    // one-byte buffer.
    buffer.assign(static_cast<size_t>(length) + 1, 0);
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(length));
    // Returns true only when every byte of the measured size was read.
    return static_cast<uint64_t>(in.gcount()) == length;
}

} // namespace

CXModem::~CXModem()
{
    // Cancel sets the cancel flag and, when a thread exists, waits for it and joins it, so the
    // thread does not run on while the object is destroyed.
    Cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void CXModem::SetLinks(CLoaderLink* readLink, CLoaderLink* writeLink)
{
    m_readLink = readLink;
    m_writeLink = writeLink;
}

void CXModem::SetPath(const std::string& path)
{
    m_path = path;
}

bool CXModem::StartThread(bool oneK, bool sendName)
{
    // The mode and result flags are set before the link check, so a refused start still reports
    // not complete and not finished.
    m_oneK = oneK;
    m_sendName = sendName;
    m_complete = 0;
    m_finished = 0;
    if (m_readLink == nullptr || m_writeLink == nullptr)
        return false;
    if (m_thread.joinable())
        m_thread.join();  // the thread of the last transfer has ended (finished)
    // The cancel flag is cleared only once no thread runs. m_running is set before the thread
    // exists, so StopThread waits even for a thread that has not yet entered its body.
    m_cancel = 0;
    m_running = 1;
    try {
        m_thread = std::thread([this] { ProcessSendXModem(); });
    } catch (const std::exception&) {
        // No thread exists, so nothing else would clear m_running.
        m_running = 0;
        return false;
    }
    return true;
}

void CXModem::Cancel()
{
    m_cancel = 1;
    if (m_thread.joinable())
        StopThread();
}

void CXModem::StopThread()
{
    m_cancel = 1;
    // Polls m_running every 10 ms for up to kStopWaitMs (2000 ms), then joins whether or not the
    // flag has fallen.
    const uint64_t end = platform::NowMs() + kStopWaitMs;
    while (m_running.load() != 0 && platform::NowMs() < end)
        platform::SleepMs(10);
    if (m_running.load() != 0) {
        // Every wait of the thread is bounded and looks at the cancel flag, so
        // it ends soon; it uses this object and the links, so it is waited for
        // rather than left behind.
        LogPrint(1, "CXModem::StopThread - XXX  Thread did not end in time\n");
    }
    if (m_thread.joinable())
        m_thread.join();
    // Bytes the loader sent after the thread stopped reading are thrown away, so the next
    // transfer's wait for 'C' starts from new input.
    DrainReadLink();
    m_running = 0;
}

void CXModem::DrainReadLink()
{
    uint8_t b = 0;
    if (m_readLink != nullptr)
        while (m_readLink->GetNextByte(b)) {
        }
}

bool CXModem::Pause(uint32_t ms)
{
    // For example, ms 1000 sleeps in steps of at most kAnswerPollMs (20 ms), about 50 steps, and
    // checks the cancel flag before each step.
    const uint64_t end = platform::NowMs() + ms;
    while (platform::NowMs() < end) {
        if (m_cancel.load() != 0)
            return false;
        platform::SleepMs(std::min<uint64_t>(kAnswerPollMs, end - platform::NowMs()));
    }
    return m_cancel.load() == 0;
}

void CXModem::ProcessSendXModem()
{
    LogPrint(1, "\nCXModem::ProcessSendXModem - Thread for SendXModem has started\n");
    m_finished = 0;
    bool complete = false;
    try {
        std::vector<uint8_t> buffer;
        uint32_t length = 0;
        // A file that cannot be read, or an exception, leaves the transfer not complete; the
        // settle, drain and flag updates below run in every case.
        if (ReadWholeFile(m_path, buffer, length)) {
            // With sendName off, the empty path makes StartSending leave out the name block.
            StartSending(buffer.data(), length, m_oneK, m_sendName ? m_path : std::string());
            complete = IsComplete();
        } else {
            LogPrint(1, "CXModem::ProcessSendXModem - Unable to read %s\n", m_path.c_str());
        }
    } catch (const std::exception&) {
        complete = false;
    }
    m_complete = complete ? 1 : 0;
    // The pause lets the loader's last answers arrive so the drain takes them; a cancel cuts it
    // short.
    Pause(kSettleMs);
    DrainReadLink();
    m_running = 0;
    // m_finished is stored last, after m_complete, so an owner that sees IsFinished also sees the
    // final IsComplete.
    m_finished = 1;
    LogPrint(1, "\nCXModem::ProcessSendXModem - Thread for SendXModem has finished\n");
}

bool CXModem::NextByte(uint8_t& byte)
{
    if (m_readLink != nullptr && m_readLink->IsOpen()) {
        // An input report length of 0 leaves the link's queue untouched.
        const uint16_t irl = m_readLink->GetInputReportLength();
        uint8_t b = 0;
        // Every queued byte passes through the deframer, and only the bytes for which Take returns
        // true are kept, in order, in m_received.
        while (irl != 0 && m_readLink->GetNextByte(b))
            if (m_deframer.Take(b, irl))
                m_received.push_back(b);
    }
    if (m_received.empty())
        return false;
    byte = m_received.front();
    m_received.pop_front();
    return true;
}

bool CXModem::WriteBytes(const uint8_t* data, size_t length)
{
    if (m_writeLink == nullptr)
        return false;
    // The reports that FrameOutput makes for the writer's output report length are written in
    // order.
    for (const std::vector<uint8_t>& report : loader::FrameOutput(data, length, m_writeLink->GetOutputReportLength()))
        if (!m_writeLink->WriteReport(report.data(), static_cast<uint32_t>(report.size())))
            return false;  // the rest is dropped; the missing answer makes the packet go again
    return true;
}

std::vector<uint8_t> CXModem::Packet(const uint8_t* data, size_t dataLength, uint8_t blockNumber, size_t blockSize,
                                     uint8_t header, bool nameBlock)
{
    // The fill value presets the padding: 0x00 in the name block, so the name ends in a zero, and
    // 0xFF for data. For example, 100 data bytes in 128-byte block 3 give 133 bytes: 0x01, 3, 252,
    // the 100 bytes, 28 bytes of 0xFF, then the CRC.
    std::vector<uint8_t> packet(blockSize + 5, nameBlock ? 0x00 : 0xFF);
    packet[0] = header;
    packet[1] = blockNumber;
    packet[2] = static_cast<uint8_t>(255 - blockNumber);
    if (data != nullptr)
        std::copy(data, data + std::min(dataLength, blockSize), packet.begin() + 3);
    // The CRC covers only the blockSize payload bytes, padding included, and not the header or the
    // block numbers.
    const uint16_t crc = Crc16Xmodem(packet.data() + 3, blockSize);
    packet[blockSize + 3] = static_cast<uint8_t>(crc >> 8);
    packet[blockSize + 4] = static_cast<uint8_t>(crc & 0xFF);
    return packet;
}

void CXModem::SendPacket(const uint8_t* data, uint8_t blockNumber, size_t blockSize, uint8_t header,
                         size_t dataLength, bool nameBlock)
{
    const std::vector<uint8_t> packet = Packet(data, dataLength, blockNumber, blockSize, header, nameBlock);
    // The write result is not checked here; a packet that does not arrive gets no ACK, and
    // StartSending sends it again.
    WriteBytes(packet.data(), packet.size());
}

std::string CXModem::BlockName(const std::string& path)
{
    // For example, C:\fw\jtld1_app.hex gives jtld1_app.hex. Its first five characters equal JTLD1
    // when case is ignored, so the name becomes JTLD1_app.hex.
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const LoaderName& loaderName : kLoaderNames) {
        // A name shorter than an entry's lead skips that entry, and only the first matching entry
        // is applied.
        if (name.size() < loaderName.lead)
            continue;
        const std::string lead = name.substr(0, loaderName.lead);
        if (bytetext::EqualNoCase(lead, loaderName.spelling)) {
            // Every copy of the lead in the name, written exactly as at its start, gets the table
            // spelling.
            ReplaceAll(name, lead, loaderName.spelling);
            break;
        }
    }
    return name;
}

void CXModem::SkipHeaderRecords(const uint8_t* data, uint32_t length, uint32_t& position, uint32_t& counter)
{
    constexpr size_t kRecordBase = 11;  // ':', count, address, type and checksum
    // Only records at the very start of the data are skipped. The loop stops at the first byte
    // that is not ':' or at a record it cannot confirm, and leaves position there.
    while (data != nullptr && position < length && data[position] == ':') {
        const size_t left = length - position;
        // Offset 8 is the second digit of the record type (':' at 0, count at 1-2, address at 3-6,
        // type at 7-8); only a type whose second digit is an uppercase A or B qualifies.
        if (left < kRecordBase || (data[position + 8] != 'A' && data[position + 8] != 'B'))
            break;
        const int high = platform::HexDigit(static_cast<char>(data[position + 1]));
        const int low = platform::HexDigit(static_cast<char>(data[position + 2]));
        if (high < 0 || low < 0)
            break;
        // For example, count 04 gives 11 + 8 = 19 characters; followed by CR LF, position and
        // counter both advance by 21.
        const size_t record = kRecordBase + 2 * static_cast<size_t>(high * 16 + low);
        if (record > left)
            break;
        size_t end = position + record;
        const size_t recordEnd = end;
        // Any run of CR and LF characters after the record is taken along with it.
        while (end < length && (data[end] == '\r' || data[end] == '\n'))
            ++end;
        if (end == recordEnd)
            break;  // a record without its line end is data
        // position and counter move together, so StartSending's position and sent stay equal.
        counter += static_cast<uint32_t>(end - position);
        position = static_cast<uint32_t>(end);
    }
}

uint32_t CXModem::StartSending(const uint8_t* data, uint32_t length, bool oneK, const std::string& path)
{
    // Both links must be open; otherwise 0 is returned before anything is sent, and m_complete
    // keeps its value.
    if (m_readLink == nullptr || m_writeLink == nullptr || !m_readLink->IsOpen() || !m_writeLink->IsOpen())
        return 0;
    LogPrint(1, "CXModem::StartSending - Thread Start (%s)", path.c_str());
    m_complete = 0;
    // Leftover bytes and a half-read report from earlier use would otherwise be taken for the
    // receiver's answer.
    m_deframer.Reset();
    m_received.clear();
    const size_t blockSize = oneK ? kBlockSize1K : kBlockSize;
    const uint8_t header = oneK ? STX : SOH;

    // The receiver says it is ready with 'C' (again and again); the transfer
    // starts once the 'C's have stopped coming.
    const uint64_t waitStart = platform::NowMs();
    bool ready = false;
    for (;;) {
        // Returns 0 after kReadyWaitMs (5000 ms) or on cancel. Bytes other than 'C' neither set
        // ready nor end the wait; the loop ends only when a poll finds the queue empty after at
        // least one 'C'.
        if (platform::NowMs() - waitStart > kReadyWaitMs || m_cancel.load() != 0)
            return 0;
        uint8_t b = 0;
        const bool got = NextByte(b);
        if (!got && ready)
            break;
        if (got && b == kReady)
            ready = true;
        platform::SleepMs(kReadyPollMs);
    }

    const std::string name = path.empty() ? std::string() : BlockName(path);
    // For example, with 1K blocks a name of up to 1023 characters fits with its zero, and one of
    // 1024 is refused.
    if (name.size() >= blockSize) {
        // The name and its terminating zero must fit the name block.
        LogPrint(1, "CXModem::StartSending - Name too long for the name block (%s)", name.c_str());
        return 0;
    }

    uint32_t position = 0;
    uint32_t sent = 0;
    // Leading Intel HEX records of the skipped types count as sent and are not transmitted.
    SkipHeaderRecords(data, length, position, sent);

    // The name block is block 0 and the first data block is block 1. When nothing is left after
    // the skipped records and there is no name, EOT is the first thing sent.
    uint32_t block = name.empty() ? 1 : 0;
    bool namePhase = !name.empty();
    bool eotPhase = !namePhase && sent >= length;
    uint32_t unanswered = 0;
    for (;;) {
        if (m_cancel.load() != 0)
            break;
        if (namePhase) {
            LogPrint(1, "CXModem::StartSending - Loading %s", name.c_str());
            // The name's terminating zero comes from the 0x00 padding of the name block.
            SendPacket(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint8_t>(block), blockSize, header,
                       name.size(), true);
        } else if (eotPhase) {
            // Every block has been acknowledged: the load is complete once the
            // EOT goes, whatever the loader answers to it.
            LogPrint(1, "\r\nCXModem::StartSending - EOT Sent\n");
            m_complete = 1;
            const uint8_t eot = EOT;
            WriteBytes(&eot, 1);
        } else {
            // position equals sent here, so length - sent bytes remain and a short final block is
            // padded with 0xFF. The block counter is cast to 8 bits, so block 256 goes out as 0.
            SendPacket(data + position, static_cast<uint8_t>(block), blockSize, header,
                       std::min<size_t>(blockSize, length - sent), false);
        }

        int answer = -1;
        const uint64_t deadline = platform::NowMs() + (eotPhase ? kEotAnswerMs : kAnswerMs);
        for (;;) {
            if (m_cancel.load() != 0)
                break;
            uint8_t b = 0;
            // 'C' bytes still arriving from the ready phase are not taken as answers.
            if (NextByte(b) && b != kReady) {
                answer = b;
                break;
            }
            if (platform::NowMs() >= deadline)
                break;
            platform::SleepMs(kAnswerPollMs);
        }
        // A cancel ends the transfer without judging the answer; m_complete stays 1 when the EOT
        // has already gone.
        if (m_cancel.load() != 0)
            break;

        if (eotPhase) {
            // Any answer ends the transfer; without one the EOT goes again,
            // up to kMaxSends times.
            if (answer >= 0 || ++unanswered >= kMaxSends)
                break;
            continue;
        }
        // Only an ACK advances the transfer. It ends the name phase without moving position, or
        // moves position and sent on by one block.
        if (answer == ACK) {
            unanswered = 0;
            if (namePhase) {
                namePhase = false;
            } else {
                position += static_cast<uint32_t>(blockSize);
                sent += static_cast<uint32_t>(blockSize);
            }
            ++block;
        } else if (answer == CAN) {
            LogPrint(1, "\r\nCXModem::StartSending - CANCEL - Cannot Recover");
            break;
        } else {
            if (answer == NAK)
                LogPrint(1, "\r\nCXModem::StartSending - NAK - Nacked");
            else if (answer >= 0)
                LogPrint(1, "\r\nCXModem::StartSending - UNKNOWN: %d", answer);
            // A loader that never acknowledges a block must not hold the
            // thread: NAKs, other answers and silence count alike.
            if (++unanswered >= kMaxSends) {
                LogPrint(1, "\r\nCXModem::StartSending - No acknowledgement after %u sends", kMaxSends);
                break;
            }
        }
        // The last block can take sent past length, so it is clamped. For example, length 2500
        // with 1024-byte blocks reaches 3072 after three ACKs, is set back to 2500, and EOT
        // follows.
        if (!eotPhase && !namePhase && sent >= length) {
            sent = length;
            eotPhase = true;
        }
    }
    LogPrint(1, "CXModem::StartSending - Thread Finished (%s)", name.c_str());
    // sent equals length only when every data block was acknowledged. It is smaller after CAN, a
    // cancel or too many sends, and 0 on the early returns above.
    return sent;
}
