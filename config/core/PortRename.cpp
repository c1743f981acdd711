#include "PortRename.h"

#include "CSetupApp.h"
#include "IPortSystem.h"
#include "IUserInterface.h"
#include "serial/ComName.h"

namespace {

constexpr uint32_t kPortInUse = 5; // TestComPort: another program holds the port

} // namespace

namespace PortRename {

std::string PortKey(const std::string& name)
{
    std::string canonical;
    return platform::serial::CanonicalComName(name, canonical) ? canonical : name;
}

bool SamePort(const std::string& a, const std::string& b) { return PortKey(a) == PortKey(b); }

std::string Apply(PageContext& context, const std::string& stored, const std::string& picked)
{
    // No name chosen: the stored one stays as it is.
    if (picked.empty() || SamePort(stored, picked))
        return picked.empty() ? stored : picked;
    if (stored.empty()) {
        context.ui.MessageBox(kEmptyNameText, CSetupApp::kAppTitle, IUserInterface::Icon::Error);
        return stored;
    }
    if (context.ports.TestComPort(stored) == kPortInUse) {
        context.ui.MessageBox(kPortInUseText, kPortInUseCaption, IUserInterface::Icon::Error);
        return stored;
    }
    // Refused when no virtual port carried the stored name, or when another
    // already carries the new one.
    if (!context.ports.RenameVirtualPort(stored, picked, -1))
        return stored;
    return picked;
}

} // namespace PortRename
