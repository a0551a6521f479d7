// Writes the bundled demo song: compose_demo OUT.xm
#include <cstdio>

#include "demo_song.h"

// Takes exactly one argument; a wrong count or a failed write prints to stderr and exits with
// status 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: compose_demo OUT.xm\n");
        return 1;
    }
    if (!xm_write_file(demo_song(), argv[1])) {
        std::fprintf(stderr, "compose_demo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
