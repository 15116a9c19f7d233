#include "GameEngine/render/core/ShadowMaps.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/render/core/FrameJobs.h"

#include <algorithm>
#include <cmath>

int32_t ClampShadowCascadeCount(int32_t requested) {
    return std::clamp(requested, 1, kMaxShadowCascades);
}

ShadowCascadeSlices ComputeShadowCascadeSlices(float nearPlane, float farPlane, int32_t requestedCount) {
    ShadowCascadeSlices slices;
    const int32_t count = ClampShadowCascadeCount(requestedCount);
    slices.mCount = count;
    // Blend of a logarithmic and a uniform split.
    float splits[kMaxShadowCascades + 1];
    splits[0] = nearPlane;
    for (int32_t i = 1; i < count; ++i) {
        const float t = float(i) / float(count);
        splits[i] = 0.4f * nearPlane * std::pow(farPlane / nearPlane, t) +
                    0.6f * (nearPlane + (farPlane - nearPlane) * t);
    }
    splits[count] = farPlane;
    for (int32_t i = 0; i < count; ++i) {
        slices.mStart[i] = splits[i];
        slices.mEnd[i] = i + 1 < count ? splits[i + 1] * 1.005f : farPlane;
    }
    return slices;
}

namespace {

float SnapDown(float value, float texel) {
    return texel > 0.0f ? std::floor(value / texel) * texel : value;
}

void SnapAxis(float& low, float& high, float usableSize) {
    const float texel = (high - low) / usableSize;
    low = SnapDown(low - 0.5f * texel, texel);
    high = SnapDown(high + 0.5f * texel, texel);
}

// Keeps the part of a convex polygon where sign * (point[axis] - limit) <= 0.
int32_t ClipPolygon(const Vector3* in, int32_t count, Vector3* out, int32_t axis, float limit, float sign) {
    const auto distance = [&](const Vector3& p) { return sign * ((axis == 0 ? p.x : p.y) - limit); };
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& a = in[i];
        const Vector3& b = in[(i + 1) % count];
        const float da = distance(a);
        const float db = distance(b);
        if (da <= 0.0f)
            out[written++] = a;
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
            out[written++] = a + (b - a) * (da / (da - db));
    }
    return written;
}

} // namespace

void SnapBoxToTexels(Vector3& boxMin, Vector3& boxMax, float usableSize) {
    SnapAxis(boxMin.x, boxMax.x, usableSize);
    SnapAxis(boxMin.y, boxMax.y, usableSize);
    SnapAxis(boxMin.z, boxMax.z, usableSize);
}

bool ClipBoxDepthRange(float& nearOut, float& farOut, const Vector2& rectMin, const Vector2& rectMax,
                       const Vector3 corners[8]) {
    // Two triangles per face, corners by their x, y, z bits.
    static constexpr uint8_t kTriangles[12][3] = {
        {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5},   // z low, z high
        {0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6},   // y low, y high
        {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3},   // x low, x high
    };
    float lowZ = 0.0f;
    float highZ = 0.0f;
    bool bAny = false;
    for (const auto& triangle : kTriangles) {
        // Each clip plane adds at most one vertex.
        Vector3 a[8] = {corners[triangle[0]], corners[triangle[1]], corners[triangle[2]]};
        Vector3 b[8];
        int32_t count = 3;
        count = ClipPolygon(a, count, b, 0, rectMin.x, -1.0f);
        count = ClipPolygon(b, count, a, 0, rectMax.x, 1.0f);
        count = ClipPolygon(a, count, b, 1, rectMin.y, -1.0f);
        count = ClipPolygon(b, count, a, 1, rectMax.y, 1.0f);
        for (int32_t i = 0; i < count; ++i) {
            lowZ = bAny ? std::min(lowZ, a[i].z) : a[i].z;
            highZ = bAny ? std::max(highZ, a[i].z) : a[i].z;
            bAny = true;
        }
    }
    if (!bAny)
        return false;
    nearOut = -highZ;
    farOut = -lowZ;
    return true;
}

namespace {

ShadowLightBounds SnappedBounds(const Vector3 corners[8], int32_t mapSize) {
    ShadowLightBounds bounds;
    bounds.mMin = corners[0];
    bounds.mMax = corners[0];
    for (int32_t i = 1; i < 8; ++i) {
        bounds.mMin = Vector3(std::min(bounds.mMin.x, corners[i].x), std::min(bounds.mMin.y, corners[i].y),
                              std::min(bounds.mMin.z, corners[i].z));
        bounds.mMax = Vector3(std::max(bounds.mMax.x, corners[i].x), std::max(bounds.mMax.y, corners[i].y),
                              std::max(bounds.mMax.z, corners[i].z));
    }
    // One border texel on each side.
    SnapBoxToTexels(bounds.mMin, bounds.mMax, float(mapSize - 2));
    return bounds;
}

} // namespace

ShadowLightBounds FitObjectShadow(const Vector3 boxCorners[8], int32_t mapSize, bool bDepthCompare) {
    ShadowLightBounds bounds = SnappedBounds(boxCorners, mapSize);
    bounds.mNear = -bounds.mMax.z;
    bounds.mFar = -bounds.mMin.z;
    if (!bDepthCompare && bounds.mFar - bounds.mNear < 5.0f)
        bounds.mFar = bounds.mNear + 5.0f;
    return bounds;
}

