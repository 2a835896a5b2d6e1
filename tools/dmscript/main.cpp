// dmscript: checks zone scripts the way the game compiles them.
//
//   dmscript check FILE...
//
// Compiles the files in order into one script holder, as the game does with a
// zone's scripts, so later files see the scripts and variables of earlier
// ones. Prints each failing file's error with its line, or "No errors found",
// and exits with 1 when any file failed (2 for a usage error).
#include <cstdio>
#include <cstring>

#include "script/script.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: dmscript check FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "check") != 0) return Usage();

    CScript holder;
    bool failed = false;
    for (int i = 2; i < argc; ++i) {
        if (holder.LoadFile(argv[i]) != 0) continue;
        failed = true;
        std::printf("%s:%d: error %d: %s\n", argv[i], static_cast<int>(holder.GetErrorLine()),
                    static_cast<int>(holder.GetErrorCode()), holder.GetErrorText().c_str());
    }
    if (!failed) std::printf("No errors found\n");
    return failed ? 1 : 0;
}
