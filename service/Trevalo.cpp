// The service program Trevalo.
#include "CApp.h"

#include "Root.h"

namespace {
CApp theApp;
}

int main(int argc, char** argv)
{
    platform::EnsureRootLayout();
    return theApp.InitInstance(argc, argv);
}
