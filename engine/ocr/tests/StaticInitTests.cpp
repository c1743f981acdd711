// An engine object may be built during another unit's static initialisation:
// the format tables must be ready for it then, whatever the order.
#include "CMrzExtraFormats.h"
#include "MrzFormats.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the engine object: it owns the extra formats and appends them
// to the built-in ones in its constructor.
struct EngineAtStaticInit {
    CMrzExtraFormats extraFormats;
    int appendResult;
    int formatsAfter[3];
    EngineAtStaticInit()
    {
        appendResult = setMrzFormatTable(&extraFormats.Tables(), 0);
        for (int t = 0; t < 3; ++t)
            formatsAfter[t] = countMrzFormats(mrzFormatTablesInUse().tables[t]);
    }
};

EngineAtStaticInit g_engine;

} // namespace

TEST(MrzStaticInit, engine_built_during_static_initialisation_gets_the_extra_formats)
{
    EXPECT_EQ(g_engine.appendResult, 1);
    EXPECT_EQ(g_engine.formatsAfter[0], 3 + 4);
    EXPECT_EQ(g_engine.formatsAfter[1], 13 + 2);
    EXPECT_EQ(g_engine.formatsAfter[2], 5 + 2);
    EXPECT_EQ(countMrzFormats(mrzFormatTablesInUse().tables[2]), 7);
}
