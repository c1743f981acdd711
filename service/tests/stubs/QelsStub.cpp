// A stand-in for the configuration program: appends its arguments, as one
// line, to <TARSEL_ROOT>/qels-calls.txt.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* root = std::getenv("TARSEL_ROOT");
    if (root == nullptr)
        return 1;
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    FILE* f = std::fopen((std::string(root) + "/qels-calls.txt").c_str(), "a");
    if (f == nullptr)
        return 1;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
    return 0;
}
