#pragma once
// Pieces of the figure instance, library and drawing tests: a cube mesh, a
// figure pack written into the test folder, and a figure library over a
// headless device.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/renderer_test_support.h"
#include "models/figure_library.h"
#include "models_test_support.h"

namespace models_test {

// A cube of side 2 x half around the origin: four positions and one normal
// per face, so every face gets a colour of its own.
inline modelwriter::FigureMesh CubeMesh(float half) {
    modelwriter::FigureMesh m;
    m.variants = 1;
    const CVector normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<CVector> positions;
    for (int f = 0; f < 6; ++f) {
        const CVector n = normals[f];
        // Two axes across the face.
        const CVector a = n.x != 0 ? CVector(0, 1, 0) : CVector(1, 0, 0);
        const CVector b = n.z != 0 ? CVector(0, 1, 0) : CVector(0, 0, 1);
        const CVector c = n * half;
        const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& k : s) positions.push_back(c + a * (k[0] * half) + b * (k[1] * half));
        m.normals.push_back(n);
        for (int k = 0; k < 4; ++k) {
            const uint16_t p = static_cast<uint16_t>(4 * f + k);
            m.records.push_back({p, static_cast<uint16_t>(f), static_cast<uint16_t>(k)});
            m.pairs.push_back({p, static_cast<uint16_t>(f)});
        }
        // Both windings, so the cube shows whichever way the device culls.
        const uint16_t base = static_cast<uint16_t>(4 * f);
        for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) m.indices.push_back(static_cast<uint16_t>(base + i));
    }
    m.positions.push_back(positions);
    m.texCoords = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    modelwriter::ComputeBounds(m);
    return m;
}

inline std::vector<uint8_t> TaggedData(const modelwriter::FigureMesh& mesh) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(modelwriter::WriteTaggedFigure(mesh, out));
    return out;
}

inline std::vector<uint8_t> LinkFile(const std::vector<std::string>& nodes) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& node : nodes) pairs.emplace_back(node, pairs.empty() ? "" : pairs.front().first);
    return modelwriter::WriteNamePairs(pairs);
}

// A figure library over a headless device, reading "figures.res" written
// from the given entries into a folder of its own.
struct LibraryRig {
    explicit LibraryRig(const std::vector<reswriter::ArchiveEntry>& entries, const std::string& folder = "lib") {
        device.device.AddRef();  // the rig's own reference: the device lives on the stack
        resources = WriteArchiveFile(folder + "/figures.res", entries);
        resources.resize(resources.size() - std::string("figures.res").size());
        library = std::make_unique<CFigureLibrary>(&device.device, resources);
    }
    ~LibraryRig() { library.reset(); }
    gfx_test::DeviceRig device;
    std::string resources;
    std::unique_ptr<CFigureLibrary> library;
};

} // namespace models_test
