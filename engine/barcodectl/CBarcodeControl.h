// The engine's barcode client. It loads the barcode facade ("barcode.DLL")
// when the runner starts and releases it when the runner ends, gives the
// decoder the host's barcode callback at every hardware load, and runs the
// illumination state machine: the frame as read under the reading light
// first, then other lights, one decode each, until a code is found. The host
// receives codes through its callback, which the facade calls on the runner
// thread from inside a decode.
//
// The facade takes no locks, so every call into it passes one lock here. A
// host call made from inside the host's barcode callback (the runner thread,
// within a decode) is refused with 0 instead of waiting on that lock.
//
// Barcode reading is active while the facade is loaded and the host wants it
// (rdEnableBarcode); loading a camera of hardware type 2 or 7, which has no
// barcode, clears the host's wish.
#pragma once

#include "BarcodeStates.h"
#include "IBarcodeCamera.h"

#include "EngineUtilities.h"

#include "module/Module.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace barcodeDLLNamespace {
class IBarcode;
}

class CBarcodeControl {
public:
    using HostCallback = void (*)(void* context, int32_t symbology, const char* text);

    static constexpr const char* kModuleName = "barcode.DLL";
    static constexpr int32_t kDecoderKind = 2;         // the decoder kit's
    static constexpr int32_t kImageParameter = 0x800;  // the grey store's row pitch
    // The frame buffer the decoder reads: the top-left of the grey store, the
    // part that saveGreyStore keeps.
    static constexpr int32_t kFrameWidth = kSavedGreyWidth;
    static constexpr int32_t kFrameHeight = kSavedGreyHeight;
    static constexpr uint32_t kLightSettleMs = 266;    // after every light change
    static constexpr int32_t kBacklightProperty = 8;   // selects the light record; 0: no light
    static constexpr int kColourIllumination = 1;
    static constexpr int kInfraredIllumination = 0;
    static constexpr int kIdleIllumination = 4;

    // Stopwatches of the barcode search, for the log: since the document was
    // detected (for the start states, the visible and the none state), one
    // decode, and the search as a whole.
    static constexpr int kDetectedStopwatch = 40;
    static constexpr int kVisibleStopwatch = 41;
    static constexpr int kNoLightStopwatch = 42;
    static constexpr int kDecodeStopwatch = 44;
    static constexpr int kSearchStopwatch = 45;

    // The columns of the next-state tables.
    enum Column { kAfterStart = 0, kAfterVisible = 1, kAfterNone = 2 };

    CBarcodeControl();
    ~CBarcodeControl();
    CBarcodeControl(const CBarcodeControl&) = delete;
    CBarcodeControl& operator=(const CBarcodeControl&) = delete;

    // The engine's one barcode control.
    static CBarcodeControl& Instance();

    // Runner start: loads the facade from the program directory, asks it for
    // the kit decoder and enables it. True when loaded; otherwise the decoder
    // is released and the module unloaded.
    bool Load();
    // Runner end: releases the decoder and unloads the facade.
    void Unload();
    // Hardware load: types 2 and 7 have no barcode (the enabled flag is
    // cleared); type 6 starts in the red state and follows table 2, the
    // others start in the IR state; the host's callback goes to the decoder
    // ("Register Barcode failed  " without one).
    void Configure(int hardwareType, HostCallback callback, void* context);
    bool IsActive() const;

    // One run of the state machine on the camera; frameCopyMode is the
    // engine's rapid-capture setting, the frame copies' shift mode. Returns
    // found: at once, without a decode, while it is already 1. The grey and
    // colour stores come back as they were.
    int Run(IBarcodeCamera* camera, int frameCopyMode);
    // A new document: found is cleared, and the decoder may report the same
    // code again (while active).
    void ClearResults();
    void StartTimers();  // document present (each stopwatch once per document)
    void ResetTimers();  // document removed

    // The document state machine's own barcode step: one decode of the grey
    // store whenever a decoder exists, whatever the enabled flags and the
    // camera type say. The decoder reads the frame buffer, or only the
    // frame's own size when the frame is smaller (0: no size known). 1 when
    // a code was read (or the facade holds back its repeat).
    int DecodeCurrentFrame(uint32_t frameWidth, uint32_t frameHeight);

    // The bodies of the barcode exports.
    unsigned SetStateMachine(unsigned n);      // rdSetBarcodeStateMachine: n; kept when n <= 2
    unsigned SetDecodeOrder(unsigned n);       // rdSetDecodeOrder: n; kept when n <= 4
    uint8_t EnableBarcode(uint8_t on);         // rdEnableBarcode: on
    uint8_t SetDecodeStatus(int index, int on);  // rdSetBarcodeDecodeStatus
    int IsBarcodeEnabled() const;              // rdIsBarcodeEnabled: 0 active, 1 not

    int Found() const { return m_found.load(); }
    int StateTableChoice() const { return m_tableChoice.load(); }
    int DecodeOrder() const { return m_decodeOrder.load(); }
    bool IsLoaded() const { return m_loaded.load(); }
    bool IsEnabled() const { return m_enabled.load(); }
    bool IrStart() const { return m_irStart.load(); }
    int RestoreIlluminationIndex() const { return m_restoreIllumination.load(); }

    // The states' side of a run (runner thread).
    const barcodeDecoderGlobal::CBaseState* NextState(int table, Column column) const;
    bool DecodeFrame();
    void SetFound() { m_found = 1; }
    void RestoreIllumination();
    void ChangeLight(int illumination);
    void SwitchLightOff();
    void WaitForLight();
    // Copies frames into the stores as long as one is waiting, so the newest
    // stays.
    void TakeNewestFrames();

private:
    class FacadeCall;
    struct RunTables;

    void UnloadLocked();
    // Before the first light change of a run: the rows a frame copy may
    // replace, of both stores.
    void SaveFrameRows();
    void RestoreFrameRows();

    std::atomic<int> m_found{0};
    std::atomic<int> m_tableChoice{0};
    std::atomic<bool> m_irStart{true};
    std::atomic<int> m_decodeOrder{0};
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_enabled{true};             // the host's wish
    std::atomic<int> m_restoreIllumination{kInfraredIllumination};

    barcodeDecoderGlobal::CIr m_ir;
    barcodeDecoderGlobal::CVisible m_visible;
    barcodeDecoderGlobal::CRed m_red;
    barcodeDecoderGlobal::CNone m_none;
    barcodeDecoderGlobal::CBarcodeExit m_exit;
    const barcodeDecoderGlobal::CBaseState* m_startState = &m_ir;

    // The current run's (runner thread).
    IBarcodeCamera* m_camera = nullptr;
    int m_frameCopyMode = 0;
    std::unique_ptr<RunTables> m_run;
    size_t m_savedRows = 0;
    bool m_rowsSaved = false;
    std::vector<uint8_t> m_colourRows;
    std::vector<uint8_t> m_greyRows;

    // The facade: guarded by m_facadeLock.
    std::mutex m_facadeLock;
    platform::Module m_module;
    barcodeDLLNamespace::IBarcode* m_decoder = nullptr;
};
