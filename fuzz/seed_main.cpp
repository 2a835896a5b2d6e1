// The seed runner of the test build: `fuzz_seeds <target>` sends each seed of
// the target, its writers' and its kept inputs, through the target's reader
// once, in this process, under the test build's sanitizers;
// `fuzz_seeds <target> FILE...` reads the files named instead.
// No fuzzing: the answer never changes, so the test suite runs them.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "seed_targets.h"

int main(int argc, char** argv) {
    const SeedTarget* target = nullptr;
    for (size_t i = 0; argc > 1 && i < kSeedTargetCount; ++i)
        if (std::strcmp(kSeedTargets[i].name, argv[1]) == 0) target = &kSeedTargets[i];
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_seeds TARGET [FILE...]; the targets:");
        for (size_t i = 0; i < kSeedTargetCount; ++i) std::fprintf(stderr, " %s", kSeedTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    fuzz::InstallQuietFatalReports();
    size_t count = 0;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            std::vector<uint8_t> bytes;
            if (!platform::ReadWholeFile(argv[i], bytes)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            fuzz::Guarded([&] { target->readOne(bytes.data(), bytes.size()); });
            ++count;
        }
    } else {
        const FuzzSeeds seeds = fuzz::AllSeeds(target->makeSeeds, target->keptFolder);
        for (const auto& seed : seeds.All()) {
            const auto& bytes = seed.second;
            fuzz::Guarded([&] { target->readOne(bytes.data(), bytes.size()); });
            ++count;
        }
    }
    fuzz::RemoveScratchFolder();
    std::printf("%zu inputs read\n", count);
    return 0;
}
