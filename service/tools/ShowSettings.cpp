// Prints every setting the service reads, with the value it gets, from the
// machine root in $TARSEL_ROOT. Reading makes the Parameters key and its
// sections, as the service's own reads do.
#include "CNTService.h"

#include "Root.h"

#include <cstdio>

namespace {

void Show(const CNTService& service, const DwordSetting& s)
{
    // Section and name are padded to 10 and 34 columns so the values line up.
    std::printf("%-10s %-34s %u\n", s.section, s.name, service.GetParameter(s));
}

void Show(const CNTService& service, const StringSetting& s)
{
    std::printf("%-10s %-34s \"%s\"\n", s.section, s.name, service.GetParameter(s).c_str());
}

} // namespace

int main()
{
    // The root layout must exist before any registry read, or the tool stops with exit 1.
    if (!platform::EnsureRootLayout()) {
        std::fprintf(stderr, "cannot prepare the machine root %s\n", platform::RootDirectory().c_str());
        return 1;
    }
    // Built with the same service name as the service, so it reads the same Parameters key.
    const CNTService service("Trevalo", "Tarsel Serial Ports", 69, "Tarsel Serial Ports Service Manager");
    using namespace Settings;
    std::printf("Settings of the service \"%s\" in %s\n\n", service.ServiceName().c_str(),
                platform::RootDirectory().c_str());
    Show(service, HostPortName);
    Show(service, HostBaudRate);
    Show(service, HostDataBits);
    Show(service, HostParity);
    for (const DwordSetting& s : {AppendingLog, ATBOCRAtStart, PassThru, FlatbedEnabled,
                                  CheckNewDevicesIntervalTenthsSec, Manage0744, ManageHHPHID, Format, UseDLE,
                                  AuxPort, Aurelan, QLUpgrade, BGRCount, DocketryCount})
        Show(service, s);
    for (const StringSetting& s : {QLVersion, QLPath, QLLoaderVersion, QLLoaderPath})
        Show(service, s);
    // For each kind from 0 up to KindCount-1, reads OutputTypeName in that kind's section, for
    // example "Settings\3", with 0 as the default.
    for (uint32_t kind = 0; kind < KindCount; ++kind) {
        const std::string section = KindSection(kind);
        std::printf("%-10s %-34s %u\n", section.c_str(), OutputTypeName,
                    service.GetParameterDword(section, OutputTypeName, 0));
    }
    return 0;
}
