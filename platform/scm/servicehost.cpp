// The service host program: see ServiceHost.h.
#include "scm/ServiceHost.h"

int main(int argc, char** argv) { return platform::scm::RunServiceHost(argc, argv); }
