// One load sequence of the boot loader, one step per Run (the manager calls it
// every 20 ms). States: 0 open the link, 1 ask the loader for its version
// (0xE5), 2 check the answer, 3 start sending a file, 4 loading, 5 finished.
// When the loader's answer differs from the wanted loader version, the loader
// file goes first; then the firmware file; then 0xE7 starts the application.
// Status lines are logged once each ("<name> - <text>").
#pragma once

#include "CLoaderLink.h"
#include "CXModem.h"
#include "LoaderReports.h"

#include <cstdint>
#include <string>

class CXModemLoad {
public:
    static constexpr int8_t kLoadAttempts = 3;
    static constexpr int8_t kVersionQuestions = 3;
    static constexpr uint32_t kAnswerWaitMs = 1000;  // for the loader's version answer to end in CR or LF
    static constexpr uint32_t kRestartMs = 500;
    static constexpr uint32_t kRunApplicationMs = 500;

    // The link is the manager's; it outlives the sequence.
    CXModemLoad(const std::string& devicePath, CLoaderLink* link);
    ~CXModemLoad();
    CXModemLoad(const CXModemLoad&) = delete;
    CXModemLoad& operator=(const CXModemLoad&) = delete;

    void SetFirmwarePath(const std::string& path) { m_firmwarePath = path; }
    void SetLoaderPath(const std::string& path) { m_loaderPath = path; }
    void SetLoaderVersion(const std::string& version) { m_loaderVersion = version; }
    void SetValidate(bool on) { m_validate = on ? 1 : 0; }

    void Start();
    // One step; 1 while the sequence goes on, 0 when it ended with a failure.
    int Run();
    bool IsFinished() const { return m_state == 5; }

    uint32_t GetState() const { return m_state; }
    bool LoadsLoader() const { return m_loadLoader != 0; }
    const std::string& ReceivedText() const { return m_receivedText; }

private:
    void SetStatus(const std::string& text);
    bool SendCommand(uint8_t command);
    bool NextByte(uint8_t& byte);
    // Takes data bytes until a 'C' has been taken or none is left.
    void TakeUntilReady();
    void TakeAll();
    void RestartLoad();
    // State 2's judgement once the answer is in (or its time is up).
    void JudgeAnswer();

    std::string m_name = "CXModemLoad";
    std::string m_lastStatus;
    std::string m_firmwarePath;
    std::string m_loaderPath;
    std::string m_loaderVersion;
    uint32_t m_state = 0;
    uint32_t m_loadLoader = 0;
    uint32_t m_validate = 1;
    std::string m_devicePath;
    CLoaderLink* m_link;
    CXModem m_sender;
    int8_t m_loadAttempts = 0;
    int8_t m_versionQuestions = 0;
    std::string m_receivedText;
    CReportDeframer m_deframer;
    uint64_t m_askedAt = 0;     // when 0xE5 went out
    bool m_answered = false;    // some answer to 0xE5 came in this sequence
};