bool FitCascadeShadow(ShadowLightBounds& bounds, const Vector3 sliceCorners[8], const Vector3 boxCorners[8],
                      int32_t mapSize) {
    ShadowLightBounds fitted = SnappedBounds(sliceCorners, mapSize);
    if (!ClipBoxDepthRange(fitted.mNear, fitted.mFar, Vector2(fitted.mMin.x, fitted.mMin.y),
                           Vector2(fitted.mMax.x, fitted.mMax.y), boxCorners))
        return false;
    bounds = fitted;
    return true;
}

JobHandleBase SubmitShadowGridJob(const JobGate& gate, JobCounter& counter, void (*function)(void*, JobWorker*),
                                  void* data) {
    counter.AddRef();
    return GetJobScheduler()->SubmitGenericJobAfter(gate.GetHandle(), function, data, 1, 0, 0.0f, 0, 0);
}

bool FinishShadowJobs(JobGate& gate, bool bRecords) {
    if (bRecords)
        gate.Open();
    gate.Release();
    return bRecords;
}

float ComputeShadowDepthBias(float lightBias, float nearPlane, float farPlane) {
    const float span = farPlane - nearPlane;
    return span > 0.0f ? std::max(lightBias / span, 0.0f) : 0.0f;
}

Matrix4 MakeShadowTextureAdjust(float depthBias, int32_t mapSize, bool bReversedDepth) {
    Matrix4 toTexture;
    toTexture.SetScaleTranslation(Vector3(0.5f, -0.5f, bReversedDepth ? -1.0f : 1.0f),
                                  Vector3(0.5f, 0.5f, bReversedDepth ? depthBias + 1.0f : -depthBias));
    const float size = float(mapSize);
    Matrix4 toUsable;
    toUsable.SetScaleTranslation(Vector3((size - 2.0f) / size, (size - 2.0f) / size, 1.0f),
                                 Vector3(1.0f / size, 1.0f / size, 0.0f));
    return toTexture * toUsable;
}

int32_t CountShadowGridCells(const ShadowGridCell* cells, int32_t count, float nearPlane, float farPlane) {
    int32_t taking = 0;
    for (int32_t i = 0; i < count; ++i)
        taking += cells[i].mNearest <= farPlane && cells[i].mFarthest >= nearPlane ? 1 : 0;
    return taking;
}

int32_t WriteShadowGridQuads(ShadowGridVertex* out, const ShadowGridCell* cells, float nearPlane, float farPlane,
                             ShadowDepthProjection projectDepth, const void* context) {
    int32_t quads = 0;
    for (int32_t row = 0; row < kShadowGridRows; ++row) {
        for (int32_t column = 0; column < kShadowGridColumns; ++column) {
            const ShadowGridCell& cell = cells[row * kShadowGridColumns + column];
            if (cell.mNearest > farPlane || cell.mFarthest < nearPlane)
                continue;
            const float z = projectDepth(context, std::max(cell.mNearest, nearPlane));
            const float corners[4][2] = {{cell.mRect[0], cell.mRect[1]},
                                         {cell.mRect[0], cell.mRect[3]},
                                         {cell.mRect[2], cell.mRect[3]},
                                         {cell.mRect[2], cell.mRect[1]}};
            for (const auto& corner : corners) {
                const float across = (float(column) + corner[0]) / float(kShadowGridColumns);
                const float down = (float(row) + corner[1]) / float(kShadowGridRows);
                *out++ = ShadowGridVertex{-1.0f + 2.0f * across, -1.0f + 2.0f * down, z, across, 1.0f - down};
            }
            ++quads;
        }
    }
    return quads;
}

K3RenderStateBlock MakeShadowApplyRenderState() {
    K3RenderStateBlock block = kDefaultRenderStateBlock;
    block.SetValue(eRenderState_StencilEnable, 1);
    block.SetValue(eRenderState_StencilFunc, 5);   // not equal
    block.SetValue(eRenderState_StencilMask, 0x80);
    block.SetValue(eRenderState_StencilRef, 0);
    block.SetValue(eRenderState_StencilWriteMask, 0);
    block.SetValue(eRenderState_CullMode, 0);
    block.SetValue(eRenderState_ZEnable, 1);
    block.SetValue(eRenderState_ZFunc, 3);   // less or equal
    return block;
}

ProjectedColorBlend ApplyProjectedColorBlend(K3RenderStateBlock& block, int32_t mode) {
    block.SetBlendMode(mode, false);
    block.SetValue(eRenderState_ColorWrite, mode == 0 || mode == 3 ? 15u : 7u);
    ProjectedColorBlend blend;
    blend.mGutter = mode == 6 || mode == 13 || mode == 14 ? 1.0f : 0.0f;
    if (mode == 1 || (mode >= 5 && mode <= 9))
        blend.mBlendClass = 2;
    else if ((mode >= 2 && mode <= 4) || (mode >= 10 && mode <= 14))
        blend.mBlendClass = 1;
    else
        blend.mBlendClass = 0;
    return blend;
}
