// The service program's application object: parses the command line and
// either hands the process to the service manager or performs one action.
#pragma once

class CApp {
public:
    // Builds the command-line info and the service object, parses, acts and
    // destroys the service object. The result is the program's exit code: 0
    // when the action (or the service's run) succeeded, 1 otherwise.
    int InitInstance(int argc, char** argv);
};
