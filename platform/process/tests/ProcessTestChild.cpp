// A child for the process tests:
//   exit N        ends with exit code N
//   sleep         sleeps (at most 30 s) until it is ended
//   args FILE ... writes the arguments after FILE, one a line, to FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "sleep") == 0) {
        for (int i = 0; i < 300; ++i)
            usleep(100000);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        FILE* f = std::fopen(argv[2], "w");
        if (f == nullptr)
            return 1;
        for (int i = 3; i < argc; ++i)
            std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    return 2;
}
