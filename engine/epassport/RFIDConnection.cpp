// The PC/SC half of the ePassport reader: context, reader list, card
// presence, connection and the card-read thread with its time limit.
#include "RFID.h"
#include "BacCrypto.h"
#include "ScardTransport.h"

#include "Clock.h"

#include <PCSC/pcsclite.h>

#include <system_error>

namespace epassport {

namespace {

// The resource manager went away or forgot the context: a new one is needed.
bool ContextLost(LONG rc)
{
    return rc == SCARD_E_NO_SERVICE || rc == SCARD_E_SERVICE_STOPPED || rc == SCARD_E_INVALID_HANDLE;
}

unsigned Code(LONG rc) { return static_cast<unsigned>(static_cast<uint32_t>(rc)); }

} // namespace

struct RFID::Handles {
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    SCARDHANDLE card = 0;
    bool hasCard = false;
    DWORD protocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
};

RFID::RFID() : m_random(SystemRandom), m_pcsc(std::make_unique<Handles>()) {}

void ReadCardThreadProc(std::shared_ptr<CardReadJob> job)
{
    job->reading.ReadCardData(*job->card, job->mrz);
    job->reading.m_log.Debug("RFID Thread Exits...");
    job->running.store(0);
}

RFID::~RFID()
{
    if (m_thread.joinable()) {
        // A thread still inside the resource manager cannot be waited for:
        // it keeps its job, and the context it uses is left alone.
        if (ReadStillRunning()) {
            m_thread.detach();
            return;
        }
        m_thread.join();
    }
    if (m_pcsc->hasCard)
        SCardDisconnect(m_pcsc->card, SCARD_LEAVE_CARD);
    if (m_pcsc->hasContext)
        SCardReleaseContext(m_pcsc->context);
}

bool RFID::ReadStillRunning() const { return m_job != nullptr && m_job->running.load() != 0; }

void RFID::Escape(uint8_t argument)
{
    if (m_escape)
        m_escape(argument);
}

std::vector<std::string> RFID::ReaderNames() const { return m_readerNames; }

bool RFID::EstablishContext()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        m_log.Message("RFID::EstablishContext Fails");
        return false;
    }
    m_pcsc->context = context;
    m_pcsc->hasContext = true;
    m_log.Message("RFID::EstablishContext %X", static_cast<unsigned>(context));
    return true;
}

long RFID::ListReaders()
{
    m_readerNames.clear();
    char list[2000] = {};
    DWORD length = sizeof list;
    const LONG rc = SCardListReaders(m_pcsc->context, nullptr, list, &length);
    m_log.Message("RFID::Reader List");
    if (rc != SCARD_S_SUCCESS)
        return rc;
    if (length > sizeof list)
        length = sizeof list;
    size_t pos = 0;
    while (pos < length && list[pos] != '\0' && m_readerNames.size() < static_cast<size_t>(kMaxReaders)) {
        size_t end = pos;
        while (end < length && list[end] != '\0')
            ++end;
        const std::string name(list + pos, end - pos);
        // A name that does not fit its slot is passed over, never cut: a cut
        // name would be another reader's, or none.
        if (name.size() < kReaderNameSlot) {
            m_readerNames.push_back(name);
            m_log.Message("RFIDInitialise::%s", name.c_str());
        }
        pos = end + 1;
    }
    return rc;
}

int RFID::Initialise()
{
    // A card-read thread that was let go may sit in the resource manager with
    // this context, holding the reader: nothing may use either until that
    // thread ends (the escape would wait for the reader too).
    if (ReadStillRunning())
        return 0;
    Escape(3);
    if (m_job != nullptr) {
        if (m_thread.joinable())
            m_thread.join();
        m_job.reset();
    }
    bool fresh = false;
    if (!m_pcsc->hasContext) {
        if (!EstablishContext())
            return 0;
        fresh = true;
    }
    LONG rc = ListReaders();
    if (ContextLost(rc)) {
        // The resource manager was restarted: its handles went with it.
        SCardReleaseContext(m_pcsc->context);
        m_pcsc->hasContext = false;
        m_pcsc->hasCard = false;
        m_pcsc->card = 0;
        m_connected = -1;
        if (!EstablishContext())
            return 0;
        fresh = true;
        rc = ListReaders();
    }
    if (rc != SCARD_S_SUCCESS) {
        m_log.Message("RFID:: No ReaderList   !!!!");
        if (fresh)
            return 0;
    }
    m_log.Message("RFID::Reader count = %u", static_cast<unsigned>(m_readerNames.size()));
    return 1;
}

int RFID::CardAvailable(int)
{
    if (!m_pcsc->hasContext) {
        m_log.Message("RFID::Must initialise before CardAvailable");
        return -1;
    }
    if (ReadStillRunning() || m_readerNames.empty())
        return -1;
    SCARD_READERSTATE states[kMaxReaders] = {};
    const size_t count = m_readerNames.size();
    for (size_t i = 0; i < count; ++i) {
        states[i].szReader = m_readerNames[i].c_str();
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    // A failed query says nothing about the cards: none is taken as there.
    if (SCardGetStatusChange(m_pcsc->context, 1, states, static_cast<DWORD>(count)) != SCARD_S_SUCCESS)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        // The upper 16 bits count the reader's events: the state is below.
        const unsigned event = static_cast<unsigned>(states[i].dwEventState);
        if ((states[i].dwEventState & SCARD_STATE_PRESENT) != 0) {
            m_log.Message("\n Scard Present %x", event);
            return static_cast<int>(i);
        }
        m_log.Message("\n Unknown Event %x", event);
    }
    return -1;
}

