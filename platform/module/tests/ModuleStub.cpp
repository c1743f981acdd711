// A module for the module loader's tests.
extern "C" int ModuleStubAnswer() { return 42; }
