/*
 * One atomic pointer holds the escape target: SetReaderEscape stores into it and GetReaderEscape
 * loads from it.
 */
#include "ReaderEscape.h"

#include <atomic>

namespace {
std::atomic<ReaderEscape*> g_escape{nullptr};
}

void SetReaderEscape(ReaderEscape* escape) { g_escape = escape; }
ReaderEscape* GetReaderEscape() { return g_escape.load(); }
