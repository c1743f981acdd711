// The ePassport reader over PC/SC as the RFID waiter uses it, and its escape
// command as the camera sends it. Both log to the engine log.
#pragma once

#include "ReaderEscape.h"
#include "RfidReaderInterface.h"
#include "SmartCard.h"

#include <functional>
#include <memory>

class CReaderEngine;

class PcscRfidReader : public RfidReaderInterface {
public:
    // `dataGroups` gives the engine's data-group mask at each read;
    // `faceBitmap` makes the chip-face bitmap of a read's face (0: none).
    // The escape goes to the process's escape target.
    PcscRfidReader(std::function<uint32_t()> dataGroups,
                   std::function<HBITMAP(const epassport::ChipFace&)> faceBitmap = {});

    int Initialise() override { return m_rfid.Initialise(); }
    int CardAvailable(int reader) override;
    int Connect() override { return m_rfid.Connect(m_card); }
    int Read(const epassport::ChipMrz& mrz) override;
    int Disconnect() override { return m_rfid.Disconnect(); }
    epassport::GroupRecord& Record(int index) override { return m_rfid.groups[index]; }
    HBITMAP FaceBitmap() override { return m_face; }

    epassport::RFID& Rfid() { return m_rfid; }

private:
    epassport::RFID m_rfid;
    std::function<uint32_t()> m_dataGroups;
    std::function<HBITMAP(const epassport::ChipFace&)> m_faceBitmap;
    int m_card = -1;
    HBITMAP m_face = 0;
};

// The escape command of the maker's chip reader, with the control code of
// the engine key's `RFID Control Code`.
class SmartCardEscape : public ReaderEscape {
public:
    SmartCardEscape();
    void Enable(int on) override { m_card.Enable(on); }
    void Control(uint8_t argument) override { m_card.Control(argument); }

private:
    epassport::SmartCard m_card;
};

// The engine with the PC/SC chip reader, which reads the files of the
// engine's data-group mask and makes the chip-face bitmap with `faceBitmap`,
// and with the document parts (PlugDocumentParts).
std::shared_ptr<CReaderEngine> CreateEngineWithChipReader(
    std::function<HBITMAP(const epassport::ChipFace&)> faceBitmap = {});

// The chip reader's lines in the engine log: stamped lines and debug lines.
void LogChipLine(epassport::ChipLogKind kind, const std::string& line);
