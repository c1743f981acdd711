/*
 * Chip reads over PC/SC for the engine: each read takes the engine's data-group mask anew, and a
 * read that returns 1 with a face image also makes the face bitmap. Chip lines go to the engine
 * log, and the reader's escape goes to whatever escape target the process holds at that moment.
 * The engine factory builds the reader first and fills in its weak engine handle afterwards.
 */
#include "PcscRfidReader.h"
#include "CReaderEngine.h"
#include "EngineParts.h"

#include "EngineKey.h"
#include "EngineLog.h"

void LogChipLine(epassport::ChipLogKind kind, const std::string& line)
{
    // Debug lines go to the debug log; every other kind is logged at level 1.
    if (kind == epassport::ChipLogKind::Debug)
        LogDebugMessage(0, "%s", line.c_str());
    else
        LogMessage(1, "%s", line.c_str());
}

PcscRfidReader::PcscRfidReader(std::function<uint32_t()> dataGroups,
                               std::function<HBITMAP(const epassport::ChipFace&)> faceBitmap)
    : m_dataGroups(std::move(dataGroups)), m_faceBitmap(std::move(faceBitmap))
{
    m_rfid.SetLogHook(LogChipLine);
    m_rfid.SetEscape([](uint8_t argument) {
        if (ReaderEscape* escape = GetReaderEscape())
            escape->Control(argument);
    });
}

int PcscRfidReader::CardAvailable(int reader)
{
    // Kept so that Connect opens the card found here.
    m_card = m_rfid.CardAvailable(reader);
    return m_card;
}

int PcscRfidReader::Read(const epassport::ChipMrz& mrz)
{
    // Cleared first so that a failed or faceless read hands back no earlier face.
    m_face = 0;
    if (m_dataGroups)
        m_rfid.dataGroupMask = static_cast<int32_t>(m_dataGroups());
    const int result = m_rfid.Read(mrz);
    if (result == 1 && !m_rfid.chipFace.image.empty() && m_faceBitmap)
        m_face = m_faceBitmap(m_rfid.chipFace);
    return result;
}

SmartCardEscape::SmartCardEscape()
{
    m_card.SetLogHook(LogChipLine);
    // The key's value, or the reader's default control code when the key gives none.
    m_card.SetControlCode(EngineKey().Dword("RFID Control Code", epassport::SmartCard::kDefaultControlCode));
}

std::shared_ptr<CReaderEngine> CreateEngineWithChipReader(
    std::function<HBITMAP(const epassport::ChipFace&)> faceBitmap)
{
    // The reader is made before the engine it asks: it holds the engine
    // weakly, and reads DG2 alone when the engine has gone.
    auto engineOf = std::make_shared<std::weak_ptr<CReaderEngine>>();
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create(std::make_unique<PcscRfidReader>(
        [engineOf] {
            const std::shared_ptr<CReaderEngine> e = engineOf->lock();
            return e ? e->rfidDataGroups.load() : 2u;
        },
        std::move(faceBitmap)));
    *engineOf = engine;
    PlugDocumentParts(*engine);
    return engine;
}
