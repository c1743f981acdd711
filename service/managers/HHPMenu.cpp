/*
 * Builds the menu-command report and classifies each text that comes in while CheckSend waits.
 * ClassifyReply looks at the code character first, then at the status (second-to-last) and the
 * last character; "]Z", the reply text, ACK, '!' for a command ending '!' is Configured.
 */
#include "HHPMenu.h"

#include <algorithm>

namespace hhp {

const uint8_t kTriggerOn[5] = {kMenuReportId, 0x03, 0x16, 0x74, 0x0D};
const uint8_t kTriggerOff[5] = {kMenuReportId, 0x03, 0x16, 0x75, 0x0D};

std::vector<uint8_t> HHPMenuReport(const std::string& commandText)
{
    // The length byte counts SYN 'M' CR, the text and the closing '.'.
    const size_t length = std::min<size_t>(commandText.size(), 0xFF - 4);
    std::vector<uint8_t> report = {kMenuReportId, static_cast<uint8_t>(length + 4), SYN, 'M', '\r'};
    report.insert(report.end(), commandText.begin(), commandText.begin() + static_cast<long>(length));
    report.push_back('.');
    return report;
}

ReplyKind ClassifyReply(const std::string& text, const std::string& name, char terminator)
{
    if (text.size() < 2)
        return ReplyKind::Bad;
    const char code = text[1];
    const bool reply = code == 'Z' || code == 'X';
    if (!reply)
        return text.size() >= 3 ? ReplyKind::Reading : ReplyKind::Bad;
    const char status = text[text.size() - 2];
    const char last = text.back();
    if (status == ACK && last == terminator)
        return ReplyKind::Configured;
    // An ACK to VQR_BO counts even when its last character is not the option byte that was sent as
    // the terminator.
    if (status == ACK && name == "VQR_BO" && code == 'Z')
        return ReplyKind::TrlEnable;
    if (status == ENQ && last == terminator)
        return ReplyKind::NotSupported;
    return ReplyKind::Bad;
}

} // namespace hhp
