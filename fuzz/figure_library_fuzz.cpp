// The figure library over a pack it did not make: the input is either the
// figure data of a mesh or the link file of a figure (the first byte picks),
// written into a pack; the library loads the figure's instance, and the
// instance's meshes are walked, projected and rasterised as drawing and
// shadows do.
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quad_figure.h"
#include "modelwriter/model_writer.h"
#include "models/figure_library.h"
#include "reswriter/res_writer.h"

namespace {

// The first byte of an input, modulo kInputCount, decides whether the rest replaces fzbody.fig or
// fz.lnk in a small archive, while the writers supply the other entries. DmFuzzOne opens a library
// on that archive and hands each instance to Walk, which reads through the vertex indices and runs
// projection, rasterising and colour filling. The instance is walked again after a reblend, so
// both states are read.
enum : uint8_t { kFigureData, kLinkFile, kInputCount };

FuzzBytes Quad(int variants) {
    FuzzBytes out;
    modelwriter::WriteTaggedFigure(QuadFigure(variants), out);
    return out;
}

// The names body and arm match the entries fzbody.fig and fzarm.fig that DmFuzzOne packs for the
// figure fz.
FuzzBytes Link() { return modelwriter::WriteNamePairs({{"body", ""}, {"arm", "body"}}); }

void Walk(CFigureInstance& instance) {
    std::vector<std::string> names;
    instance.GetMeshNames(names);
    for (const std::string& name : names) {
        const SVertexBlock* blocks = nullptr;
        const SVertexRecord* records = nullptr;
        const uint16_t* indices = nullptr;
        int32_t blockCount = 0, indexCount = 0;
        if (!instance.GetMesh(name, &blocks, &records, &indices, &blockCount, &indexCount)) continue;
        float sum = 0.0f;
        for (int32_t i = 0; i < indexCount; ++i) {
            const SVertexRecord& r = records[indices[i]];
            // Vertices lie in blocks of four, so position 6 is lane 2 of block 1.
            sum += blocks[r.position / 4].x[r.position % 4];
        }
        // The volatile store keeps the compiler from dropping the reads above as unused.
        volatile float keep = sum;
        (void)keep;
        // Four points per block plus four spare: 3 blocks give 16, and 0 blocks still give a
        // usable buffer.
        std::vector<SProjectedPoint> points(4 * static_cast<size_t>(blockCount) + 4);
        instance.ProjectVertices(name, {}, CMatrix::Identity(), points.data(), nullptr);
        SFigureTriangle triangle;
        instance.RasterizeTriangles(name, points.data(), triangle);
        CAlignedArray<uint32_t> diffuse, specular;
        instance.FillColours(name, 0xFFFFFFFFu, 0, diffuse, specular);
    }
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // Offsets count the selector byte, so 5 is offset 4 of the figure data itself.
    seeds.AddWithLargeClaims("figure8", fuzz::Selected(kFigureData, Quad(8)), {5, 9, 13, 17, 21, 25});
    seeds.Add("figure1", fuzz::Selected(kFigureData, Quad(1)));
    seeds.AddWithLargeClaims("link", fuzz::Selected(kLinkFile, Link()), {1, 5});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const FuzzBytes body(data + 1, data + size);
    const bool linkInput = data[0] % kInputCount == kLinkFile;
    const std::filesystem::path folder = fuzz::ScratchFolder();
    const std::vector<reswriter::ArchiveEntry> entries = {
        {"fzbody.fig", linkInput ? Quad(8) : body},
        {"fzarm.fig", Quad(1)},
        {"fz.lnk", linkInput ? body : Link()},
    };
    if (!reswriter::WriteArchive(folder / "figures.res", entries)) return;
    fuzz::Guarded([&] {
        CFigureLibrary library(nullptr, folder.string() + "/");
        for (float f : {0.0f, 1.0f}) {
            CFigureInstance* instance = library.GetLinkedInstance("fz", f, f, f, false);
            if (!instance) return;
            Walk(*instance);
            library.Reblend(instance, 0.5f, 0.25f, 0.75f);
            Walk(*instance);
        }
    });
    // Runs after a fatal report too, since Guarded swallows it, and the library is already
    // destroyed by then.
    std::filesystem::remove(folder / "figures.res");
}
