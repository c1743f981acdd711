/*
 * Holds the process-wide private run directory and the PC/SC queries the fixture polls. A static
 * PrivateRun makes the directory and sets PCSCLITE_CSOCK_NAME during static initialization.
 * ListedReaders, Listed and CardPresent each open and release their own context, so every call
 * sees the daemon's current state.
 */
#include "PcscdFixture.h"

#include <PCSC/winscard.h>

#include <cstdlib>
#include <system_error>

namespace pcscd_testing {

namespace {

// The run directory, made and named to the client library before main (and
// so before the first call of any test into the library), removed at the
// exit of the process that made it (a forked child's exit leaves it).
class PrivateRun {
public:
    // mkdtemp fills in the Xs. On failure m_dir stays empty, which PcscdFixture::Start reports,
    // and the environment is left unchanged.
    PrivateRun()
    {
        char path[] = "/tmp/tarsel-pcscd-XXXXXX";
        if (mkdtemp(path) == nullptr)
            return;
        m_dir = path;
        m_socket = m_dir + "/pcscd.comm";
        setenv("PCSCLITE_CSOCK_NAME", m_socket.c_str(), 1);
    }
    ~PrivateRun()
    {
        std::error_code ec;
        // m_owner is set when the object is built, so a forked child that exits leaves the
        // directory alone.
        if (!m_dir.empty() && getpid() == m_owner)
            std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& Dir() const { return m_dir; }
    const std::string& Socket() const { return m_socket; }

private:
    pid_t m_owner = getpid();
    std::string m_dir;
    std::string m_socket;
};

const PrivateRun g_privateRun;

} // namespace

const std::string& PrivateRunDirectory() { return g_privateRun.Dir(); }

const std::string& PrivateSocket() { return g_privateRun.Socket(); }

std::vector<std::string> ListedReaders()
{
    std::vector<std::string> names;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return names;
    // A reader list longer than this buffer makes the call fail, leaving names empty.
    char list[2000] = {};
    DWORD length = sizeof list;
    if (SCardListReaders(context, nullptr, list, &length) == SCARD_S_SUCCESS) {
        // The list is NUL-separated names ended by an empty name; the loop also stops at the
        // returned length.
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
    // UNAWARE with a zero timeout returns the current state at once, without waiting for a change.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const bool present = SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS
        && (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    SCardReleaseContext(context);
    return present;
}

} // namespace pcscd_testing
