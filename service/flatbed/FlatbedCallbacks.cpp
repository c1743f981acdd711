#include "FlatbedCallbacks.h"

#include "CData.h"
#include "Log.h"
#include "ManagerHost.h"

#include <exception>
#include <memory>

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char CR = 0x0D;
constexpr char LF = 0x0A;
constexpr char FS = 0x1C;
constexpr char GS = 0x1D;
constexpr char RS = 0x1E;
constexpr char US = 0x1F;
constexpr char kLeadRfid = static_cast<char>(0x81);
constexpr char kLeadRfidHkid = static_cast<char>(0x82);

constexpr size_t kDg1HeaderSize = 5;
// A data group 1 begins 0x61, its length, then the MRZ's tag 0x5F 0x1F and
// the MRZ's length. The header checked is that of a card's 90 characters;
// any other (a passport's 0x5B among them) is logged and the group is still
// sent.
constexpr uint8_t kDg1Header[4] = {0x61, 0x5D, 0x5F, 0x1F};
constexpr size_t kHkidGroupSize = 95;
constexpr uint8_t kHkidMrzLength = 0x5A;
constexpr size_t kHkidLineLength = 30;
// Only a passport's group (93 bytes, its MRZ starting with 'P') is sent as
// its two lines of 44; every other MRZ goes as one line, which is what host
// software written for this output reads.
constexpr size_t kPassportGroupSize = 93;
constexpr char kPassportDocumentCode = 'P';
constexpr size_t kPassportLineLength = 44;

// Each completed message goes to the data queue; the bytes after it start a
// new one. With passThru, every byte goes straight to the host port while
// the host handler's PassThru switch is on. What is still incomplete after
// the last byte is dropped.
void Feed(ManagerHost& host, const ByteText& stream, std::unique_ptr<CData> message, bool passThru)
{
    for (const char c : stream) {
        const auto byte = static_cast<uint8_t>(c);
        if (passThru && host.PassThru() != 0) {
            host.WriteHostByte(byte);
            continue;
        }
        if (!message)
            message = std::make_unique<CData>();
        if (message->AddByte(byte) != 0) {
            host.AddData(std::move(message));
            LogPrintContinue(1, "\n\r");
        }
    }
}

// The MRZ bytes with a CR after each line of `lineLength`.
ByteText SplitLines(const ByteText& mrz, size_t lineLength)
{
    ByteText out;
    out.reserve(mrz.size() + mrz.size() / lineLength);
    for (size_t at = 0; at < mrz.size(); at += lineLength) {
        out += mrz.substr(at, lineLength);
        out += CR;
    }
    return out;
}

} // namespace

namespace flatbed {

ByteText MrzStream(const ByteText& text)
{
    ByteText stream;
    stream.reserve(text.size() + 4);
    stream += FS;
    stream += STX;
    for (const char c : text)
        stream += c == LF ? CR : c;
    stream += ETX;
    stream += GS;
    return stream;
}

ByteText BarcodeStream(const ByteText& body)
{
    if (body.empty())
        return {};
    ByteText stream;
    stream.reserve(body.size() + 5);
    stream += RS;
    stream += STX;
    stream += body;
    stream += CR;
    stream += ETX;
    stream += US;
    return stream;
}

int ClosingEtxGuard(size_t size)
{
    return size >= 2 ? static_cast<int>(size - 1) : -1;
}

bool BuildRfidStream(const ByteText& body, int group, FlatbedRfidStream& out)
{
    out = FlatbedRfidStream {};
    if ((group != kDataGroup1 && group != kDataGroup1Hkid) || body.size() < kDg1HeaderSize)
        return false;

    bool headerMatched = true;
    for (size_t i = 0; i < sizeof kDg1Header; ++i) {
        const auto got = static_cast<uint8_t>(body[i]);
        if (got == kDg1Header[i])
            continue;
        LogPrintDefault("HandleRFIDCallback::ERROR::DG1 - Failed Validating ICAO header - Expected: 0x%02x - "
                        "Received: 0x%02x - Continuing\n",
                        kDg1Header[i], got);
        headerMatched = false;
        break;
    }

    const auto mrzLength = static_cast<uint8_t>(body[4]);
    const ByteText mrz = body.substr(kDg1HeaderSize);
    out.header = body.substr(0, kDg1HeaderSize);
    out.stream.reserve(body.size() + 8);

    if (group == kDataGroup1Hkid && mrzLength == kHkidMrzLength && body.size() == kHkidGroupSize && headerMatched) {
        out.stream += kLeadRfidHkid;
        out.stream += STX;
        out.stream += SplitLines(mrz, kHkidLineLength);
    } else {
        if (mrzLength + kDg1HeaderSize != body.size())
            LogPrintDefault("HandleRFIDCallback::ERROR::DG1 - Failed Validating ICAO data length - Expected: 0x5a - "
                            "Received: 0x%02x - Continuing\n",
                            mrzLength);
        out.stream += kLeadRfid;
        out.stream += STX;
        if (body.size() == kPassportGroupSize && body[kDg1HeaderSize] == kPassportDocumentCode)
            out.stream += SplitLines(mrz, kPassportLineLength);
        else
            out.stream += mrz;
    }
    out.stream += ETX;
    out.stream += GS;
    out.etxGuard = ClosingEtxGuard(out.stream.size());
    return true;
}

} // namespace flatbed

