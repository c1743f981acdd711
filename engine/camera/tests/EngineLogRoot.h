// A test in a fresh machine root with the engine log open, and the log's text.
#pragma once

#include "EngineLog.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

struct EngineLogRoot : ::testing::Test {
    platform::testing::TempRoot root;
    void SetUp() override { OpenLogFile(EngineLogPath(), false); }
    void TearDown() override { CloseLogFile(); }

    static std::string Log()
    {
        std::ifstream in(EngineLogPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
