#pragma once
// The figure of the model seeds: a unit quad of two triangles whose variant v
// stands v units higher.
#include "modelwriter/model_writer.h"

inline modelwriter::FigureMesh QuadFigure(int variants) {
    modelwriter::FigureMesh m;
    m.variants = variants;
    for (int v = 0; v < variants; ++v)
        m.positions.push_back({{0, 0, float(v)}, {1, 0, float(v)}, {1, 1, float(v)}, {0, 1, float(v)}});
    m.normals = {{0, 0, 1}};
    m.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.records = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.pairs = {{0, 0}};
    modelwriter::ComputeBounds(m);
    return m;
}
