/*
 * Answers menu commands for the outside vendor's imager by set membership: ignored names get no
 * reply, unsupported ones ENQ, the firmware query its version, and anything else ACK echoing the
 * name.
 */
#include "HhpImagerModel.h"

namespace hidsim {

bool HhpImagerModel::IsKnownProduct(uint16_t vendorId, uint16_t productId)
{
    return (vendorId == 0x0C2E && productId == 0x0B07) || (vendorId == 0x0536 && productId == 0x0207);
}

HhpImagerModel::HhpImagerModel(uint16_t vendorId, uint16_t productId, uint16_t revision, const std::string& firmware)
    : ImagerTextModel(vendorId, productId, revision, "Imager"), m_firmware(firmware)
{
}

ImagerTextModel::Answer HhpImagerModel::OnCommand(const std::string& name, char /*terminator*/)
{
    // Checked first, so a name in both sets stays unanswered.
    if (m_silent.count(name) != 0)
        return {};
    if (m_unsupported.count(name) != 0)
        return {Status::Enq, name};
    if (name == "REV_WA?")
        return {Status::Ack, "WA: " + m_firmware};
    return {Status::Ack, name};
}

} // namespace hidsim
