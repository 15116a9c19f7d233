#pragma once

// Shadow-map set-up of a frame: the depth slices of cascaded lights, the
// texel snapping and depth clipping of light-space boxes, and the start of
// the shadow grid jobs behind one gate. Main thread, except the job bodies.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <cstdint>

class JobCounter;
class JobGate;

constexpr int32_t kMaxShadowCascades = 10;

// Cascade counts are stored clamped: 1 to 10.
int32_t ClampShadowCascadeCount(int32_t requested);

// Depth slices of a cascaded light between the camera's near plane and
// far: slice i covers mStart[i] to mEnd[i]; each slice but the last reaches
// a little past the next one's start so that the seams overlap.
struct ShadowCascadeSlices {
    int32_t mCount = 0;
    float mStart[kMaxShadowCascades] = {};
    float mEnd[kMaxShadowCascades] = {};
};
ShadowCascadeSlices ComputeShadowCascadeSlices(float nearPlane, float farPlane, int32_t requestedCount);

// Widens the light-space box by half a texel on each side (texel = extent /
// usable size per axis) and rounds each bound down to a whole texel, so that
// a moving camera does not make the map's texels crawl.
void SnapBoxToTexels(Vector3& boxMin, Vector3& boxMax, float usableSize);

// Clips the 12 face triangles of a light-space box (corners in the order of
// the bits x = 1, y = 2, z = 4) to the x-y rectangle: near = -(largest z),
// far = -(smallest z) of what remains. False when nothing remains.
bool ClipBoxDepthRange(float& nearOut, float& farOut, const Vector2& rectMin, const Vector2& rectMax,
                       const Vector3 corners[8]);

// The orthographic volume of a light camera: x-y bounds (left = min x,
// right = max x, bottom = min y, top = max y) and the near and far planes.
struct ShadowLightBounds {
    Vector3 mMin;
    Vector3 mMax;
    float mNear = 0.0f;
    float mFar = 0.0f;
};

// One map per receiver: the light-space corners of its box, snapped to the
// texels of a map with a one-texel border. Without depth-compare shadows a
// range shorter than 5 is pushed out so the stored depths keep precision.
ShadowLightBounds FitObjectShadow(const Vector3 boxCorners[8], int32_t mapSize, bool bDepthCompare);

// One map per cascade: the light-space corners of the camera frustum's
// slice, snapped, with the depth range of the receivers' box within it.
// False when none of the box lies in the slice.
bool FitCascadeShadow(ShadowLightBounds& bounds, const Vector3 sliceCorners[8], const Vector3 boxCorners[8],
                      int32_t mapSize);

// The light's depth bias over the light camera's depth span, never
// negative (0 for an empty span).
float ComputeShadowDepthBias(float lightBias, float nearPlane, float farPlane);
// Light clip space to map texture space (y down, depth biased; reversed
// depth flips z), then shrunk to the map inside its one-texel border.
Matrix4 MakeShadowTextureAdjust(float depthBias, int32_t mapSize, bool bReversedDepth);

// The shadow grid: 20 x 10 screen cells, each with the covered part of the
// cell (x0, y0, x1, y1 in cell units) and the nearest and farthest receiver
// depth within it.
constexpr int32_t kShadowGridColumns = 20;
constexpr int32_t kShadowGridRows = 10;
struct ShadowGridCell {
    float mRect[4];
    float mNearest;
    float mFarthest;
};
// Cells whose receiver range [nearest, farthest] overlaps [near, far].
int32_t CountShadowGridCells(const ShadowGridCell* cells, int32_t count, float nearPlane, float farPlane);

// One corner of a grid quad: clip-space position and texture coordinates.
struct ShadowGridVertex {
    float x, y, z, u, v;
};
using ShadowDepthProjection = float (*)(const void* context, float depth);
// Writes one quad (4 vertices) per grid cell taking part in the slice, row
// by row from row 0, at the device depth of the nearer of the cell's
// nearest receiver and the slice's near plane. The cells are the full grid,
// row by row. Returns the quads written.
int32_t WriteShadowGridQuads(ShadowGridVertex* out, const ShadowGridCell* cells, float nearPlane, float farPlane,
                             ShadowDepthProjection projectDepth, const void* context);

// Applying a map draws only where stencil bit 7 was marked, with culling
// off and the depth test on.
K3RenderStateBlock MakeShadowApplyRenderState();

// A projected-colour light blends its texture by its alpha mode: the
// mode's blend fields and colour mask go into the block; returns the
// colour outside the texture (1 for the multiplying modes, else 0) and
// the blend class of the sort key.
struct ProjectedColorBlend {
    float mGutter;
    int32_t mBlendClass;
};
ProjectedColorBlend ApplyProjectedColorBlend(K3RenderStateBlock& block, int32_t mode);

// Submits one shadow grid job depending on the gate, counted in the
// frame's counter; the job releases the count when it is done.
JobHandleBase SubmitShadowGridJob(const JobGate& gate, JobCounter& counter, void (*function)(void*, JobWorker*),
                                  void* data);

// The end of the frame's shadow set-up: with records the gate opens so the
// jobs start together; without, the gate is released unopened and the jobs
// still run to completion and release their counts, so the frame waits for
// them before its heap is rewound. Returns whether records were made.
bool FinishShadowJobs(JobGate& gate, bool bRecords);
