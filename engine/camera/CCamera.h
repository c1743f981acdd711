// The engine's document camera: the maker's USB camera (vendor 0x0DB5) read
// through the camera layer (platform/video), and on the newer heads (product
// ids 0x2003 to 0x2006) its HID control channel, through which the engine
// reads the camera's settings blocks, switches its LEDs, sets the exposure,
// drives the sounder and reads the firmware versions. The older head (0x1003)
// has no HID channel: it takes the same settings as video properties and the
// maker's own property set.
//
// The runner thread owns the camera: it creates, starts and configures it,
// asks it about its health once a second and aborts it when it is lost.
// Frames arrive on the camera layer's streaming thread in the frame callback
// (CSampleGrabberCB), which keeps only the newest; CopyFrame copies that into
// the engine's frame stores.
#pragma once

#include "CHIDInterface.h"
#include "CSampleGrabberCB.h"
#include "Docuvane.h"
#include "IBarcodeCamera.h"

#include "video/Video.h"

#include <cstdint>
#include <memory>
#include <string>

class CCamera : public IBarcodeCamera {
public:
    using Status = uint32_t;
    // The failure of a resolution selection with no size or device to apply.
    static constexpr Status kSelectFailed = 0xC026251A;

    // The maker's identification value in camera property 1.
    static constexpr uint32_t kIdentification = 0x4C535254;
    static constexpr uint16_t kVendorId = 0x0DB5;

    // Hardware flags (camera property 2).
    enum HardwareFlag : uint32_t {
        kDotDetect = 1u << 0,
        kLidFitted = 1u << 1,
        kColourLeds = 1u << 2,
        kUvLeds = 1u << 3,
        kEnable3Mp = 1u << 4,
        kEmbeddedValues = 1u << 5,
        kRfidFitted = 1u << 6,
        kAutoAdjust = 1u << 7,
        kYOffsetFinal = 1u << 8,
        kRedLeds = 1u << 9,
    };
    static constexpr uint32_t kDefaultFlagsLowResolution = 0x42;  // types 2 and 7
    static constexpr uint32_t kDefaultFlags = 0xDC;

    // One illumination's settings (0 infrared, 1 colour, 2 ultraviolet, 3 red).
    struct Illumination {
        uint16_t Brightness = 0;
        uint16_t Contrast = 0;
        uint16_t Saturation = 0;
        uint16_t WhiteBalance = 0;
        uint16_t Exposure = 0;
        uint16_t Gamma = 0;
        uint16_t Sharpness = 0;
        uint16_t LeftLed = 0;
        uint16_t RightLed = 0;
    };
    static constexpr int kIlluminationRecords = 4;
    static constexpr int kIdleIllumination = 4;

    // The resolution table of changeResolution.
    struct Resolution {
        uint32_t width, height;
    };
    static constexpr Resolution kResolutions[5] = {{2048, 1536}, {1280, 960}, {640, 480}, {320, 240}, {832, 624}};

    static constexpr uint32_t kAbortWaitMs = 5000;  // how long an abort waits for the stopping thread

    explicit CCamera(int sounderEnabled);
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Finds the maker's camera, opens it and, on a HID head, opens its control
    // channel and reads its two settings blocks and versions. 0 when started;
    // 1 when no camera was found, it could not be opened, or a HID head's
    // channel did not open.
    int Start();

    // The camera type, frame size and orientation from the product id, then
    // identification, hardware flags, serial number, Y offset and illumination
    // settings. 1 when the type's frame size could be selected, else 0.
    int InitialiseHardware();

    // Switches to exactly width x height: 0 when applied (the size the device
    // confirmed becomes the camera's), kSelectFailed or the device's status
    // otherwise.
    Status SelectResolution(uint32_t width, uint32_t height);

    // Switches between the resolution table's sizes while the engine runs
    // (streaming again when the engine's status says it is reading).
    void changeResolution(const __DOCUVANESTATUS& engineStatus, int index, int force);

    int SetExposure(uint32_t value, int manual);
    int SetVideoProcAmp(int32_t property, int32_t value, int manual) override;

    // A camera property: on a HID head from the settings blocks (0 to 14, 20
    // to 34), else through the maker's property set. 1 with the value.
    int GetProperty(uint32_t number, uint32_t& value);
    // An illumination word by id: property id / 2, low half for an even id,
    // high half for an odd one; a property that cannot be read or reads
    // 0xFFFFFFFF leaves the word as it was (0 then).
    int LoadId(uint32_t id, uint16_t& word);

    // The 32-bit form: 0 when handled, 1 when the camera cannot take the
    // property now (or the head did not take it). On a HID head property 0
    // (the command register) is refused: the lamps and the sounder go through
    // the 16-bit form.
    int SetProperty(uint32_t number, uint32_t value);
    // The 16-bit command form: on a HID head the command {command, sub-command,
    // value low, value high}; 1 on success.
    int SetProperty(uint32_t number, uint8_t command, uint8_t subCommand, uint16_t value);

    // 0 when the sounder pattern was sent, 1 otherwise.
    int Sound(int pattern, int direct);
    // The reset command, on a head with the HID control channel only; true
    // when it was sent.
    bool Reset();

