/*
 * Drives the dialog's own engine binding from timer ticks and button clicks, and turns each queued
 * message into box text. OnTimer lets the binding follow the reader, takes one message, answers a
 * keep-alive with a reply, and builds the text from the injected local time, the current
 * milliseconds and the device fields read at that moment. Show pushes the text onto the box stack.
 * m_closing stops further passes and clicks, while m_closed makes the shutdown in Close run once.
 */
#include "CDocuvaneInterfaceDlgModel.h"

#include "CDataPipe.h"
#include "Clock.h"
#include "FlatbedPipeFrame.h"

#include <cstdio>

namespace {

std::tm SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // localtime_r is the reentrant POSIX form and writes into the caller's struct rather than a
    // shared one.
    localtime_r(&now, &local);
    return local;
}

const char* BarcodeStatusText(int32_t status)
{
    switch (status) {
    case 0: return "(0x0): ENABLED";
    case 1: return "(0x1): DLL NOT LOADED";
    default: return ": UNKNOWN";
    }
}

const char* RfidStatusText(int32_t status)
{
    switch (status) {
    case 0: return "(0x0) NOT FITTED";
    case 1: return "(0x1): HARDWARE FITTED AND ENABLED";
    case 2: return "(0x2): HARDWARE FITTED AND DISABLED";
    default: return ": UNKNOWN";
    }
}

} // namespace

// The system clock is the default time source; SetLocalTimeSource replaces it.
CDocuvaneInterfaceDlgModel::CDocuvaneInterfaceDlgModel() : m_localTime(SystemLocalTime) {}

CDocuvaneInterfaceDlgModel::~CDocuvaneInterfaceDlgModel()
{
    Close();
}

uint32_t CDocuvaneInterfaceDlgModel::Initialise()
{
    m_log.ReadSettings(CDataPipe::kLogKey, kLogTitle, kLogBaseName);
    m_flatbed.Start(&m_log); // a failed start shows as silence in the boxes
    return kFirstTimerMs;
}

uint32_t CDocuvaneInterfaceDlgModel::OnTimer(bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    if (m_closing)
        return 0;
    m_flatbed.Monitor();
    // Only one message is taken per pass; any others wait for the following 20 ms passes.
    if (auto message = m_flatbed.GetMessage()) {
        // The reply is queued before the keep-alive is shown, and the keep-alive itself still
        // takes a box.
        if (message->kind == FBBIMT_KEEPALIVE)
            m_flatbed.CreateMessage(FBBOMT_KEEPALIVEREPLY);
        Show(MessageText(message->kind, message->data.data(), message->data.size(), Stamp(), Device()));
        if (changed != nullptr)
            *changed = true;
    }
    return kTimerMs;
}

const std::string& CDocuvaneInterfaceDlgModel::OnStartStop()
{
    if (m_closing)
        return m_caption;
    // Any caption other than "&Start" is treated as running, so that click disables the binding.
    if (m_caption == kStartCaption) {
        m_flatbed.Enable(true);
        m_caption = kStopCaption;
    } else {
        m_flatbed.Enable(false);
        m_caption = kStartCaption;
    }
    return m_caption;
}

const std::string& CDocuvaneInterfaceDlgModel::BoxText(int index) const
{
    static const std::string none;
    return index >= 0 && index < kBoxCount ? m_boxes[static_cast<size_t>(index)] : none;
}

void CDocuvaneInterfaceDlgModel::Close()
{
    // The flag is set before the m_closed check, so a repeated call still leaves m_closing true.
    m_closing = true;
    if (m_closed)
        return;
    m_closed = true;
    // A timer pass already under way on another path has its moment to end.
    platform::SleepMs(kClosingPauseMs);
    // The engine's threads call into the binding until the engine is
    // terminated, so it is terminated while the binding and its log are
    // still there.
    m_flatbed.Kill();
}

void CDocuvaneInterfaceDlgModel::Show(std::string text)
{
    // The oldest text in box 4 is dropped; with boxes A,B,C,D,E and new text N the result is
    // N,A,B,C,D.
    for (size_t i = m_boxes.size() - 1; i > 0; --i)
        m_boxes[i] = std::move(m_boxes[i - 1]);
    m_boxes[0] = std::move(text);
}

