// The indicator lamps of a camera head with a HID control channel. The
// runner keeps one object for such a head: it turns the document status into
// one of five lamp states and sends a state only when it changes, as the
// command (0, 3, 3, state) of the camera's 16-bit command form, which the head
// takes as {3, 3, state, 0}. It also decides when a document that went away
// without a result is a mis-read. Used on the runner thread only.
//
// Each state clears one pair of bits of 0xFF:
//   0xFF  all     when the object is made and when the runner cleans up
//   0x3F  good    a document finished with a good result, a barcode read
//   0xCF  bad     a bad decode, a mis-read
//   0xF3  busy    reading stopped, a decode attempt running
//   0xFC  ready   reading with nothing pending, a barcode signal released
#pragma once

#include "Docuvane.h"

#include <cstdint>
#include <functional>

class CCamera;

class CBeacon {
public:
    static constexpr uint16_t kAll = 0xFF;
    static constexpr uint16_t kGood = 0x3F;
    static constexpr uint16_t kBad = 0xCF;
    static constexpr uint16_t kBusy = 0xF3;
    static constexpr uint16_t kReady = 0xFC;
    static constexpr uint8_t kCommand = 3;
    static constexpr uint8_t kSubCommand = 3;
    // Runner passes a pending mis-read is held before it is declared.
    static constexpr int kMisreadHoldPasses = 5;

    // The camera's 16-bit command form: (camera, property number, command,
    // sub-command, value); its result is not looked at.
    using CommandFunction = std::function<int(CCamera*, uint32_t, uint8_t, uint8_t, uint16_t)>;

    CBeacon(CCamera* camera, CommandFunction command, uint8_t enabled);

    // Sends `state` unless it is the current one.
    void SetState(uint16_t state);
    void SignalGood() { SetState(kGood); }
    void SignalBad() { SetState(kBad); }
    void SignalReady() { SetState(kReady); }
    // Sends all (0xFF) without recording it as the current state.
    void SendAll();

    // The state rule, once per runner pass and at each decode attempt.
    void Update(const __DOCUVANESTATUS& status, uint8_t goodRead, uint8_t barcodeRead, uint8_t barcodePresent);
    // False on the sixth pass after a mis-read became pending (the runner
    // then plays the bad-read pattern and signals bad); true otherwise.
    bool HoldMisread();

    CCamera* Camera() const { return m_camera; }
    uint16_t CurrentState() const { return m_currentState; }
    bool MisreadPending() const { return m_misreadPending != 0; }

private:
    void Send(uint16_t state);

    uint8_t m_enabled;
    uint8_t m_misreadPending = 0;
    CCamera* m_camera;
    CommandFunction m_command;
    uint8_t m_documentSeen = 0;
    uint16_t m_currentState = 0;
    int32_t m_holdCounter = 0;
};

// The mis-read test of a head without lamps: its latch and pass counter.
struct MisreadLatch {
    uint8_t documentSeen = 0;
    int32_t passes = 0;
};

// False when a document that went away without a result is due its bad-read
// pattern (on the sixth pass); the process's latch, or the one given.
bool misreadTest(const __DOCUVANESTATUS& status, uint8_t goodRead);
bool misreadTest(MisreadLatch& latch, const __DOCUVANESTATUS& status, uint8_t goodRead);

// The direct lamp commands (the host's green and red lamp calls), which the
// lamp object does not learn of. A head with a HID control channel takes
// the lamp state of the table above in the command form: green on 0x3F, red
// on 0xCF, off 0xFF. Older heads take the 32-bit command register value
// 0x030200 + on (green) or 0x030300 + on (red).
uint16_t DirectLampState(bool red, bool on);
uint32_t DirectLampRegister(bool red, bool on);
