/*
 * Runs one firmware load as a state machine that the owner steps through Run after Start. The
 * sequence opens the link, optionally asks the loader for its version and judges the answer, then
 * hands a file to the owned CXModem sender, whose thread it polls. Link bytes pass through
 * m_deframer while the answer is read, and the deframer is brought back to a report boundary
 * before the sender takes over the link. A failed load is retried, a loader load is followed by
 * the firmware load, and the run-application command ends the sequence.
 */
#include "CXModemLoad.h"

#include "ByteText.h"
#include "Clock.h"
#include "Log.h"


namespace {

const char kUnsupportedLoader[] = "qlldxxx 3.0";

const char kBlankAndLineEnds[] = " \r\n";

// The loader ends its answer with CR LF: complete once a line end follows
// something else.
bool AnswerEnded(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlankAndLineEnds);
    // For example, "\r\n1.0" has not ended, because no line end follows the 1, while "1.0\r" has.
    return first != std::string::npos && text.find_first_of("\r\n", first) != std::string::npos;
}

} // namespace

CXModemLoad::CXModemLoad(const std::string& devicePath, CLoaderLink* link) : m_devicePath(devicePath), m_link(link) {}

CXModemLoad::~CXModemLoad()
{
    m_name = "CXModemLoad::~CXModemLoad";
    m_state = 5;
    // Cancel ends a running sender thread, which works on the link, before the object is
    // destroyed.
    m_sender.Cancel();
}

void CXModemLoad::SetStatus(const std::string& text)
{
    const std::string line = m_name + " - " + text + "\n";
    // Run repeats the same status on every step, such as Loading on each call in state 4, so only
    // a change is logged; Start clears the last line so a new sequence logs again.
    if (line == m_lastStatus)
        return;
    LogPrintDefault("%s", line.c_str());
    m_lastStatus = line;
}

bool CXModemLoad::SendCommand(uint8_t command)
{
    const auto reports = loader::FrameOutput(&command, 1, m_link->GetOutputReportLength());
    // Only the first report that FrameOutput makes is written; the result is false when there is
    // none or the write fails.
    return !reports.empty() && m_link->WriteReport(reports[0].data(), static_cast<uint32_t>(reports[0].size()));
}

bool CXModemLoad::NextByte(uint8_t& byte)
{
    const uint16_t irl = m_link->GetInputReportLength();
    uint8_t b = 0;
    // Bytes that the deframer does not accept are consumed and dropped; the first accepted byte is
    // returned and the rest stay queued.
    while (m_link->GetNextByte(b))
        if (m_deframer.Take(b, irl)) {
            byte = b;
            return true;
        }
    return false;
}

void CXModemLoad::TakeUntilReady()
{
    uint8_t b = 0;
    while (NextByte(b) && b != CXModem::kReady) {
    }
}

void CXModemLoad::TakeAll()
{
    uint8_t b = 0;
    while (NextByte(b)) {
    }
}

void CXModemLoad::Start()
{
    if (m_link == nullptr)
        return;
    m_name = "CXModemLoad::Start";
    m_lastStatus.clear();
    m_sender.SetPath(m_firmwarePath);
    // Bytes queued before the sequence are thrown away.
    TakeAll();
    // State 0 is handled by Run's default branch, which opens the link.
    m_state = 0;
    m_receivedText.clear();
    m_deframer.Reset();
    m_loadLoader = 0;
    m_answered = false;
}

void CXModemLoad::RestartLoad()
{
    // This is reached only after the sender's thread has finished; its links are cleared here and
    // set again when state 3 starts the next thread.
    m_state = 3;
    m_sender.SetLinks(nullptr, nullptr);
    // The loader gets kRestartMs (500 ms), then the raw queue is emptied and the deframer reset,
    // so state 3 finds it at a report boundary.
    platform::SleepMs(kRestartMs);
    uint8_t b = 0;
    while (m_link->GetNextByte(b)) {
    }
    m_deframer.Reset();
    TakeUntilReady();
}

void CXModemLoad::JudgeAnswer()
{
    // Comparisons ignore case. An unsupported loader, or one already at the wanted version, gets
    // the firmware only.
    if (bytetext::EqualNoCase(m_receivedText, kUnsupportedLoader)) {
        SetStatus("Loader version not supported for loader upgrades");
        m_loadLoader = 0;
        m_state = 3;
        return;
    }
    if (bytetext::EqualNoCase(m_receivedText, m_loaderVersion)) {
        m_state = 3;
        return;
    }
    if (!m_receivedText.empty())
        m_answered = true;
    // kVersionQuestions 3 allows four judgements (3 to 2, 1, 0, -1); with silence each time, the
    // version is asked four times and the loader file is not loaded.
    --m_versionQuestions;
    // An answer as long as the wanted version but different, such as 1.2.4 for 1.2.3, stops the
    // questions at once; an answer of another length is asked again while questions remain.
    const bool sameLength = !m_receivedText.empty() && m_receivedText.size() == m_loaderVersion.size();
    if (m_versionQuestions >= 0 && !sameLength) {
        m_state = 1;  // ask again
        return;
    }
    // Rewriting the loader is the riskiest write there is: only a loader
    // that answered, with another version, gets it.
    if (m_answered) {
        m_loadLoader = 1;
    } else {
        SetStatus("No answer from the loader - Loader not loaded");
        m_loadLoader = 0;
    }
    m_state = 3;
}

