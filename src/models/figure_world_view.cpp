// What a figure answers to the world objects that hold it as a part: its
// drawing, its screen rectangle and its shadow projection.
#include <algorithm>

#include "models/figure.h"
#include "models/figure_client_specific.h"

namespace {

// The displaced positions of the shadow projection: grown, never shrunk.
CAlignedArray<SVertexBlock>& ShadowScratch() {
    static CAlignedArray<SVertexBlock> blocks;
    return blocks;
}

} // namespace

IFigureDrawing* CFigure::GetDrawing() { return dynamic_cast<IFigureDrawing*>(m_specific); }

platform::Rect CFigure::GetScreenRect() const {
    const auto* drawing = dynamic_cast<const CFigureClientSpecific*>(m_specific);
    return drawing ? drawing->GetScreenRect() : platform::Rect{};
}

int32_t CFigure::ProjectShadow(const CMatrix& matrix, SProjectedPoint* points, int32_t capacity) {
    const int32_t blockCount = m_vertexBlocks.count;
    if (!points || blockCount <= 0 || 4 * int64_t{blockCount} > capacity) return 0;
    const SVertexBlock* source = m_vertexBlocks.data;
    if (m_vertexOffsets.GetSize() > 0)
        source = DisplaceBlocks(ShadowScratch(), source, blockCount, m_vertexOffsets.GetData(),
                                m_vertexOffsets.GetSize());
    ITLPipeline* pipeline = GetFigurePipeline();
    if (!pipeline) return 0;
    pipeline->ProjectBlocks(matrix, source, points, blockCount, nullptr);
    return 4 * blockCount;
}

void CFigure::RasterizeShadow(IGraphicsProcessor& processor, const SProjectedPoint* texels, int32_t count,
                              SFigureTriangle& triangle) {
    // Points of another figure's count would index past what was projected.
    if (!texels || count < 4 * m_vertexBlocks.count) return;
    RasterizeTriangles(processor, texels, triangle);
}

void CFigure::FillAttachmentFromBounds() {
    m_attachment.offset = m_bounds.centre;
    m_attachment.radius = m_bounds.radius;
    m_attachment.boxMin = m_bounds.boxMin;
    m_attachment.boxMax = m_bounds.boxMax;
}
