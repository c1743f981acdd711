// The chip reader as the RFID waiter uses it: five calls and the records the
// read fills. The PC/SC reader implements it; tests script it.
#pragma once

#include "Docuvane.h"
#include "RFID.h"

#include <cstdint>
#include <vector>

class RfidReaderInterface {
public:
    virtual ~RfidReaderInterface() = default;

    // 1 when a reader is there and ready.
    virtual int Initialise() = 0;
    // The index of a reader holding a card (-1: any reader); negative when
    // there is none.
    virtual int CardAvailable(int reader) = 0;
    // 1 when connected to the card.
    virtual int Connect() = 0;
    // 1 when the chip was read with the keys of `mrz`.
    virtual int Read(const epassport::ChipMrz& mrz) = 0;
    // 1 when disconnected.
    virtual int Disconnect() = 0;

    // Record 1 .. 16 is DG1 .. DG16, 20 EF.COM, 21 EF.SOD.
    virtual epassport::GroupRecord& Record(int index) = 0;
    // The face of DG2 as a bitmap of the last read; 0 when there is none.
    virtual HBITMAP FaceBitmap() = 0;
    // The same face as the chip holds it (JPEG, JPEG 2000); empty when there
    // is none.
    virtual const std::vector<uint8_t>& FaceImage() = 0;
};
