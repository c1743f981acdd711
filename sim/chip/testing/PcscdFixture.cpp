#include "PcscdFixture.h"

#include <PCSC/winscard.h>

namespace pcscd_testing {

std::vector<std::string> ListedReaders()
{
    std::vector<std::string> names;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return names;
    char list[2000] = {};
    DWORD length = sizeof list;
    if (SCardListReaders(context, nullptr, list, &length) == SCARD_S_SUCCESS) {
        for (size_t pos = 0; pos < length && list[pos] != '\0';) {
            names.emplace_back(list + pos);
            pos += names.back().size() + 1;
        }
    }
    SCardReleaseContext(context);
    return names;
}

bool Listed(const std::string& name)
{
    for (const std::string& n : ListedReaders()) {
        if (n == name)
            return true;
    }
    return false;
}

bool CardPresent(const std::string& reader)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const bool present = SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS
        && (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    SCardReleaseContext(context);
    return present;
}

} // namespace pcscd_testing
