// Entry of every libFuzzer executable: seed writing or libFuzzer's driver.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fuzz_support.h"
#include "platform/file.h"
#include "platform/process.h"

// With the driver called from an own main, the program can write seeds instead of fuzzing, install
// the quiet reports before the first input and remove the scratch folder once the driver returns.
// Each input passes through Guarded on its way to DmFuzzOne.
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const uint8_t* data, size_t size));

namespace {

int WriteSeeds(const char* folder) {
    const FuzzSeeds seeds = fuzz::AllSeeds(DmFuzzSeeds, DM_FUZZ_KEPT_DIR);
    std::error_code ec;
    // An error here is not reported by itself; a folder that cannot be used shows up at the first
    // failed write.
    std::filesystem::create_directories(folder, ec);
    for (const auto& [name, bytes] : seeds.All()) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        if (!platform::WriteWholeFile(path, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds in %s\n", seeds.All().size(), folder);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Guarded([&] { DmFuzzOne(data, size); });
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return WriteSeeds(argv[2]);
    fuzz::InstallQuietFatalReports();
    const int result = LLVMFuzzerRunDriver(&argc, &argv, &LLVMFuzzerTestOneInput);
    fuzz::RemoveScratchFolder();
    return result;
}
