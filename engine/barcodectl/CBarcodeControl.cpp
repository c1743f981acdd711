#include "CBarcodeControl.h"

#include "Barcode.h"
#include "BarcodeExports.h"

#include "EngineLog.h"
#include "EngineTiming.h"
#include "EngineUtilities.h"
#include "FrameStores.h"

#include "Clock.h"

#include <algorithm>
#include <cstring>

namespace {

// The control whose facade lock this thread holds, while it holds it.
thread_local const CBarcodeControl* t_inFacade = nullptr;

constexpr int kTimerStopwatches[] = {
    CBarcodeControl::kDetectedStopwatch, CBarcodeControl::kVisibleStopwatch, CBarcodeControl::kNoLightStopwatch,
    CBarcodeControl::kDecodeStopwatch, CBarcodeControl::kSearchStopwatch};

int32_t DecodeSize(uint32_t frameSize, int32_t bufferSize)
{
    return frameSize == 0 ? bufferSize : static_cast<int32_t>(std::min<uint32_t>(frameSize, bufferSize));
}

} // namespace

// One call into the facade: holds the facade lock, unless this thread holds it
// already (the host's callback calling back from inside a decode), in which
// case the call is refused.
class CBarcodeControl::FacadeCall {
public:
    explicit FacadeCall(CBarcodeControl& control) : m_control(control)
    {
        if (t_inFacade == &control)
            return;
        m_lock = std::unique_lock<std::mutex>(control.m_facadeLock);
        m_outer = t_inFacade;
        t_inFacade = &control;
        m_entered = true;
    }
    ~FacadeCall()
    {
        if (m_entered)
            t_inFacade = m_outer;
    }
    FacadeCall(const FacadeCall&) = delete;
    FacadeCall& operator=(const FacadeCall&) = delete;

    bool Entered() const { return m_entered; }
    // The decoder, or null when there is none or the call was refused.
    barcodeDLLNamespace::IBarcode* Decoder() const { return m_entered ? m_control.m_decoder : nullptr; }

private:
    CBarcodeControl& m_control;
    std::unique_lock<std::mutex> m_lock;
    const CBarcodeControl* m_outer = nullptr;
    bool m_entered = false;
};

// The state list and the three next-state tables of one run.
struct CBarcodeControl::RunTables {
    const barcodeDecoderGlobal::CBaseState* list[4];
    // Per table: the list index after the start state, after visible, after none.
    int next[3][3];
};

CBarcodeControl::CBarcodeControl() = default;

CBarcodeControl::~CBarcodeControl() { Unload(); }

CBarcodeControl& CBarcodeControl::Instance()
{
    static CBarcodeControl control;
    return control;
}

bool CBarcodeControl::Load()
{
    FacadeCall call(*this);
    if (!call.Entered())
        return false;
    UnloadLocked();
    if (!m_module.Load(kModuleName))
        return false;
    const auto getBarcode = m_module.Function<GetBarcodeFn>("getBarcode");
    barcodeDLLNamespace::IBarcode* decoder = getBarcode != nullptr ? getBarcode(kDecoderKind) : nullptr;
    if (decoder != nullptr) {
        m_decoder = decoder;
        if (decoder->Enable(kImageParameter, false)) {
            m_loaded = true;
            return true;
        }
    }
    // The facade still owns a decoder that did not enable: it is released
    // before the module under it goes.
    UnloadLocked();
    return false;
}

void CBarcodeControl::Unload()
{
    FacadeCall call(*this);
    if (call.Entered())
        UnloadLocked();
}

void CBarcodeControl::UnloadLocked()
{
    m_loaded = false;
    if (m_decoder != nullptr) {
        const auto releaseBarcode = m_module.Function<ReleaseBarcodeFn>("releaseBarcode");
        if (releaseBarcode != nullptr)
            releaseBarcode();
        m_decoder = nullptr;
    }
    m_module.Unload();
}

void CBarcodeControl::Configure(int hardwareType, HostCallback callback, void* context)
{
    // No barcode on these readers: the host's wish is cleared, and a later
    // camera decodes again only once the host enables it again.
    if (hardwareType == 2 || hardwareType == 7) {
        m_enabled = false;
        return;
    }
    const bool irStart = hardwareType != 6;
    m_irStart = irStart;
    m_startState = irStart ? static_cast<const barcodeDecoderGlobal::CBaseState*>(&m_ir) : &m_red;
    m_restoreIllumination = irStart ? kInfraredIllumination : kIdleIllumination;
    FacadeCall call(*this);
    if (call.Decoder() == nullptr) {
        LogMessage(1, "Register Barcode failed  ");
        return;
    }
    call.Decoder()->RegisterCallback(callback, context);
}

bool CBarcodeControl::IsActive() const { return m_loaded && m_enabled; }

int CBarcodeControl::Run(IBarcodeCamera* camera, int frameCopyMode)
{
    saveGreyStore();
    m_camera = camera;
    m_frameCopyMode = frameCopyMode;
    m_rowsSaved = false;
    if (IsActive() && m_found == 0) {
        m_run.reset(new RunTables{{&m_visible, &m_none, &m_exit, &m_red}, {{0, 1, 2}, {1, 2, 0}, {1, 2, 2}}});
        const barcodeDecoderGlobal::CBaseState* state = m_startState;
        while (state != nullptr) {
            const int table = m_irStart ? m_tableChoice.load() : 2;
            if (state->Run(*this))
                break;
            state = state->NextState(*this, table);
        }
        m_run.reset();
    }
    RestoreFrameRows();
    restoreGreyStore();
    m_camera = nullptr;
    return m_found;
}

