/*
 * Turns each runner pass's document status into lamp states and sends a state, through the command
 * function given, only when it differs from the last one set. Update arms a pending mis-read when
 * a seen document is gone with no attempt, result or bad decode. HoldMisread, called each pass,
 * counts it out. The free misreadTest counts the same way on a latch for heads without lamps.
 */
#include "CBeacon.h"

CBeacon::CBeacon(CCamera* camera, CommandFunction command, uint8_t enabled)
    : m_enabled(enabled), m_camera(camera), m_command(std::move(command))
{
}

void CBeacon::Send(uint16_t state)
{
    // A refused command is not repeated: the state is sent again only after
    // it changed to another one.
    if (m_command)
        m_command(m_camera, 0, kCommand, kSubCommand, state);
}

void CBeacon::SetState(uint16_t state)
{
    // m_currentState starts at 0, which is no lamp state, so the first state set is always sent.
    if (state == m_currentState)
        return;
    m_currentState = state;
    Send(state);
}

void CBeacon::SendAll() { Send(kAll); }

void CBeacon::Update(const __DOCUVANESTATUS& status, uint8_t goodRead, uint8_t barcodeRead, uint8_t barcodePresent)
{
    if (m_enabled == 0)
        return;
    if (status.Reading == 0) {
        SetState(kBusy);
        return;
    }
    if (status.DocumentInProcess != 0)
        m_documentSeen = 1;
    // A result: the lamps stay as the good or bad signal left them.
    if (status.MrzDecoded != 0 || goodRead == 1 || barcodeRead == 1 || barcodePresent == 1) {
        m_documentSeen = 0;
        return;
    }
    if (status.DecodeInProgress != 0) {
        SetState(kBusy);
        m_misreadPending = 0;
        return;
    }
    if (status.BadDecode != 0) {
        SetState(kBad);
        m_documentSeen = 0;
        return;
    }
    // A seen document is gone with nothing to show: the lamps stay, and HoldMisread takes over.
    if (m_documentSeen == 1) {
        m_misreadPending = 1;
        return;
    }
    SetState(kReady);
    m_documentSeen = 0;
    m_misreadPending = 0;
    m_holdCounter = 0;
}

bool CBeacon::HoldMisread()
{
    if (m_misreadPending != 1) {
        m_holdCounter = 0;
        return true;
    }
    // Pending passes raise the counter from 0 to 5. With it at 5, the sixth pending call returns
    // false and resets the latch, pending flag and counter.
    if (m_holdCounter == kMisreadHoldPasses) {
        m_documentSeen = 0;
        m_misreadPending = 0;
        m_holdCounter = 0;
        return false;
    }
    ++m_holdCounter;
    return true;
}

bool misreadTest(MisreadLatch& latch, const __DOCUVANESTATUS& status, uint8_t goodRead)
{
    if (status.Reading == 0)
        return true;
    if (status.DocumentInProcess == 1)
        latch.documentSeen = 1;
    if (status.DecodeInProgress != 0)
        return true;
    if (status.BadDecode != 0 || status.MrzDecoded != 0) {
        latch.documentSeen = 0;
        return true;
    }
    bool result = true;
    // Held passes count passes 1 to 5, and the sixth returns false. A goodRead with the latch set
    // falls through and clears it, returning true.
    if (latch.documentSeen == 1 && goodRead == 0) {
        if (latch.passes != CBeacon::kMisreadHoldPasses) {
            ++latch.passes;
            return true;
        }
        result = false;
    }
    latch.passes = 0;
    latch.documentSeen = 0;
    return result;
}

bool misreadTest(const __DOCUVANESTATUS& status, uint8_t goodRead)
{
    // Used by the runner thread only.
    static MisreadLatch latch;
    return misreadTest(latch, status, goodRead);
}

uint16_t DirectLampState(bool red, bool on)
{
    if (!on)
        return CBeacon::kAll;
    return red ? CBeacon::kBad : CBeacon::kGood;
}

// Red adds 0x100 to green's base and on adds 1, so red on gives 0x030301.
uint32_t DirectLampRegister(bool red, bool on) { return (red ? 0x030300u : 0x030200u) + (on ? 1u : 0u); }
