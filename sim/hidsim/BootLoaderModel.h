// The boot loader of the maker's engines (vid 0db5, pid 813b): one interface,
// 64-byte reports both ways. Output reports carry bytes as 0x00, 0x80 | n, n
// bytes; input reports as 0x00, n, n bytes, zeros.
//
// While no transfer runs the loader sends 'C' every ready interval. It answers
// the command 0xE5 with its version text (nothing when the text is empty) and
// receives XMODEM-CRC transfers of 128- or 1024-byte blocks with a name block
// 0 first: each packet's complement, CRC and sequence number are checked
// (a bad packet is NAKed, a block out of sequence cancels the transfer with
// CAN, a repeated block is acknowledged again and not kept) and the name
// must end in a zero, with zeros after it. The EOT is acknowledged and the load kept.
// On 0xE7 the loader starts the application: it becomes the device the
// successor factory makes of the last complete load.
//
// Faults on demand, by the number of the packet as it arrives (1 is the first
// packet of the loader's life, EOTs included): NAK it, say nothing, CAN, or an
// unknown byte instead of the real answer; or never answer a packet at all.
#pragma once

#include "DeviceModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace hidsim {

class BootLoaderModel : public DeviceModel {
public:
    static constexpr uint16_t kVendorId = 0x0DB5;
    static constexpr uint16_t kProductId = 0x813B;
    static constexpr uint16_t kReportLength = 64;
    static constexpr uint32_t kDefaultReadyIntervalMs = 1000;

    enum class Fault { Nak, Silent, Cancel, Unknown };

    struct Load {
        std::string name;  // the name block's text
        Bytes data;        // every data block as received, padding included
    };

    using SuccessorFactory =
        std::function<std::unique_ptr<DeviceModel>(const std::string& loadedName, const Bytes& loadedFile)>;

    // An empty version: the loader never answers 0xE5.
    explicit BootLoaderModel(const std::string& version, uint32_t readyIntervalMs = kDefaultReadyIntervalMs);

    void SetSuccessorFactory(SuccessorFactory factory) { m_factory = std::move(factory); }
    void SetFault(uint32_t packetNumber, Fault fault) { m_faults[packetNumber] = fault; }
    void SetSilent(bool silent) { m_silent = silent; }

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;
    std::vector<std::pair<size_t, Bytes>> Poll(uint64_t nowMs) override;
    std::unique_ptr<DeviceModel> TakeSuccessor() override;

    const std::vector<Load>& Loads() const { return m_loads; }
    unsigned VersionQuestions() const { return m_versionQuestions; }
    unsigned RunCommands() const { return m_runCommands; }
    unsigned Packets() const { return m_packets; }
    unsigned CrcErrors() const { return m_crcErrors; }
    unsigned SequenceErrors() const { return m_sequenceErrors; }
    unsigned PaddingErrors() const { return m_paddingErrors; }
    // Blocks received with each header byte (SOH, STX) and the block
    // numbers in the order they came.
    const std::vector<uint8_t>& BlockNumbers() const { return m_blockNumbers; }

private:
    Bytes OnPacket();
    Bytes Answer(uint8_t byte) const;
    void EndTransfer();

    std::string m_version;
    uint32_t m_readyIntervalMs;
    SuccessorFactory m_factory;
    std::map<uint32_t, Fault> m_faults;
    bool m_silent = false;

    Bytes m_packet;             // bytes of the packet coming in
    bool m_inTransfer = false;  // a packet has come since the last EOT
    uint8_t m_expected = 0;     // the block number the next new block must carry
    bool m_haveBlock = false;   // a block has been kept in this transfer
    Load m_current;
    uint64_t m_lastReady = 0;
    uint64_t m_lastPacket = 0;
    uint64_t m_now = 0;
    std::vector<Load> m_loads;
    std::unique_ptr<DeviceModel> m_successor;

    unsigned m_versionQuestions = 0;
    unsigned m_runCommands = 0;
    unsigned m_packets = 0;
    unsigned m_crcErrors = 0;
    unsigned m_sequenceErrors = 0;
    unsigned m_paddingErrors = 0;
    std::vector<uint8_t> m_blockNumbers;
};

} // namespace hidsim
