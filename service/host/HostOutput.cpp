#include "HostOutput.h"

#include "CNTService.h"
#include "FormatOutput.h"
#include "KeyboardHandlerRecord.h"
#include "Log.h"
#include "ServiceSettings.h"

#include <vector>

namespace hostoutput {

namespace {

void LogData(unsigned level, const ByteText& text)
{
    LogPrintContinue(level, "; Data: \n%s\n", LogFormatData(2, text.data(), text.size()).c_str());
}

void SendToKeyboardHandler(const ByteText& text, const std::string& section, const CNTService& settings,
                           const char* keyboardPipe)
{
    const std::string className = settings.GetParameterString(section, Settings::ClassNameName, "");
    const std::string windowName = settings.GetParameterString(section, Settings::WindowNameName, "");
    const KeyboardHandlerRecord record(className, windowName, text);
    LogPrintContinue(1, "; Sent to: \"%s\",\"%s\"", className.c_str(), windowName.c_str());
    if (record.Cut() & KeyboardHandlerRecord::kCutClassName)
        LogPrintContinue(1, "; ClassName cut to %zu characters", KeyboardHandlerRecord::kClassNameSize - 1);
    if (record.Cut() & KeyboardHandlerRecord::kCutWindowName)
        LogPrintContinue(1, "; WindowName cut to %zu characters", KeyboardHandlerRecord::kWindowNameSize - 1);
    if (record.Cut() & KeyboardHandlerRecord::kCutData)
        LogPrintContinue(1, "; Data cut to %zu characters", KeyboardHandlerRecord::kDataSize - 1);
    LogData(1, text);
    keyboardpipe::Send(record, keyboardPipe);
}

} // namespace

ByteText OutputText(CData& message, const CNTService& settings, uint32_t useDle, uint32_t format,
                    uint32_t outputType)
{
    const std::string section = Settings::KindSection(static_cast<uint32_t>(message.GetDataKind()));
    if (message.GetDataKind() == CData::kDataBarcode)
        message.ApplyAuxPort(settings.GetParameter(Settings::AuxPort));

    if (settings.GetParameterDword(section, Settings::ParsingName, 0) != 0) {
        std::vector<uint8_t> program;
        if (!settings.GetParameterBinary(section, Settings::ParseStringName, program))
            program.clear();
        ByteText text = message.Parse(program.data(), program.size(), useDle, format, outputType);
        LogPrintContinue(1, "PO;");
        return text;
    }
    if (settings.GetParameter(Settings::Aurelan) != 0)
        return message.FormatAurelan();
    return message.FormatOutput(useDle, format, outputType);
}

void OutputMessage(std::unique_ptr<CData> message, const CNTService& settings, HostCommandMachine& machine,
                   HostCommandPort& port, const char* keyboardPipe)
{
    if (!message)
        return;
    const uint32_t format = settings.GetParameter(Settings::Format);
    const uint32_t useDle = settings.GetParameter(Settings::UseDLE);

    if (machine.TakePolledMessage(message))
        return;

    const std::string section = Settings::KindSection(static_cast<uint32_t>(message->GetDataKind()));
    const uint32_t outputType = settings.GetParameterDword(section, Settings::OutputTypeName, 0);
    LogPrint(3, "CTrevalo::HandleATBOCR - OT: %u; ", outputType);

    const ByteText text = OutputText(*message, settings, useDle, format, outputType);
    LogPrintContinue(3, "; Length: %u ", static_cast<unsigned>(text.size()));
    LogData(3, text);

    switch (outputType) {
    case outputformat::kOutputKeyboardPipe:
        SendToKeyboardHandler(text, section, settings, keyboardPipe);
        break;
    case outputformat::kOutputNone:
        break;
    default:
        // As a text write: an empty text puts nothing on the link.
        if (!text.empty())
            port.WriteHost(text);
        break;
    }
    LogPrintContinue(3, "\n");
}

bool AnyKindRoutedToKeyboard(const CNTService& settings)
{
    for (uint32_t n = 0; n < Settings::KindCount; ++n) {
        if (settings.GetParameterDword(Settings::KindSection(n), Settings::OutputTypeName, 0) ==
            outputformat::kOutputKeyboardPipe)
            return true;
    }
    return false;
}

} // namespace hostoutput
