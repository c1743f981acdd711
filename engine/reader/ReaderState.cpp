/*
 * Resets the status words to their starting values and copies them, one atomic load per word, into
 * the status record, whose size must equal one 32-bit word per status.
 */
#include "ReaderState.h"

#include <cstring>

static_assert(sizeof(__DOCUVANESTATUS) == StatusWords::kCount * sizeof(int32_t),
              "the status record is one 32-bit word per status");

void StatusWords::Reset()
{
    for (auto& word : m_words)
        word.store(0);
    // Runs after the loop so that ColourImages alone ends at 1.
    m_words[ColourImages].store(1);
}

__DOCUVANESTATUS StatusWords::Snapshot() const
{
    int32_t words[kCount];
    // Each word is loaded on its own, so a snapshot can mix words written at different moments.
    for (int i = 0; i < kCount; ++i)
        words[i] = m_words[i].load();
    __DOCUVANESTATUS record;
    static_assert(sizeof record == sizeof words, "same layout");
    std::memcpy(&record, words, sizeof record);
    return record;
}
