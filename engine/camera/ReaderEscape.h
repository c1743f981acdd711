// The ePassport reader's escape command, as the camera sees it: the camera's
// hardware configuration enables it on the camera types that have the reader
// built in and sends it when the hardware flags say RFID is fitted. The chip
// reader's side registers itself here; without it the calls go nowhere.
#pragma once

#include <cstdint>

class ReaderEscape {
public:
    virtual ~ReaderEscape() = default;
    // Enabled when on is 1.
    virtual void Enable(int on) = 0;
    // Sends the escape with its argument, only while enabled.
    virtual void Control(uint8_t argument) = 0;
};

// The process's escape target (null: none); the caller keeps it alive until
// it is replaced.
void SetReaderEscape(ReaderEscape* escape);
ReaderEscape* GetReaderEscape();
