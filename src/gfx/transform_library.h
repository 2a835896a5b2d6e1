#pragma once
// The transform library: sixteen matrix stacks through which every drawer
// composes its transforms, the standard matrices (projection, viewport, axis
// flip, camera view, shadow projection), the classification of bounding
// volumes against the view volume, and the transforms forwarded to the
// pipeline with the right stack top.
//
// Matrices here act on column vectors: a point p becomes M p, so in a
// product A B the right-hand matrix acts first, and a push multiplies the
// new matrix on the right of the top.
//
// Stack roles: 6 projection, 7 axis flip, 8 viewport; 1 and 0 screen stacks
// (viewport x flip x projection, then the camera and object matrices); 2 and
// 5 clip stacks (flip x projection, then the same); 9 camera; 3 world; 10
// shadow; 14 render lists.
#include <cstdint>
#include <string>

#include "core/matrix.h"
#include "core/vector.h"
#include "gfx/dx_object.h"
#include "gfx/tl_pipeline.h"
#include "platform/surface_types.h"

class CWorldObject;
struct SGraphicsLibrary;

// The bounds of a mesh as the box classification tests them.
struct CBoundingVolume {
    enum : uint32_t { kRadiusValid = 0x1, kBoxValid = 0x2 };
    uint32_t flags = 0;
    CVector centre;
    float radius = 0.0f;
    // Offsets from the centre.
    CVector boxMin;
    CVector boxMax;
    uint32_t reserved[3] = {};
};
static_assert(sizeof(CBoundingVolume) == 56);

// The camera's clip values: near and far clip distances and the vertical
// field of view in radians.
class ICameraClipSource {
public:
    virtual ~ICameraClipSource() = default;
    virtual void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const = 0;
};

enum : int32_t {
    kScreenStack2 = 0,
    kScreenStack = 1,
    kClipStack = 2,
    kWorldStack = 3,
    kClipStack2 = 5,
    kProjectionStack = 6,
    kAxisFlipStack = 7,
    kViewportStack = 8,
    kCameraStack = 9,
    kShadowStack = 10,
    kRenderListStack = 14,
};

class CTransformLibrary : public CDXObject {
public:
    static constexpr int32_t kStackCount = 16;
    static constexpr int32_t kStackDepth = 16;
    // The aspect ratio of the standard projection.
    static constexpr float kStandardAspect = 1.3333334f;

    // Probes the processor and loads the pipeline library "3DidUZI.dll" from
    // the work path; throws CDXException when the library or its
    // "GetTLPipeline" is missing.
    explicit CTransformLibrary(const std::string& workPath);
    // Uses a pipeline already at hand (tests and tools).
    explicit CTransformLibrary(ITLPipeline* pipeline);
    ~CTransformLibrary() override;

    ITLPipeline* GetPipeline() const { return m_pipeline; }

    // On an empty stack the matrix itself is stored; otherwise the new top is
    // old top x matrix. Pushes past the stack's depth are counted (so the
    // pops that follow stay balanced) but not stored: the top stays the
    // deepest stored matrix.
    void PushMultiplied(const CMatrix& matrix, int32_t stack);
    // Lowers the count by one (never below 0).
    void Pop(int32_t stack);
    // The top entry; the identity for an empty stack.
    const CMatrix& GetTop(int32_t stack) const;
    int32_t GetCount(int32_t stack) const;
    void Clear(int32_t stack);

    // 2 when the volume lies outside one plane of the view volume, 0 when it
    // is inside, 1 when it crosses (and for a null volume or one with no
    // valid form); tested with the top of the clip stack.
    int ClassifyBox(const CBoundingVolume* volume) const;

    static void MakeProjection(CMatrix& out, float fieldOfView, float aspect, float nearClip, float farClip);
    // Maps x from -w..w to 0..width and y from w..-w to 0..height; the
    // rectangle's left and top are not added.
    static void MakeViewport(CMatrix& out, const platform::Rect& viewport);
    static void MakeAxisFlip(CMatrix& out);
    // The inverse placement of an object (the camera): rows 0 to 2 its local
    // axes, the fourth column minus each axis dotted with its position.
    static void MakeViewMatrix(CMatrix& out, const CWorldObject& object);
    // Projects along a direction onto the plane z = 0 (planar shadows).
    static void MakeShadowMatrix(CMatrix& out, const CVector& direction);

    // Fills the projection, axis flip and viewport stacks and the screen and
    // clip stacks from the camera's clip values and the viewport, and hands
    // the pipeline the projection and the screen size.
    void SetupViewStacks(const ICameraClipSource& camera, const platform::Rect& viewport);
    // The same from clip values and an aspect ratio of the caller's.
    void SetupViewStacks(float nearClip, float farClip, float fieldOfView, float aspect,
                         const platform::Rect& viewport);

    // Transforms with the classification of the volume: outside answers 2 at
    // once; inside runs the plain transform and answers 0; crossing (or no
    // volume) runs the clipping transform and answers its result.
    int TransformBlocks(const SVertexBlock* blocks, SVector4* out, uint8_t* codes, int32_t blockCount,
                        const CBoundingVolume* volume);
    int TransformTerrain(const SVector4* points, SVector4* out, uint8_t* codes, int32_t count,
                         const CBoundingVolume* volume);

private:
    // Storage for kStackDepth matrices, freed with the stack (also when a
    // constructor throws).
    struct Stack {
        Stack();
        ~Stack();
        Stack(const Stack&) = delete;
        Stack& operator=(const Stack&) = delete;
        CMatrix* entries = nullptr;
        int32_t count = 0;
    };

    ITLPipeline* m_pipeline = nullptr;
    SGraphicsLibrary* m_module = nullptr;
    Stack m_stacks[kStackCount];
};
