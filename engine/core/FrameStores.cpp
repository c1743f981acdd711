#include "FrameStores.h"

#include <cstring>

FrameStores::FrameStores()
    : m_colour(new uint8_t[kColourBytes]()), m_grey(new uint8_t[kGreyBytes]()), m_labels(new uint16_t[kLabelCount]())
{
}

FrameStores& FrameStores::Instance()
{
    static FrameStores* stores = new FrameStores; // threads still running at unload may read them
    return *stores;
}

void FrameStores::ClearColour() { std::memset(m_colour.get(), 0, kColourBytes); }
void FrameStores::ClearLabels() { std::memset(m_labels.get(), 0, kLabelCount * sizeof(uint16_t)); }
