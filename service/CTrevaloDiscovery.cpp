// CTrevalo's device discovery: walks the present HID interfaces and starts a
// manager thread (StartManagerThread) for each one it knows. Until the
// managers exist there is nothing to start.
#include "CTrevalo.h"

void CTrevalo::OnDeviceArrival() {}
