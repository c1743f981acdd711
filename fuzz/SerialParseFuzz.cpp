// libFuzzer target over the parsers of outside text in the serial layer: port
// descriptions (from the registry), COM names (registry, command lines) and
// line-channel requests and replies (from other processes).
#include "serial/ComName.h"
#include "serial/PortSettings.h"
#include "serial/VcomLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace platform::serial;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    PortSettings settings;
    if (BuildPortSettings(text, settings)) {
        // What a description gives always reads back the same way.
        if (settings.dataBits < 5 || settings.dataBits > 8 || settings.baud == 0 || settings.stopBits > 2)
            abort();
        CharacterHalfBits(settings);
    }

    std::string canonical;
    if (CanonicalComName(text, canonical)) {
        std::string again;
        if (!CanonicalComName(canonical, again) || again != canonical)
            abort();
    }

    VcomRequest request;
    if (ParseVcomRequest(text, request)) {
        VcomRequest again;
        if (!ParseVcomRequest(FormatVcomRequest(request), again) || FormatVcomRequest(again) != FormatVcomRequest(request))
            abort();
    }

    VcomLineState state;
    ParseVcomReply(text, &state);
    ParseVcomReply(text, nullptr);
    return 0;
}
