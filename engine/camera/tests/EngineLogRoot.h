// A test in a fresh machine root with the engine log open, and the log's text.
#pragma once

#include "E2eSupport.h"
#include "EngineLog.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <string>

struct EngineLogRoot : ::testing::Test {
    platform::testing::TempRoot root;
    void SetUp() override { OpenLogFile(EngineLogPath(), false); }
    void TearDown() override { CloseLogFile(); }

    static std::string Log() { return e2e::ReadFile(EngineLogPath()); }
};
