// CTrevalo's flatbed: the bridge manager thread, started when the flatbed is
// enabled. Until the bridge manager exists there is nothing to start.
#include "CTrevalo.h"

void CTrevalo::StartFlatbed() {}
