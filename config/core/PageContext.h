// What every page model works with: the service, the virtual ports, the
// message boxes and the application (its shared writes, such as the log
// values). One context serves the whole sheet.
#pragma once

class CSetupApp;
class IPortSystem;
class IServiceControl;
class IUserInterface;

struct PageContext {
    IServiceControl& service;
    IPortSystem& ports;
    IUserInterface& ui;
    CSetupApp& app;
};
