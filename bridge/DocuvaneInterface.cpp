// DocuvaneInterface: hosts the flatbed engine and relays its results to the
// service over the flatbed pipe.
#include "CDocuvaneInterfaceApp.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    CDocuvaneInterfaceApp app;
    app.InitInstance(args);
    return app.ExitInstance();
}