void RFID::ReleaseCard()
{
    if (!m_pcsc->hasCard)
        return;
    SCardDisconnect(m_pcsc->card, SCARD_LEAVE_CARD);
    m_pcsc->hasCard = false;
    m_pcsc->card = 0;
}

int RFID::Connect(int reader)
{
    if (ReadStillRunning())
        return 0;
    // The exclusive handle of an earlier read that was not disconnected
    // would refuse this connection.
    ReleaseCard();
    m_connected = -1;
    m_pcsc->protocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    if (!m_pcsc->hasContext || reader < 0 || static_cast<size_t>(reader) >= m_readerNames.size())
        return 0;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const LONG rc = SCardConnect(m_pcsc->context, m_readerNames[reader].c_str(), SCARD_SHARE_EXCLUSIVE,
                                 SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rc != SCARD_S_SUCCESS) {
        m_log.Debug("RFID::Connect returned 0x%08X", Code(rc));
        return 0;
    }
    m_pcsc->card = card;
    m_pcsc->hasCard = true;
    m_connected = reader;
    m_pcsc->protocol = protocol;
    return 1;
}

int RFID::Disconnect()
{
    m_log.Message("\n ---------------------                 Attempt to disconnect               ----------  %x",
                  static_cast<unsigned>(m_pcsc->card));
    // The card-read thread of a given-up read may still use the handle.
    if (ReadStillRunning())
        return 0;
    const LONG rc = m_pcsc->hasCard ? SCardDisconnect(m_pcsc->card, SCARD_LEAVE_CARD) : SCARD_E_INVALID_HANDLE;
    if (rc != SCARD_S_SUCCESS) {
        m_log.Debug("\n RFID:: Disconnect() unsuccessful %x", Code(rc));
        return 0;
    }
    m_pcsc->hasCard = false;
    m_pcsc->card = 0;
    m_connected = -1;
    m_log.Debug("\n RFID:: Disconnect() successful %x", 0u);
    Escape(1);
    return 1;
}

void RFID::FreeRecordData()
{
    for (GroupRecord& r : groups) {
        WipeBytes(r.data.data(), r.data.size());
        r.data.clear();
        r.data.shrink_to_fit();
    }
}

int RFID::Read(const ChipMrz& mrz)
{
    if (ReadStillRunning()) {
        m_log.Debug("RFID::Last read didn't complete");
        return 0;
    }
    if (!m_pcsc->hasCard || m_connected < 0)
        return 0;
    return Read(mrz, std::make_shared<ScardTransport>(m_pcsc->context, m_pcsc->card, m_pcsc->protocol,
                                                      m_readerNames[static_cast<size_t>(m_connected)]));
}

int RFID::Read(const ChipMrz& mrz, std::shared_ptr<CardTransport> card)
{
    if (ReadStillRunning()) {
        m_log.Debug("RFID::Last read didn't complete");
        return 0;
    }
    if (m_thread.joinable())
        m_thread.join();
    // The keys are copied now: the caller's record may change while the
    // thread reads.
    auto job = std::make_shared<CardReadJob>();
    job->mrz = mrz;
    job->card = std::move(card);
    job->reading.dataGroupMask = dataGroupMask.load();
    job->reading.SetLogHook(m_logHook);
    job->reading.m_random = m_random;
    job->reading.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), kReadLimitMs));
    // Set before the thread exists, so a thread that starts late is not
    // taken for one that has ended.
    job->running.store(1);
    m_job = job;
    bool started = true;
    try {
        m_thread = std::thread(ReadCardThreadProc, job);
    } catch (const std::system_error& e) {
        started = false;
        job->running.store(0);
        m_log.Message("RFID Create Thread Error %x", static_cast<unsigned>(e.code().value()));
    }

    while (started) {
        platform::SleepMs(kReadPollMs);
        if (job->running.load() == 0)
            break;
        if (platform::TickReached(platform::GetTickCount(), job->reading.ReadDeadline()))
            break;
    }

    if (started && job->reading.ReadDeadline() == 0) {
        m_log.Message("ReadCard exits...");
        // The thread has cleared the deadline as its read's last step.
        m_thread.join();
        m_job.reset();
        for (int i = 0; i < kRecordCount; ++i) {
            WipeBytes(groups[i].data.data(), groups[i].data.size());
            groups[i] = std::move(job->reading.groups[i]);
        }
        chipFace = std::move(job->reading.chipFace);
        return 1;
    }

    // Given up, or the read failed: the thread sees the cleared deadline
    // before its next block.
    const bool endedByItself = job->running.load() == 0;
    job->reading.SetReadDeadline(0);
    if (started && endedByItself) {
        m_thread.join();
        m_job.reset();
    } else if (started) {
        const uint64_t until = platform::NowMs() + kGiveUpJoinMs;
        while (job->running.load() != 0 && platform::NowMs() < until)
            platform::SleepMs(1);
        if (job->running.load() == 0) {
            m_thread.join();
            m_job.reset();
            m_log.Message("RFID Thread Terminated...");
        } else {
            // Nothing can stop it here: it frees its job when it ends, and
            // until then the reader refuses to read or initialise.
            m_thread.detach();
            m_log.Message("RFID Thread still active...");
        }
    } else {
        m_job.reset();
    }
    FreeRecordData();
    chipFace = ChipFace{};
    return 0;
}

} // namespace epassport