void HandleMRZCallback(ManagerHost* host, const ByteText& body)
{
    if (host == nullptr) {
        LogPrintDefault("HandleMRZCallback::ERROR - Flatbed unable to process\n");
        return;
    }
    try {
        const ByteText stream = flatbed::MrzStream(body);
        LogTraceData(2, "Rx", "HandleMRZCallback::Fired", stream.data(), stream.size());
        Feed(*host, stream, std::make_unique<CData>(), true);
    } catch (const std::exception& e) {
        LogPrintDefault("HandleMRZCallback::ERROR - InputManager:Exception:%s", e.what());
    }
}

void HandleBadDecodeCallback(ManagerHost* host, const ByteText& body)
{
    if (host == nullptr) {
        LogPrintDefault("HandleBadDecodeCallback::ERROR - Flatbed unable to process BadDecodeCallback\n");
        return;
    }
    LogPrintDefault("HandleBadDecodeCallback::Fired");
    try {
        // One line of the stars in an OCR message whose MRZ record stays
        // empty: built from its bytes, never through pass-through.
        ByteText stream;
        stream += FS;
        stream += STX;
        stream += body;
        stream += ETX;
        stream += GS;
        auto message = std::make_unique<CData>();
        for (const char c : stream) {
            if (message->AddByte(static_cast<uint8_t>(c)) != 0) {
                message->OcrData().Reset();
                host->AddData(std::move(message));
                break;
            }
        }
    } catch (const std::exception& e) {
        LogPrintDefault("HandleBadDecodeCallback::ERROR - InputManager:Exception:%s", e.what());
    }
}

void HandleBarcodeCallback(ManagerHost* host, const ByteText& body)
{
    if (host == nullptr) {
        LogPrintDefault("HandleBarcodeCallback::ERROR - Flatbed unable to process barcode\n");
        return;
    }
    try {
        if (body.empty()) {
            LogPrintDefault("HandleBarcodeCallback::ERROR - InputManager:Exception:%s", "empty barcode");
            return;
        }
        const ByteText stream = flatbed::BarcodeStream(body);
        LogTraceData(2, "Rx", "HandleBarcodeCallback", stream.data(), stream.size());
        Feed(*host, stream, std::make_unique<CData>(std::string(), flatbed::ClosingEtxGuard(stream.size())), false);
    } catch (const std::exception& e) {
        LogPrintDefault("HandleBarcodeCallback::ERROR - InputManager:Exception:%s", e.what());
    }
}

void HandleRFIDCallback(ManagerHost* host, const ByteText& body, int group)
{
    if (host == nullptr) {
        LogPrintDefault("HandleRFIDCallback::ERROR - Flatbed unable to process\n");
        return;
    }
    if (group != flatbed::kDataGroup1 && group != flatbed::kDataGroup1Hkid)
        return;
    try {
        if (body.size() < kDg1HeaderSize) {
            LogPrintDefault("HandleRFIDCallback::ERROR - InputManager:Exception:%s", "data group shorter than 5 bytes");
            return;
        }
        FlatbedRfidStream rfid;
        if (!flatbed::BuildRfidStream(body, group, rfid))
            return;
        ByteText traced = rfid.header + rfid.stream;
        LogTraceData(2, "Rx", "HandleRFIDCallback::Fired", traced.data(), traced.size());
        auto message = std::make_unique<CData>(std::string(), rfid.etxGuard);
        message->SetRfidHeader(rfid.header);
        Feed(*host, rfid.stream, std::move(message), true);
    } catch (const std::exception& e) {
        LogPrintDefault("HandleRFIDCallback::ERROR - InputManager:Exception:%s", e.what());
    }
}
