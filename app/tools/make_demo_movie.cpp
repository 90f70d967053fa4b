// Writes the demo movie, compressed, to the file named on the command line.
#include "demo_movie.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.swf\n", argv[0]);
        return 2;
    }
    try {
        lumigrab::testing::writeFile(argv[1], lumigrab::demo::demoMovie().cws());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
