// Entry of the seed runners the test build makes of every fuzz target: each
// seed of the target, its writers' and its kept inputs (or each file named on
// the command line), goes through the reader once, in this process, under the
// test build's sanitizers.
// No fuzzing: the answer never changes, so the test suite runs them.
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "platform/file.h"

int main(int argc, char** argv) {
    fuzz::InstallQuietFatalReports();
    size_t count = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::vector<uint8_t> bytes;
            if (!platform::ReadWholeFile(argv[i], bytes)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            fuzz::Guarded([&] { DmFuzzOne(bytes.data(), bytes.size()); });
            ++count;
        }
    } else {
        const FuzzSeeds seeds = fuzz::AllSeeds(DM_FUZZ_KEPT_DIR);
        for (const auto& seed : seeds.All()) {
            const auto& bytes = seed.second;
            fuzz::Guarded([&] { DmFuzzOne(bytes.data(), bytes.size()); });
            ++count;
        }
    }
    fuzz::RemoveScratchFolder();
    std::printf("%zu inputs read\n", count);
    return 0;
}
