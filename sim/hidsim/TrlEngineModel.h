// The maker's light-swipe engine pid_013b: reports its firmware version
// ("VQRFWV1": "FWV1:" and the version) and serial number ("TRLAMS?": "AMS:"
// and the number, NAK when it has none), takes the host's option ("VQR_BO0" /
// "VQR_BO1") and the good-read command ("VQRXXR0"), follows the trigger
// reports, and on "TRLGTL1" goes into its boot loader: with a loader factory
// it re-enumerates as the loader the factory makes. Other commands get ENQ.
// Readings and its trigger requests (SYN 'I' CR "TRIG:1" / "TRIG:0") come
// from the script.
#pragma once

#include "ImagerTextModel.h"

#include <functional>
#include <memory>
#include <string>

namespace hidsim {

class TrlEngineModel : public ImagerTextModel {
public:
    using LoaderFactory = std::function<std::unique_ptr<DeviceModel>()>;

    // The engine's texts asking the host to trigger it, or to stop.
    static std::string TriggerRequest() { return "]Z0\x16I\rTRIG:1"; }
    static std::string TriggerCancel() { return "]Z0\x16I\rTRIG:0"; }

    TrlEngineModel(const std::string& firmware, const std::string& serial, uint16_t revision = 0x0100,
                   LoaderFactory loader = nullptr);

    void SetFirmware(const std::string& firmware) { m_firmware = firmware; }
    void SetLoaderFactory(LoaderFactory loader) { m_loader = std::move(loader); }

    std::unique_ptr<DeviceModel> TakeSuccessor() override;

    bool Triggered() const { return m_triggered; }
    unsigned TriggerOns() const { return m_triggerOns; }
    unsigned TriggerOffs() const { return m_triggerOffs; }
    unsigned GoodReads() const { return m_goodReads; }
    unsigned LoaderSwitches() const { return m_loaderSwitches; }
    // The option last set ('0' or '1'), 0 before any.
    char Option() const { return m_option; }

protected:
    Answer OnCommand(const std::string& name, char terminator) override;
    void OnTrigger(bool on) override;

private:
    std::string m_firmware;
    std::string m_serial;
    LoaderFactory m_loader;
    bool m_toLoader = false;
    bool m_triggered = false;
    unsigned m_triggerOns = 0;
    unsigned m_triggerOffs = 0;
    unsigned m_goodReads = 0;
    unsigned m_loaderSwitches = 0;
    char m_option = 0;
};

} // namespace hidsim