void CBarcodeControl::ClearResults()
{
    m_found = 0;
    if (!IsActive())
        return;
    FacadeCall call(*this);
    if (call.Decoder() != nullptr)
        call.Decoder()->ClearResults();
}

void CBarcodeControl::StartTimers()
{
    for (int id : kTimerStopwatches)
        if (id == kDecodeStopwatch)
            StopwatchStart(id);  // restarted by every decode, so never latched
        else
            StopwatchStartOnce(id);
}

void CBarcodeControl::ResetTimers()
{
    for (int id : kTimerStopwatches)
        StopwatchClearLatch(id);
}

int CBarcodeControl::DecodeCurrentFrame(uint32_t frameWidth, uint32_t frameHeight)
{
    FacadeCall call(*this);
    if (call.Decoder() == nullptr)
        return 0;
    const int32_t width = DecodeSize(frameWidth, kFrameWidth);
    const int32_t height = DecodeSize(frameHeight, kFrameHeight);
    return call.Decoder()->Decode(width, height, FrameStores::Instance().Grey(), false) ? 1 : 0;
}

unsigned CBarcodeControl::SetStateMachine(unsigned n)
{
    if (n <= 2)
        m_tableChoice = static_cast<int>(n);
    return n;
}

unsigned CBarcodeControl::SetDecodeOrder(unsigned n)
{
    if (n <= 4)
        m_decodeOrder = static_cast<int>(n);
    return n;
}

uint8_t CBarcodeControl::EnableBarcode(uint8_t on)
{
    m_enabled = on != 0;
    return on;
}

uint8_t CBarcodeControl::SetDecodeStatus(int index, int on)
{
    if (!m_loaded || !m_enabled)
        return 0;
    FacadeCall call(*this);
    if (call.Decoder() == nullptr)
        return 0;
    return call.Decoder()->SetSymbology(index, on != 0) ? 1 : 0;
}

// 0 only while barcodes are read: the library loaded and the host's wish on.
// The engine finds the library in its program directory whether or not the
// bridge preloaded it (the bridge preloads it only when its setting asks for
// barcodes), so "loaded" alone would have the bridge announce barcode reading
// to the service while the host has it switched off, and on the readers
// without barcode. Not loaded is 1 as well.
int CBarcodeControl::IsBarcodeEnabled() const { return IsActive() ? 0 : 1; }

const barcodeDecoderGlobal::CBaseState* CBarcodeControl::NextState(int table, Column column) const
{
    if (!m_run || table < 0 || table > 2)
        return nullptr;
    return m_run->list[m_run->next[table][column]];
}

bool CBarcodeControl::DecodeFrame()
{
    return m_camera != nullptr ? DecodeCurrentFrame(m_camera->GetWidth(), m_camera->GetHeight()) != 0
                               : DecodeCurrentFrame(0, 0) != 0;
}

void CBarcodeControl::RestoreIllumination()
{
    if (m_camera != nullptr)
        m_camera->Illuminate(m_restoreIllumination);
}

void CBarcodeControl::ChangeLight(int illumination)
{
    if (m_camera == nullptr)
        return;
    SaveFrameRows();
    m_camera->Illuminate(illumination);
}

void CBarcodeControl::SwitchLightOff()
{
    if (m_camera == nullptr)
        return;
    SaveFrameRows();
    m_camera->SetVideoProcAmp(kBacklightProperty, 0, 1);
}

void CBarcodeControl::WaitForLight() { platform::SleepMs(kLightSettleMs); }

void CBarcodeControl::TakeNewestFrames()
{
    if (m_camera == nullptr)
        return;
    const int rows = static_cast<int>(std::min<uint32_t>(m_camera->GetHeight(), FrameStores::kHeight));
    while (m_camera->CopyFrame(0, rows, 1, 0, m_frameCopyMode) == 0) {
    }
}

// A frame copy writes the rows of the running format in both stores, all its
// columns: the frame that the rest of the pass reads (the MRZ, the images) is
// saved whole, not only the decoder's part of the grey store.
void CBarcodeControl::SaveFrameRows()
{
    if (m_rowsSaved || m_camera == nullptr)
        return;
    m_savedRows = std::min<size_t>(m_camera->GetHeight(), FrameStores::kHeight);
    FrameStores& stores = FrameStores::Instance();
    m_colourRows.resize(m_savedRows * FrameStores::kColourStride);
    m_greyRows.resize(m_savedRows * FrameStores::kGreyStride);
    std::memcpy(m_colourRows.data(), stores.ColourToRead(), m_colourRows.size());
    std::memcpy(m_greyRows.data(), stores.Grey(), m_greyRows.size());
    m_rowsSaved = true;
}

void CBarcodeControl::RestoreFrameRows()
{
    if (!m_rowsSaved)
        return;
    FrameStores& stores = FrameStores::Instance();
    std::memcpy(stores.ColourToWrite(static_cast<int>(m_savedRows), FrameStores::kWidth), m_colourRows.data(), m_savedRows * FrameStores::kColourStride);
    std::memcpy(stores.Grey(), m_greyRows.data(), m_savedRows * FrameStores::kGreyStride);
    m_rowsSaved = false;
}
