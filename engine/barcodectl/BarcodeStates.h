// The lights the barcode client tries, one state each. A state holds no data:
// it runs on the barcode control of the current run and names the state that
// follows it in a next-state table.
//
//   IR      decodes the frame as the camera delivered it under the IR light
//   red     the same under the red light (the start state of hardware type 6)
//   visible colour light, 266 ms, the newest frame, decode
//   none    no light at all, 266 ms, the newest frame, decode
//   exit    back to the reading light, 266 ms; ends the run
//
// A state that finds a code marks it found, puts the reading light back and
// ends the run.
#pragma once

class CBarcodeControl;

namespace barcodeDecoderGlobal {

class CBaseState {
public:
    virtual ~CBaseState() = default;
    // The state after this one in next-state table `table` (0..2), or null.
    virtual const CBaseState* NextState(const CBarcodeControl& control, int table) const = 0;
    // True when the run ends here.
    virtual bool Run(CBarcodeControl& control) const = 0;

protected:
    // The log lines of one light's decode.
    struct Lines {
        const char* header;
        const char* missed;       // null: nothing is logged when nothing is found
        const char* foundFormat;  // takes the light's stopwatch, then the decode's
        int stopwatch;            // stopped when a code is found
    };
    // Logs the header, decodes the frame buffer (timed) and, on a code,
    // reports it found and restores the reading light. True when found.
    static bool DecodeUnder(CBarcodeControl& control, const Lines& lines);
};

class CIr final : public CBaseState {
public:
    const CBaseState* NextState(const CBarcodeControl& control, int table) const override;
    bool Run(CBarcodeControl& control) const override;
};

class CRed final : public CBaseState {
public:
    const CBaseState* NextState(const CBarcodeControl& control, int table) const override;
    bool Run(CBarcodeControl& control) const override;
};

class CVisible final : public CBaseState {
public:
    const CBaseState* NextState(const CBarcodeControl& control, int table) const override;
    bool Run(CBarcodeControl& control) const override;
};

class CNone final : public CBaseState {
public:
    const CBaseState* NextState(const CBarcodeControl& control, int table) const override;
    bool Run(CBarcodeControl& control) const override;
};

class CBarcodeExit final : public CBaseState {
public:
    const CBaseState* NextState(const CBarcodeControl& control, int table) const override;
    bool Run(CBarcodeControl& control) const override;
};

} // namespace barcodeDecoderGlobal
