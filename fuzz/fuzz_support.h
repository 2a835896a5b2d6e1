#pragma once
// The frame every fuzz target of the project shares. A target is one source
// file `<name>_fuzz.cpp` that defines two functions:
//
//   void DmFuzzSeeds(FuzzSeeds& seeds);            // inputs made by the project's writers
//   void DmFuzzOne(const uint8_t* data, size_t n);  // hands one input to the reader
//
// The fuzz preset makes the executable `<name>_fuzz`, which runs libFuzzer on
// DmFuzzOne, or with `--write-seeds FOLDER` writes the seed corpus. The test
// build puts every target into `fuzz_seeds`, which reads every seed of the
// target it is named once (a ctest case per target).
// Fatal reports of the readers
// (message box, then the process end) are expected answers to bad data: while
// DmFuzzOne runs they end only the current input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_stream.h"

using FuzzBytes = std::vector<uint8_t>;

class FuzzSeeds {
public:
    // A named seed; names are file names in the corpus folder.
    void Add(std::string name, FuzzBytes bytes);
    void Add(std::string name, std::string_view text) { Add(std::move(name), FuzzBytes(text.begin(), text.end())); }
    // The seed, plus copies in which each little-endian 32-bit field at the
    // given offsets claims a huge size or count in turn: readers must refuse
    // such headers or read them within what the bytes hold.
    void AddWithLargeClaims(const std::string& name, const FuzzBytes& bytes, std::initializer_list<size_t> offsets);

    const std::vector<std::pair<std::string, FuzzBytes>>& All() const { return m_seeds; }

private:
    std::vector<std::pair<std::string, FuzzBytes>> m_seeds;
};

void DmFuzzSeeds(FuzzSeeds& seeds);
void DmFuzzOne(const uint8_t* data, size_t size);

namespace fuzz {

// Every seed of the target: those its DmFuzzSeeds (makeSeeds) makes with the
// writers, then each file of keptFolder (inputs that once found a fault, kept
// so that they are read again; none when the folder does not exist), in name
// order.
FuzzSeeds AllSeeds(void (*makeSeeds)(FuzzSeeds&), const std::filesystem::path& keptFolder);

// Runs the reader; a fatal report it ends with returns here.
template <class Action>
void Guarded(Action&& action);

struct FatalEnd {};

// Fatal reports show no box and end only the current input (Guarded returns).
void InstallQuietFatalReports();
// Empties the process's scratch folder; the entries call it at exit.
void RemoveScratchFolder();

// A scratch file of this process holding the bytes, for readers that take a path.
std::filesystem::path ScratchFile(const uint8_t* data, size_t size, std::string_view name = "input");
// The scratch folder of this process (emptied at exit).
std::filesystem::path ScratchFolder();

void PutU32(FuzzBytes& b, size_t at, uint32_t v);
void AppendU32(FuzzBytes& b, uint32_t v);

// A rewound memory stream holding the bytes (version: none), and the bytes
// of a stream.
CMemoryStream StreamOf(const uint8_t* data, size_t size);
FuzzBytes BytesOf(const CMemoryStream& stream);
// The bytes a writer puts into a fresh memory stream.
template <class Write>
FuzzBytes Written(Write&& write) {
    CMemoryStream stream;
    write(stream);
    return BytesOf(stream);
}
// The message a fresh compressor makes of the bytes: their length, then the
// tokens, as links and save files carry it.
FuzzBytes Compressed(const FuzzBytes& plain);
// A seed for a target that serves several readers: the reader's number, then
// its input.
FuzzBytes Selected(uint8_t reader, const FuzzBytes& input);

template <class Action>
void Guarded(Action&& action) {
    try {
        action();
    } catch (const FatalEnd&) {
    }
}

} // namespace fuzz
