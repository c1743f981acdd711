// CTrevalo's device discovery: walks the present HID interfaces and starts the
// manager threads for each one it knows (CDeviceDiscovery).
#include "CTrevalo.h"

void CTrevalo::OnDeviceArrival() { m_discovery.OnDeviceArrival(); }
