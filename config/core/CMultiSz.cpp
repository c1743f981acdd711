/*
 * Splits the held bytes into strings with the registry helper.
 */
#include "CMultiSz.h"

#include "registry/Registry.h"

std::vector<std::string> CMultiSz::Strings() const
{
    return platform::reg::SplitMultiString(m_data.data(), m_data.size());
}
