// The window mode's property sheet as the application sees it: the window
// system started, the sheet shown modally until it closes (whatever closed
// it), the window system ended.
#pragma once

class CSetupApp;

class ISetupSheet {
public:
    virtual ~ISetupSheet() = default;
    // Starts the window system; false when there is no display.
    virtual bool Start() = 0;
    // Shows the sheet until it is closed.
    virtual void Show(CSetupApp& app) = 0;
    virtual void End() = 0;
};
