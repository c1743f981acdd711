// Reader models on the virtual bus, served from the test's own thread while
// the service's threads talk to them.
#pragma once

#include "AtbOcrReaderModel.h"
#include "Player.h"
#include "Script.h"

#include <atomic>
#include <chrono>
#include <string>

namespace managers_testing {

// Serves the player's output reports until pred holds or ms pass.
template <typename Pred>
bool ServeUntil(hidsim::Player& player, Pred pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        player.Serve(10);
    }
    return true;
}

inline hidsim::Command Send(const std::string& bytes)
{
    hidsim::Command c;
    c.kind = hidsim::Command::Kind::Send;
    c.data.assign(bytes.begin(), bytes.end());
    return c;
}

// The ICAO specimen passport's MRZ as a reader sends it.
inline std::string Td3Read()
{
    return "\x1C\x02P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\r"
           "L898902C36UTO7408122F1204159ZE184226B<<<<<10\r\x03\x1D";
}

} // namespace managers_testing