    // 1 while the camera answers.
    int GrabNow();

    int Run();     // 0 streaming, 1 not
    Status Stop();

    // Copies the newest frame into rows firstRow .. firstRow + rowCount - 1 of
    // the colour frame store (and of the grey store with either grey flag),
    // upright. 0 when copied; 1 when no frame came or it is too short.
    int CopyFrame(int firstRow, int rowCount, int grey, int grey2, int shiftMode) override;
    // The same for a frame taken from the camera (a rapid cycle's).
    int CopyRecord(const CSampleGrabberCB::FrameRecord& record, int firstRow, int rowCount, int grey, int grey2,
                   int shiftMode);
    // SelectIllumination on this camera, for the barcode client.
    int Illuminate(int index) override;

    Status StopCamera();
    // Stops the device's streaming on a thread of its own, waiting at most
    // waitMs: true when it ended. A stop that does not end in time is
    // abandoned; it holds the device and the frame callback's object itself.
    static bool StopOnThread(platform::video::DeviceHandle device, std::shared_ptr<CSampleGrabberCB> grabber,
                             uint32_t waitMs);
    // Stops and lets go of everything; a stop that does not end in time is
    // abandoned with what it uses. Always 1.
    int AbortCamera();

    // Getters.
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    int GetCameraType() const { return m_cameraType; }
    bool IsLowResolutionType() const { return m_cameraType == 2 || m_cameraType == 7; }
    const std::string& GetSerialNumber() const { return m_serial; }
    const uint8_t* GetFirmwareVersion() const { return m_firmwareVersion; }
    const uint8_t* GetFpgaVersion() const { return m_fpgaVersion; }
    int GetProductId() const { return m_productId; }
    uint32_t GetHardwareFlags() const { return m_hardwareFlags; }
    int32_t GetYOffset() const { return m_yOffset; }
    int GetMrzRowOffset() const { return m_mrzRowOffset; }
    int GetCropOffset() const;
    int GetIlluminationIndex() const { return m_illumination; }
    const Illumination& GetIllumination(int record) const { return m_illuminations[record & 3]; }
    bool MirrorsColumns() const { return m_mirrorColumns; }
    bool KeepsRowsInOrder() const { return m_rowsInOrder; }
    bool IsHidCamera() const { return m_hidCamera; }
    bool IsStarted() const { return m_started; }
    bool IsRunning() const { return m_running; }
    const std::string& GetDevicePath() const { return m_devicePath; }
    CHIDInterface& Hid() { return m_hid; }

    void SetSounderEnabled(int on) { m_sounderEnabled = on; }
    void SetServiceSounder(int on) { m_serviceSounder = on; }

    // Rapid capture's side.
    bool GetRapidMode() { return m_grabber->GetRapidMode(); }
    void SetRapidMode(bool on) { m_grabber->SetRapidMode(on); }
    CSampleGrabberCB& Grabber() { return *m_grabber; }
    bool RapidListEmpty() { return m_grabber->RapidEmpty(); }
    CSampleGrabberCB::Record TakeRapidFrame() { return m_grabber->TakeRapid(); }
    void EmptyRapidList() { m_grabber->EmptyRapid(); }

private:
    friend int SelectIllumination(CCamera* camera, int index);

    // Fills the settings shadow's words into a block, seals it and sends it;
    // the cache's copy of the block is dropped.
    int SendShadowBlock(int block);
    void ConfigureType();
    void LoadIdentification();
    void LoadIlluminations();
    void LogHardwareConfig();

    // Settings shadow of the HID head: blocks 0 and 1, 15 words each.
    uint8_t m_shadow[2][60] = {};
    bool m_shadowRead[2] = {};
    Illumination m_illuminations[kIlluminationRecords];

    uint32_t m_width = 0, m_height = 0;
    uint32_t m_requestedWidth = 0, m_requestedHeight = 0;
    uint32_t m_appliedWidth = 1280;
    int m_cameraType = 0;
    int m_illumination = 0;
    int m_productId = 0;
    uint32_t m_hardwareFlags = 0;
    std::string m_serial;
    int32_t m_yOffset = 0;
    int m_mrzRowOffset = 0;
    uint8_t m_firmwareVersion[2] = {};
    uint8_t m_fpgaVersion[2] = {};
    bool m_mirrorColumns = false;
    bool m_rowsInOrder = false;
    bool m_hidCamera = false;
    bool m_started = false;
    bool m_running = false;
    int m_sounderEnabled = 0;
    int m_serviceSounder = 1;

    std::string m_devicePath;
    platform::video::DeviceHandle m_video;
    CHIDInterface m_hid;
    // Shared with the streaming callback and an abandoned stopper, which may
    // outlive the camera.
    std::shared_ptr<CSampleGrabberCB> m_grabber;
};

// Selects an illumination: 0 infrared, 1 colour, 2 ultraviolet, 3 red, 4
// idle (record 3's settings). 1 when applied; 0 when the camera is not
// started, the index is above 4, or the head did not take a command.
int SelectIllumination(CCamera* camera, int index);
