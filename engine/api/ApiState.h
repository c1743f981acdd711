// What the rd exports share: the engine object (null in a second process and
// after unload), the initialised and usage flags, and the refusal marks each
// export checks in the order of its row.
//
//   E  no engine object
//   I  rdInitialiseReader has not succeeded, or rdTerminate came after it
//   U  the engine is in firmware-update mode
//   C  no camera object exists
//   R  CameraReady is 0
//
// A refused call does nothing and returns its refusal value. No export throws.
#pragma once

#include "CReaderEngine.h"

#include <atomic>
#include <initializer_list>
#include <string>

namespace docuvane {

enum class Mark { E, I, U, C, R };

// The engine object while the library is loaded by the process that holds the
// engine's lock; null otherwise.
CReaderEngine* Engine();
void SetEngine(CReaderEngine* engine);

std::atomic<int>& InitialisedFlag();
std::atomic<int>& UsageFlag();

// The firmware holder's update-mode flag (FirmwareExports.cpp).
int InUpdateMode();

// True when one of `marks`, checked in order, refuses the call.
bool Refused(std::initializer_list<Mark> marks);

// The text-copy rule of the text queries: *length holds the buffer's size;
// too small (or no buffer), *length becomes the text's length and 0 is
// returned; else the text and its zero are copied, *length is the text's
// length and 1 is returned. No length: 0.
int CopyText(const std::string& text, char* buffer, unsigned* length);

} // namespace docuvane
