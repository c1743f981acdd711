// Settings a host makes through the rd exports, made on a test's own engine
// object: what the engine does with them is what a host gets.
#pragma once

#include "ApiState.h"
#include "Docuvane.h"

#include <gtest/gtest.h>

namespace enginesim {

// rdBadDecodeImageType (infrared, colour, ultraviolet, bad-decode image).
inline void AskBadDecodeImages(CReaderEngine& engine, int ir, int colour, int uv, int badDecodeImage)
{
    docuvane::SetEngine(&engine);
    EXPECT_EQ(rdBadDecodeImageType(ir, colour, uv, badDecodeImage), 1);
    docuvane::SetEngine(nullptr);
}

} // namespace enginesim
