// Test doubles of the configuration program's outside world: the service
// (its requests on the process clock), the virtual ports, the BGR link and a
// user interface that records what it shows.
#pragma once

#include "IBgrLink.h"
#include "IPortSystem.h"
#include "IServiceControl.h"
#include "IUserInterface.h"

#include "Clock.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qels::testing {

// A machine without virtual port devices: no port to name, rename or restart.
class NoVirtualPorts : public IPortSystem {
public:
    std::string GetVirtualPortName(uint32_t) override { return {}; }
    bool RenameVirtualPort(const std::string&, const std::string&, int) override { return false; }
    void RestartVirtualPorts() override {}
    std::string FindFreeComName(const std::string&, bool) override { return {}; }
    uint32_t TestComPort(const std::string&) override { return 2; }
    bool SetComDbBit(const std::string&, bool) override { return false; }
    bool IsComDbBitSet(const std::string&) override { return false; }
    bool IsPortFree(const std::string&) override { return true; }
};

// The process's clock for one test, a manual one starting at `start`.
struct InjectedClock {
    explicit InjectedClock(uint64_t start = 0) : clock(start) { platform::SetClock(&clock); }
    ~InjectedClock() { platform::SetClock(nullptr); }
    platform::ManualClock clock;
};

// A service that runs until asked to stop, then takes `stopMs` of clock time
// to stop; a start takes `startMs` before it takes a stop. Its calls are kept
// as "stop@T", "start@T", "delete@T" (T from `origin`); a refused start is
// "start-refused@T".
class FakeServiceControl : public IServiceControl {
public:
    explicit FakeServiceControl(uint64_t origin) : m_origin(origin) {}

    bool installed = true;
    bool running = true;
    uint64_t stopMs = 0;
    uint64_t startMs = 0;
    std::vector<std::string> calls;

    std::string Calls() const
    {
        std::string out;
        for (const std::string& c : calls)
            out += (out.empty() ? "" : " ") + c;
        return out;
    }

protected:
    bool RequestStop() override
    {
        Settle();
        if (!installed)
            return Refuse(1060);
        if (m_stopping || (running && platform::NowMs() < m_runningAt))
            return Refuse(1061);
        if (!running)
            return Refuse(1062);
        m_stopping = true;
        m_stoppedAt = platform::NowMs() + stopMs;
        Note("stop");
        return true;
    }
    bool RequestStart() override
    {
        Settle();
        if (!installed)
            return Refuse(1060);
        if (running) {
            Note("start-refused");
            return Refuse(1056);
        }
        running = true;
        m_runningAt = platform::NowMs() + startMs;
        Note("start");
        return true;
    }
    bool RequestDelete() override
    {
        if (!installed)
            return Refuse(1060);
        installed = false;
        Note("delete");
        return true;
    }
    uint32_t LastError() const override { return m_lastError; }
    bool QueryState(uint32_t& state) override
    {
        Settle();
        if (!installed)
            return false;
        state = m_stopping ? 3 : !running ? 1 : platform::NowMs() < m_runningAt ? 2 : 4;
        return true;
    }

private:
    void Settle()
    {
        if (m_stopping && platform::NowMs() >= m_stoppedAt) {
            m_stopping = false;
            running = false;
        }
    }
    bool Refuse(uint32_t error)
    {
        m_lastError = error;
        return false;
    }
    void Note(const char* what)
    {
        calls.push_back(std::string(what) + "@" + std::to_string(platform::NowMs() - m_origin));
    }

    uint64_t m_origin;
    bool m_stopping = false;
    uint64_t m_stoppedAt = 0;
    uint64_t m_runningAt = 0;
    uint32_t m_lastError = 0;
};

// Virtual ports by number, existing ports, the COM-name database and busy
// ports. FindFreeComName keeps a usable name (a virtual port's own, or one
// that neither exists nor is reserved) and otherwise counts up to COM255;
// empty when nothing qualifies.
class FakePorts : public IPortSystem {
public:
    std::vector<std::string> virtualPorts;
    std::set<std::string> existing;
    std::set<std::string> reserved;
    std::set<std::string> busy;
    std::vector<std::string> calls;

    std::string GetVirtualPortName(uint32_t n) override { return n < virtualPorts.size() ? virtualPorts[n] : ""; }
    bool RenameVirtualPort(const std::string& oldName, const std::string& newName, int n) override
    {
        calls.push_back("rename " + std::to_string(n) + " " + oldName + ">" + newName);
        // n negative: whichever port carries the name.
        bool renamed = false;
        for (size_t i = 0; i < virtualPorts.size(); ++i) {
            if ((n >= 0 && i != static_cast<size_t>(n)) || Upper(virtualPorts[i]) != Upper(oldName))
                continue;
            reserved.erase(Upper(oldName));
            virtualPorts[i] = newName;
            reserved.insert(Upper(newName));
            renamed = true;
        }
        return renamed;
    }
    void RestartVirtualPorts() override { calls.push_back("restart"); }
    std::string FindFreeComName(const std::string& name, bool nextNumber) override
    {
        const std::string upper = Upper(name);
        if (!nextNumber) {
            for (size_t i = 0; i < virtualPorts.size() && i < 16; ++i)
                if (Upper(virtualPorts[i]) == upper)
                    return upper;
            if (Free(upper))
                return upper;
        }
        unsigned n = upper.size() > 3 ? static_cast<unsigned>(std::atoi(upper.c_str() + 3)) : 1;
        for (n = std::max(1u, n + (nextNumber ? 1 : 0)); n < 256; ++n)
            if (Free("COM" + std::to_string(n)))
                return "COM" + std::to_string(n);
        return {};
    }
    uint32_t TestComPort(const std::string& name) override
    {
        return busy.count(Upper(name)) ? 5 : existing.count(Upper(name)) ? 0 : 2;
    }
    bool SetComDbBit(const std::string& name, bool claim) override
    {
        calls.push_back(std::string(claim ? "claim " : "release ") + name);
        if (claim)
            reserved.insert(Upper(name));
        else
            reserved.erase(Upper(name));
        return true;
    }
    bool IsComDbBitSet(const std::string& name) override { return reserved.count(Upper(name)) != 0; }
    bool IsPortFree(const std::string& name) override { return busy.count(Upper(name)) == 0; }

    static std::string Upper(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

private:
    bool Free(const std::string& name) { return TestComPort(name) == 2 && !IsComDbBitSet(name); }
};

class FakeBgrLink : public IBgrLink {
public:
    bool present = false;
    int reports = 0;
    bool SendUpgradeReport() override
    {
        if (!present)
            return false;
        ++reports;
        return true;
    }
};

// Shows nothing: message boxes are kept as "<caption>: <text>", notes as
// they are, and file dialogs answer with the queued paths, then Cancel.
class ScriptedUserInterface : public IUserInterface {
public:
    std::vector<std::string> shown;
    std::vector<std::string> files;

    void MessageBox(const std::string& text, const std::string& caption, Icon) override
    {
        shown.push_back(caption + ": " + text);
    }
    bool ChooseFile(const FileDialog&, std::string& path) override
    {
        if (files.empty())
            return false;
        path = files.front();
        files.erase(files.begin());
        return true;
    }
    void Note(const std::string& line) override { shown.push_back(line); }
};

} // namespace qels::testing
