// The window mode's sheet for the program: the framework started on the
// display, the sheet shown modally over the application's service and ports,
// and the framework ended again.
#pragma once

#include "ISetupSheet.h"

class IPortSystem;
class IServiceControl;
class IUserInterface;

class QelsSheet : public ISetupSheet {
public:
    QelsSheet(int argc, char** argv, IServiceControl& service, IPortSystem& ports, IUserInterface& ui)
        : m_argc(argc), m_argv(argv), m_service(service), m_ports(ports), m_ui(ui)
    {
    }
    bool Start() override;
    void Show(CSetupApp& app) override;
    void End() override;

private:
    int m_argc;
    char** m_argv;
    IServiceControl& m_service;
    IPortSystem& m_ports;
    IUserInterface& m_ui;
};