int CXModemLoad::Run()
{
    m_name = "CXModemLoad::Run";
    if (m_link == nullptr) {
        m_state = 5;
        return 0;
    }
    switch (m_state) {
    case 1:
        m_receivedText.clear();
        // Without a wanted version, or with validation off, the firmware is loaded without asking.
        if (m_loaderVersion.empty() || m_validate == 0) {
            m_state = 3;
            return 1;
        }
        SetStatus("Validate Loader Version Start");
        // Queued data up to the loader's first 'C' is discarded before the question goes out.
        TakeUntilReady();
        SendCommand(loader::kReportVersion);
        m_askedAt = platform::NowMs();
        m_state = 2;
        return 1;

    case 2: {
        SetStatus("Validating Loader");
        uint8_t b = 0;
        while (NextByte(b))
            if (b != CXModem::kReady)
                m_receivedText.push_back(static_cast<char>(b));
        // The answer is judged once it has ended, or when its time is up.
        if (!AnswerEnded(m_receivedText) && platform::NowMs() - m_askedAt < kAnswerWaitMs)
            return 1;
        // Blanks and line ends are trimmed from both ends before the comparison.
        m_receivedText = bytetext::Trim(m_receivedText, kBlankAndLineEnds);
        if (!m_receivedText.empty())
            SetStatus("Received: '" + m_receivedText + "' - To Find: '" + m_loaderVersion + "' ");
        JudgeAnswer();
        return 1;
    }

    case 3: {
        const std::string& path = m_loadLoader != 0 ? m_loaderPath : m_firmwarePath;
        SetStatus("Start Load - " + path);
        m_sender.SetPath(path);
        // The sender reads whole reports from here on: the rest of a report
        // begun is dropped (all of it when the queue has run dry).
        const uint16_t irl = m_link->GetInputReportLength();
        // The sender's own deframer starts at a report boundary, so bytes are consumed here until
        // this deframer is back at position 0.
        while (m_deframer.Position() != 0) {
            uint8_t b = 0;
            if (!m_link->GetNextByte(b)) {
                m_deframer.Reset();
                break;
            }
            m_deframer.Take(b, irl);
        }
        m_sender.SetLinks(m_link, m_link);
        // The sender uses 1K blocks with a name block; a failed start ends the sequence with 0.
        if (!m_sender.StartThread(true, true)) {
            SetStatus("FAILED - Unable to start XModem process");
            m_state = 5;
            return 0;
        }
        SetStatus("Started");
        m_state = 4;
        return 1;
    }

    case 4:
        SetStatus("Loading");
        if (!m_sender.IsFinished())
            return 1;
        if (m_sender.IsComplete()) {
            SetStatus("Load Complete - Successful");
        } else if (--m_loadAttempts >= 0) {
            SetStatus("Unsuccessful Load- Trying again");
            RestartLoad();
            return 1;
        } else {
            SetStatus("Load Complete - Unsuccessful");
        }
        // The count is refilled, so the firmware load that may follow a loader load has its own
        // attempts.
        m_loadAttempts = kLoadAttempts;
        if (m_loadLoader != 0) {
            // The firmware follows the loader, whether that load succeeded or not.
            m_loadLoader = 0;
            RestartLoad();
            return 1;
        }
        m_state = 5;
        m_loadAttempts = 0;
        // The run-application command gets 500 ms of quiet before and after it, within this Run
        // call, before the link is closed.
        platform::SleepMs(kRunApplicationMs);
        SendCommand(loader::kRunApplication);
        SetStatus("Load Complete - Sending Run Application");
        platform::SleepMs(kRunApplicationMs);
        m_link->Close();
        return 1;

    case 5:
        SetStatus("Finished");
        return 1;

    // State 0, and any unknown state, opens the link and sets the counters for a new sequence.
    default:
        SetStatus("Opening Port");
        if (!m_link->Open()) {
            SetStatus("FAILED - Unable to Open Device");
            m_state = 5;
            return 0;
        }
        TakeAll();
        m_loadAttempts = kLoadAttempts;
        m_versionQuestions = kVersionQuestions;
        m_state = 1;
        return 1;
    }
}
