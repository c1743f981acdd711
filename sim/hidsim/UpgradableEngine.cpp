/*
 * Builds an engine model whose loader factory makes a boot loader. That loader's successor is a
 * fresh engine carrying the version read from the loaded file and the same settings, so the cycle
 * can repeat.
 */
#include "UpgradableEngine.h"

#include "BootLoaderModel.h"
#include "TrlEngineModel.h"

namespace hidsim {

namespace {

constexpr size_t kMaxVersion = 32;

} // namespace

std::string LoadedFirmwareVersion(const Bytes& file, const std::string& current)
{
    std::string version;
    for (uint8_t b : file) {
        if (b == '\r' || b == '\n' || b == 0)
            break;
        // A non-printable byte or a 33rd character rejects the whole line; e.g. "QL1.01\r\n..."
        // gives "QL1.01", while a 40-character line keeps current.
        if (b < 0x20 || b > 0x7E || version.size() == kMaxVersion)
            return current;
        version.push_back(static_cast<char>(b));
    }
    return version.empty() ? current : version;
}

std::unique_ptr<DeviceModel> MakeUpgradableEngine(const UpgradableEngine& engine)
{
    return std::make_unique<TrlEngineModel>(engine.firmware, engine.serial, engine.revision, [engine] {
        auto loader = std::make_unique<BootLoaderModel>(engine.loaderVersion, engine.readyIntervalMs);
        loader->SetSuccessorFactory([engine](const std::string&, const Bytes& file) {
            UpgradableEngine next = engine;
            next.firmware = LoadedFirmwareVersion(file, engine.firmware);
            return MakeUpgradableEngine(next);
        });
        return std::unique_ptr<DeviceModel>(std::move(loader));
    });
}

} // namespace hidsim
