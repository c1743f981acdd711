// The HID control channel of the maker's camera heads (pid_2003 to pid_2006,
// interface mi_02 of the camera, 65-byte reports both ways). Requests come in
// the command frame: report id 0, payload length + 3, command, sub-command,
// value, payload.
//   {0, n, 0}            read NVRAM block n: answers A5 5A n 55 and the block
//   {0, n, 1, 60 bytes}  write block n (no answer; a bad CRC is logged and the
//                        block kept as written, as the head's firmware does)
//   {3, 13, ...}         firmware version, {3, 12, ...} FPGA version: answers
//                        the two version bytes after the report id
//   {2, L, a, b}         LED L's level; L / 2 is the illumination it lights
//                        (0 infrared, 1 colour, 2 ultraviolet, 3 red, 4 idle)
//   {3, 4, ...}, {3, 7, ...}, {3, 11, ...}  exposure and picture settings
//   {2, 10, 0, 0}        the rapid-capture probe: set through the control
//                        channel, refused unless rapid capture is on
//   with rapid capture on:
//   {3, 17, n, 0}        rapid mode n (0 off), logged as "rapid mode N"
//   {3, 24, mask, 0}     the lights of a cycle (8 infrared, 4 colour, 2
//                        ultraviolet), logged as "rapid lights N"
//   {2, r, high, low}    in rapid mode: register r, logged as "register R = V"
//   {3, 25, 0, 0}        one cycle, logged as "rapid cycle"; the camera
//                        simulator streams it
//   {10, 10, 0, 0}       a dropped frame reported, logged as "frame dropped"
//   {1, 0, pattern, 0}   sounder: logged as "sounder pattern N"
//   {3, 3, state, 0}     indicator lamps: logged as "lamps XX" (hex)
// Sounder, lamp, reset and rapid-capture commands are taken without answer;
// anything else is logged and left unanswered.
#pragma once

#include "CameraHeadNvram.h"
#include "DeviceModel.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace hidsim {

class CameraHeadModel : public DeviceModel {
public:
    static constexpr uint16_t kReportLength = 65;
    static constexpr int kInterfaceNumber = 2;

    static bool IsKnownProduct(uint16_t productId) { return productId >= 0x2003 && productId <= 0x2006; }

    CameraHeadModel(uint16_t productId, CameraHeadNvram nvram);

    void SetRapid(bool on) { m_rapid = on; }
    void SetVersions(uint8_t firmwareMajor, uint8_t firmwareMinor, uint8_t fpgaMajor, uint8_t fpgaMinor);

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;
    bool AcceptsOutputReport(size_t index, const Bytes& report) override;
    std::vector<std::string> TakeLogLines() override;

    // What the camera shows, read by the camera simulator's video thread:
    // the illumination of the last LED command (-1 before the first), and a
    // count of the commands that change the picture.
    int Illumination() const { return m_illumination; }
    uint32_t PictureChanges() const { return m_changes; }
    // Rapid capture: the mode, the lights of a cycle, and the cycles asked
    // for and not yet taken (true and one fewer when there was one).
    int RapidMode() const { return m_rapidMode; }
    uint8_t RapidLights() const { return m_rapidLights; }
    bool TakeCycleRequest();

    // A copy of one NVRAM block as it stands.
    CameraHeadNvram::Block NvramBlock(size_t block) const;
    unsigned BadCrcWrites() const { return m_badCrcWrites; }

private:
    void Note(const std::string& line);
    // The rapid-capture commands of a head with rapid capture on; false for
    // any other.
    bool RapidCommand(const Bytes& report);

    uint16_t m_productId;
    mutable std::mutex m_lock;  // guards m_nvram and m_notes
    CameraHeadNvram m_nvram;
    std::deque<std::string> m_notes;
    std::atomic<bool> m_rapid{false};
    std::atomic<int> m_rapidMode{0};
    std::atomic<uint8_t> m_rapidLights{0};
    std::atomic<uint32_t> m_cycleRequests{0};
    std::atomic<int> m_illumination{-1};
    std::atomic<uint32_t> m_changes{0};
    std::atomic<unsigned> m_badCrcWrites{0};
    uint8_t m_versions[2][2] = {{0x01, 0x07}, {0x02, 0x03}};  // firmware, FPGA
};

} // namespace hidsim
