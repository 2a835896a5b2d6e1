// The shared frame of the fuzz targets: seed lists and the helpers targets
// use to build and feed their inputs.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "core/buffer_coder.h"
#include "core/byte_stream.h"
#include "fuzz_support.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace fuzz {

namespace {

// Fatal reports show nothing and end the current input only.
class QuietBoxes final : public platform::MessageBoxService {
public:
    // Answers at once with the box's default button, so the code that raised the report goes on
    // without a user.
    int Show(std::string_view, std::string_view, uint32_t type) override { return platform::DefaultButtonOf(type); }
};

// Lives as long as the process because the service is registered by address.
QuietBoxes g_boxes;

} // namespace

void InstallQuietFatalReports() {
    platform::SetMessageBoxService(&g_boxes);
    // Throwing in place of exiting unwinds the reader's frames, destroying its locals, up to the
    // catch in Guarded. Outside Guarded nothing here catches FatalEnd.
    platform::SetProcessEndHook([](int) { throw FatalEnd{}; });
}

void RemoveScratchFolder() {
    std::error_code ec;
    // ScratchFolder keeps returning the same path afterwards but does not create the folder again,
    // so this must come after the last scratch file.
    std::filesystem::remove_all(ScratchFolder(), ec);
}

} // namespace fuzz

void FuzzSeeds::Add(std::string name, FuzzBytes bytes) { m_seeds.emplace_back(std::move(name), std::move(bytes)); }

void FuzzSeeds::AddWithLargeClaims(const std::string& name, const FuzzBytes& bytes, std::initializer_list<size_t> offsets) {
    Add(name, bytes);
    for (size_t at : offsets) {
        // A field needs four whole bytes: in a 10-byte seed offset 6 is patched and offset 7
        // skipped.
        if (at + 4 > bytes.size()) continue;
        // The largest signed value, all bits set (-1 when read as signed) and 1048576, which
        // passes a mere sign check. Each copy changes one field only, and its name carries both
        // numbers, as in state-claim15-1048576.
        for (uint32_t claim : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00100000u}) {
            FuzzBytes copy = bytes;
            fuzz::PutU32(copy, at, claim);
            Add(name + "-claim" + std::to_string(at) + "-" + std::to_string(claim), std::move(copy));
        }
    }
}

namespace fuzz {

FuzzSeeds AllSeeds(void (*makeSeeds)(FuzzSeeds&), const std::filesystem::path& keptFolder) {
    FuzzSeeds seeds;
    makeSeeds(seeds);
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields an empty range instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(keptFolder, ec)) {
        if (entry.is_regular_file(ec)) kept.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the seed order repeatable.
    std::sort(kept.begin(), kept.end());
    for (const std::filesystem::path& path : kept) {
        FuzzBytes bytes;
        if (!platform::ReadWholeFile(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            std::exit(1);
        }
        seeds.Add("kept-" + path.filename().string(), std::move(bytes));
    }
    return seeds;
}

std::filesystem::path ScratchFolder() {
    // The initialiser runs once per process, and the process id in the name keeps targets running
    // side by side apart.
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / ("dm_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

std::filesystem::path ScratchFile(const uint8_t* data, size_t size, std::string_view name) {
    const std::filesystem::path path = ScratchFolder() / std::string(name);
    platform::WriteWholeFile(path, data, size);
    return path;
}

void PutU32(FuzzBytes& b, size_t at, uint32_t v) {
    // Lowest byte first: 0x00100000 is stored as 00 00 10 00. The caller must make sure that at +
    // 4 lies within the buffer.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendU32(FuzzBytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    PutU32(b, b.size() - 4, v);
}

CMemoryStream StreamOf(const uint8_t* data, size_t size) {
    CMemoryStream stream;
    // The stream counts in int32_t, so a longer input is cut rather than wrapped to a negative
    // size.
    stream.Assign(data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
    return stream;
}

FuzzBytes BytesOf(const CMemoryStream& stream) {
    const uint8_t* data = stream.GetData();
    return data ? FuzzBytes(data, data + stream.GetSize()) : FuzzBytes();
}

FuzzBytes Compressed(const FuzzBytes& plain) {
    uint8_t empty = 0;
    // An empty vector may have a null data pointer, so a dummy byte with size 0 stands in for it.
    CFixedByteStream input(plain.empty() ? &empty : const_cast<uint8_t*>(plain.data()), plain.size());
    CMemoryByteStream output;
    const auto coder = std::make_unique<CBufferCoder>();
    coder->Compress(input, output);
    return output.GetBytes();
}

FuzzBytes Selected(uint8_t reader, const FuzzBytes& input) {
    FuzzBytes out{reader};
    out.insert(out.end(), input.begin(), input.end());
    return out;
}

} // namespace fuzz
