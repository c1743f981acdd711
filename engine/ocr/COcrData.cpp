/*
 * Construction and destruction are defaulted; Clear skips only the Sex index.
 */
#include "COcrData.h"

COcrData::COcrData() = default;

COcrData::~COcrData() = default;

void COcrData::Clear()
{
    for (int f = 0; f < FieldCount; ++f)
        if (f != Sex)
            m_Fields[f].clear();
}
