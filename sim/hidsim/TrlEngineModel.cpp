/*
 * Answers the engine's text commands by name and counts triggers, option choices and good reads.
 * After a TRLGTL1 that found a factory, it hands out a loader model as its successor once.
 */
#include "TrlEngineModel.h"

namespace hidsim {

TrlEngineModel::TrlEngineModel(const std::string& firmware, const std::string& serial, uint16_t revision,
                               LoaderFactory loader)
    : ImagerTextModel(0x0DB5, 0x013B, revision, "Light-swipe engine"), m_firmware(firmware), m_serial(serial),
      m_loader(std::move(loader))
{
}

ImagerTextModel::Answer TrlEngineModel::OnCommand(const std::string& name, char /*terminator*/)
{
    if (name == "VQRFWV1")
        return {Status::Ack, "FWV1:" + m_firmware};
    if (name == "TRLAMS?")
        return {Status::Ack, "AMS:" + (m_serial.empty() ? std::string("\x15") : m_serial)};
    if (name == "TRLGTL1") {
        ++m_loaderSwitches;
        // Without a factory, TRLGTL1 is still acknowledged and counted, but no switch follows.
        m_toLoader = m_loader != nullptr;
        return {Status::Ack, "GTL1"};
    }
    if (name == "VQR_BO0" || name == "VQR_BO1") {
        m_option = name.back();
        return {Status::Ack, name};
    }
    if (name == "VQRXXR0") {
        ++m_goodReads;
        return {Status::Ack, name};
    }
    // Every unrecognised name gets ENQ, with the name echoed back.
    return {Status::Enq, name};
}

void TrlEngineModel::OnTrigger(bool on)
{
    if (on)
        ++m_triggerOns;
    else
        ++m_triggerOffs;
    m_triggered = on;
}

std::unique_ptr<DeviceModel> TrlEngineModel::TakeSuccessor()
{
    if (!m_toLoader)
        return nullptr;
    // Cleared before the factory is called, so each TRLGTL1 yields at most one successor.
    m_toLoader = false;
    return m_loader();
}

} // namespace hidsim
