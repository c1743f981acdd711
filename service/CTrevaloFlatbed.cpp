// CTrevalo's flatbed: the bridge manager thread, started when the flatbed is
// enabled and the bridge program stands in the program directory.
#include "CTrevalo.h"

#include "DocuvaneInterfaceManager.h"
#include "Log.h"

#include "Root.h"

#include <exception>

void CTrevalo::StartFlatbed()
{
    try {
        if (GetParameter(Settings::FlatbedEnabled) == 0)
            return;
        LogPrintDefault("CTrevalo::StartFlatbed - Starting Flatbed\n");
        // The program directory stands for the folder the bridge is installed in.
        std::string path = platform::process::FindProgram(DocuvaneInterfaceManager::kBridgeImageName);
        if (path.empty())
            path = platform::ProgramPath("DocuvaneInterface");
        if (!CheckFileExists(path))
            return;
        LogPrintDefault("CTrevalo::StartFlatbed - Attempt 2");
        StartManagerThread("DocuvaneInterfaceManager", [this, path] {
            DocuvaneInterfaceManager manager(*this, path);
            manager.Run();
        });
    } catch (const std::exception& e) {
        LogPrintDefault("Trevalo::StartFlatbed - Exception Error: %s", e.what());
    }
}
