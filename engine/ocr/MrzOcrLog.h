// The recognition's trace lines go to the engine log, which the engine
// connects here when it starts; until then they are dropped.
#pragma once

// withTimestamp nonzero starts a new stamped line; zero continues the line.
using MrzOcrLogSink = void (*)(int withTimestamp, const char* text);

void setMrzOcrLogSink(MrzOcrLogSink sink);

void MrzOcrLog(int withTimestamp, const char* format, ...) __attribute__((format(printf, 2, 3)));
