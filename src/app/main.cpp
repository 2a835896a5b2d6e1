// Entry point of the game executable.
#include <cstdio>
#include <cstring>

#include "app/version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: duskmoor [options]\n  --version  print the version and exit\n  --help     this text\n");
            return 0;
        }
    }
    std::printf("Duskmoor %s\n", GetVersionText());
    return 0;
}