std::string CDocuvaneInterfaceDlgModel::Stamp() const
{
    // Milliseconds come from the clock, not from the time source, so a fixed local time still
    // carries live milliseconds.
    return TimeStamp(m_localTime(), static_cast<unsigned>(platform::NowMs() % 1000));
}

CDocuvaneInterfaceDlgModel::DeviceInfo CDocuvaneInterfaceDlgModel::Device() const
{
    DeviceInfo device;
    device.engineVersion = m_flatbed.GetEngineVersion();
    device.serialNumber = m_flatbed.GetSerialNumber();
    device.barcodeStatus = m_flatbed.GetBarcodeStatus();
    device.rfidStatus = m_flatbed.GetRfidStatus();
    device.hardwareType = m_flatbed.GetHardwareType();
    return device;
}

std::string CDocuvaneInterfaceDlgModel::TimeStamp(const std::tm& local, unsigned milliseconds)
{
    char date[64];
    // strftime returns 0 when the text does not fit; the date is then empty and the stamp is just
    // ":mmm".
    if (std::strftime(date, sizeof date, "%d/%m/%Y @ %H:%M:%S", &local) == 0)
        date[0] = '\0';
    char stamp[96];
    // %03u pads and % 1000 caps the field: 7 gives "007", 1234 gives "234".
    std::snprintf(stamp, sizeof stamp, "%s:%03u", date, milliseconds % 1000);
    return stamp;
}

std::string CDocuvaneInterfaceDlgModel::MessageText(int32_t kind, const uint8_t* body, size_t length,
                                                    const std::string& stamp, const DeviceInfo& device)
{
    std::string text;
    switch (kind) {
    case FBBOMT_MRZDATARECEIVED:
        text = "MRZDATARECEIVED\r\n" + stamp + "\r\n";
        break;
    case FBBOMT_BADDECODERECEIVED:
        text = "BADDECODERECEIVED\r\n" + stamp + "\r\n";
        break;
    case FBBOMT_DEVICEATTACHED:
        text = "DEVICEATTACHED\r\n";
        if (!device.engineVersion.empty())
            text += "Video Version :" + device.engineVersion + "\r\n";
        if (!device.serialNumber.empty())
            text += "Serial No :" + device.serialNumber + "\r\n";
        if (device.barcodeStatus >= 0)
            text += std::string("Docuvane Barcode Status ") + BarcodeStatusText(device.barcodeStatus) + "\r\n";
        if (device.rfidStatus >= 0)
            text += std::string("Docuvane RFID Status ") + RfidStatusText(device.rfidStatus) + "\r\n";
        if (device.hardwareType >= 0)
            text += "HardwareType: " + std::to_string(device.hardwareType) + "\r\n";
        break;
    case FBBOMT_DEVICEREMOVED:
        text = "DEVICEREMOVED\r\n";
        break;
    case FBBOMT_BARCODEDATARECEIVED:
        text = "BARCODEDATARECEIVED\r\n" + stamp + "\r\n";
        break;
    case FBBOMT_RFIDDG1RECEIVED_HKID:
        text = "RFIDDG1RECEIVED_HKID\r\n" + stamp + "\r\n";
        break;
    case FBBOMT_ERROR:
        text = "ERROR\r\n";
        break;
    default:
        // The DG number counts from the range's first kind: that kind gives "RFIDDG1RECEIVED", the
        // next "RFIDDG2RECEIVED".
        if (kind >= FBBOMT_RFIDDG1RECEIVED && kind <= FBBOMT_RFIDDG15RECEIVED)
            text = "RFIDDG" + std::to_string(kind - (FBBOMT_RFIDDG1RECEIVED - 1)) + "RECEIVED\r\n" + stamp + "\r\n";
        break; // any other kind (the keep-alive among them) shows its body only
    }
    return text + BodyText(body, length);
}

std::string CDocuvaneInterfaceDlgModel::BodyText(const uint8_t* body, size_t length)
{
    std::string text;
    // A null body yields an empty text whatever `length` says, so only the heading is shown.
    if (body == nullptr)
        return text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = body[i];
        // Bytes 'A', 0x00, '\n' give "A<00>" followed by the line feed; a tab (0x09) also becomes
        // "<09>".
        if ((c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            text += hex;
        }
    }
    return text;
}
