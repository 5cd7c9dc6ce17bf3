// Writes the program's icon as a PNG for the desktop entry:
// kt6143r-icongen <file.png> [size]
#include <cstdio>
#include <cstdlib>

#include "app/appIcon.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [SIZE]\n", argv[0]);
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "%s: size must be 16..1024\n", argv[0]);
        return 2;
    }
    return app::paintAppIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
