// boardingpass: writes the boarding-pass pages of the flatbed road into a
// directory, for the demo's camsim scene.
//   boardingpass DIR
// Exit code 0; 1 when a file cannot be written; 2 for a bad command line.
#include "BoardingPassPage.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: boardingpass DIR\n");
        return 2;
    }
    if (!flatbedroad::WriteBoardingPassPages(argv[1])) {
        std::fprintf(stderr, "boardingpass: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
