// The XMODEM sender of the firmware loader: XMODEM with CRC, 1024-byte blocks
// under STX (128-byte blocks under SOH without the 1K switch), a block 0 with
// the file's name first. Its packets travel in the loader's HID reports
// (LoaderReports.h). StartThread runs one transfer of the file at the path on
// a thread of its own; the owner polls IsFinished and IsComplete.
//
// The transfer: wait up to 5 s for the receiver's 'C'; send the name block
// and the data blocks, each until it is acknowledged, then EOT. An answer is
// awaited 1500 ms (3000 ms after EOT); a block that is not acknowledged after
// ten sends (time-outs, NAKs and unknown answers together) ends the transfer,
// and so does CAN. Once every block is acknowledged the transfer is complete
// when the EOT goes: any answer to it ends the transfer, and without one it
// goes again, ten times at most. Boot loaders rely on this: some answer the
// EOT with something other than ACK.
#pragma once

#include "CLoaderLink.h"
#include "LoaderReports.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CXModem {
public:
    static constexpr uint8_t SOH = 0x01;
    static constexpr uint8_t STX = 0x02;
    static constexpr uint8_t EOT = 0x04;
    static constexpr uint8_t ACK = 0x06;
    static constexpr uint8_t NAK = 0x15;
    static constexpr uint8_t CAN = 0x18;
    static constexpr uint8_t kReady = 'C';

    static constexpr size_t kBlockSize = 128;
    static constexpr size_t kBlockSize1K = 1024;
    static constexpr uint32_t kReadyWaitMs = 5000;
    static constexpr uint32_t kReadyPollMs = 10;
    static constexpr uint32_t kAnswerMs = 1500;
    static constexpr uint32_t kEotAnswerMs = 3000;
    static constexpr uint32_t kAnswerPollMs = 20;
    static constexpr uint32_t kMaxSends = 10;     // sends of one packet without an ACK
    static constexpr uint32_t kSettleMs = 1000;   // after a transfer, before the queue is emptied
    static constexpr uint32_t kStopWaitMs = 2000;

    CXModem() = default;
    ~CXModem();
    CXModem(const CXModem&) = delete;
    CXModem& operator=(const CXModem&) = delete;

    // Both links are the loader's; they are set only while no thread runs.
    void SetLinks(CLoaderLink* readLink, CLoaderLink* writeLink);
    void SetPath(const std::string& path);
    const std::string& GetPath() const { return m_path; }

    // Starts the sending thread; false without links or when the thread
    // cannot be made.
    bool StartThread(bool oneK, bool sendName);
    // Ends a running transfer (before its next packet) and the thread.
    void Cancel();
    void StopThread();

    // Every block was acknowledged and the EOT sent / the sending thread has ended.
    bool IsComplete() const { return m_complete.load() != 0; }
    bool IsFinished() const { return m_finished.load() != 0; }

    // One transfer on the calling thread: the bytes counted as sent (the
    // length once every block was acknowledged). IsComplete tells whether
    // the EOT went too.
    uint32_t StartSending(const uint8_t* data, uint32_t length, bool oneK, const std::string& name);

    // The name the name block carries: the file name alone (after the last
    // '\' or '/'), with the loader names' spelling put right.
    static std::string BlockName(const std::string& path);

    // Steps over Intel HEX records of type ..A or ..B (and the CR and LF after
    // each) at the start of the data; what is stepped over counts as sent.
    static void SkipHeaderRecords(const uint8_t* data, uint32_t length, uint32_t& position, uint32_t& counter);

    // One packet: header, block number, its complement, the data padded to
    // the block size (zeros in the name block, 0xFF otherwise), the CRC high
    // byte first.
    static std::vector<uint8_t> Packet(const uint8_t* data, size_t dataLength, uint8_t blockNumber, size_t blockSize,
                                       uint8_t header, bool nameBlock);

private:
    void ProcessSendXModem();
    bool NextByte(uint8_t& byte);
    bool WriteBytes(const uint8_t* data, size_t length);
    void SendPacket(const uint8_t* data, uint8_t blockNumber, size_t blockSize, uint8_t header, size_t dataLength,
                    bool nameBlock);
    // Sleeps `ms` in answer-poll steps; false when cancelled meanwhile.
    bool Pause(uint32_t ms);
    void DrainReadLink();

    CLoaderLink* m_readLink = nullptr;
    CLoaderLink* m_writeLink = nullptr;
    CReportDeframer m_deframer;
    std::atomic<uint8_t> m_complete{0};
    std::atomic<uint8_t> m_finished{0};
    std::atomic<uint32_t> m_running{0};
    std::thread m_thread;
    std::deque<uint8_t> m_received;
    std::atomic<uint8_t> m_cancel{0};
    bool m_oneK = false;
    bool m_sendName = false;
    std::string m_path;
};
