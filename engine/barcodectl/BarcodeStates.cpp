/*
 * Runs one barcode decode attempt under one illumination state and picks the next state from
 * CBarcodeControl's tables. The visible and no-light states set their light, wait for it and take
 * the newest frames; the IR and red states decode under whatever light is already on. Each decode
 * goes through DecodeUnder, which times it, logs the result and, on a hit, marks the code found
 * and restores the illumination. NextState passes the table with a column: IR and red share the
 * after-start column. The exit state restores the light and ends the chain with null.
 */
#include "BarcodeStates.h"

#include "CBarcodeControl.h"
#include "EngineLog.h"
#include "EngineTiming.h"

namespace barcodeDecoderGlobal {

bool CBaseState::DecodeUnder(CBarcodeControl& control, const Lines& lines)
{
    LogMessage(1, "%s", lines.header);
    StopwatchStart(CBarcodeControl::kDecodeStopwatch);
    // The decode is timed on the shared decode stopwatch, whatever the outcome.
    const bool found = control.DecodeFrame();
    StopwatchStop(CBarcodeControl::kDecodeStopwatch);
    if (!found) {
        // A miss logs its line when the state has one and returns false, leaving the light as it
        // is for the next state.
        if (lines.missed != nullptr)
            LogMessage(1, "%s", lines.missed);
        return false;
    }
    // The state's own stopwatch is stopped here only when a code is found.
    StopwatchStop(lines.stopwatch);
    // The red line has no place for the decode time; printf leaves it.
    LogMessage(1, lines.foundFormat, StopwatchElapsed(lines.stopwatch, 1),
               StopwatchElapsed(CBarcodeControl::kDecodeStopwatch, 1));
    // The code is marked found before the light is restored.
    control.SetFound();
    control.RestoreIllumination();
    return true;
}

// The IR and red states share the first column of the tables.
const CBaseState* CIr::NextState(const CBarcodeControl& control, int table) const
{
    return control.NextState(table, CBarcodeControl::kAfterStart);
}

bool CIr::Run(CBarcodeControl& control) const
{
    return DecodeUnder(control, {"\n\n-----------------  IR State ----------------- \n\n",
                                 "\n\nCan't find barcode IR \n\n",
                                 "\n\n-------------------- IR Barcode decode Time  %f ------------------  Time %f\n\n",
                                 CBarcodeControl::kDetectedStopwatch});
}

const CBaseState* CRed::NextState(const CBarcodeControl& control, int table) const
{
    return control.NextState(table, CBarcodeControl::kAfterStart);
}

bool CRed::Run(CBarcodeControl& control) const
{
    // Red has no miss line, so a miss under red logs only the header.
    return DecodeUnder(control, {"\n\n-----------------  Red State ----------------- \n\n", nullptr,
                                 "\n\n-------------------- Red Barcode decode Time  %f ------------------\n\n",
                                 CBarcodeControl::kDetectedStopwatch});
}

const CBaseState* CVisible::NextState(const CBarcodeControl& control, int table) const
{
    return control.NextState(table, CBarcodeControl::kAfterVisible);
}

bool CVisible::Run(CBarcodeControl& control) const
{
    control.ChangeLight(CBarcodeControl::kColourIllumination);
    // Waits for the colour light and takes the newest frames before decoding, so the decode uses
    // frames taken after the change.
    control.WaitForLight();
    control.TakeNewestFrames();
    return DecodeUnder(control,
                       {"\n\n-----------------  Visible State ----------------- \n\n",
                        "\n\nCan't find barcode Visible \n\n",
                        "\n\n-------------------- Visible Barcode decode Time  %f ------------------ Time %f\n\n",
                        CBarcodeControl::kVisibleStopwatch});
}

const CBaseState* CNone::NextState(const CBarcodeControl& control, int table) const
{
    return control.NextState(table, CBarcodeControl::kAfterNone);
}

bool CNone::Run(CBarcodeControl& control) const
{
    // The light is switched off and waited for before the newest frames are taken.
    control.SwitchLightOff();
    control.WaitForLight();
    control.TakeNewestFrames();
    return DecodeUnder(
        control, {"\n\n-----------------  No Illumination State ----------------- \n\n",
                  "\n\nCan't find barcode None \n\n",
                  "\n\n-------------------- No Illumination Barcode decode Time  %f ------------------  Time %f\n\n",
                  CBarcodeControl::kNoLightStopwatch});
}

// Returning null ends the chain of states.
const CBaseState* CBarcodeExit::NextState(const CBarcodeControl&, int) const { return nullptr; }

bool CBarcodeExit::Run(CBarcodeControl& control) const
{
    control.RestoreIllumination();
    // The exit state waits for the restored light before it returns.
    control.WaitForLight();
    return true;
}

} // namespace barcodeDecoderGlobal
