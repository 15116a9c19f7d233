#include "GameEngine/render/core/ShadowGrid.h"

#include "GameEngine/render/core/RenderCameraState.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ShadowGridContext::Init(const RenderCameraState& camera) {
    mView = camera.mView;
    mViewProjection = camera.mView * camera.mProjection;
    mNearClip = camera.mNearClip;
}

bool ShadowGridContext::ProjectBox(const Vector3 corners[8], Vector2& clipMin, Vector2& clipMax, float& nearest,
                                   float& farthest) const {
    nearest = std::numeric_limits<float>::max();
    farthest = -std::numeric_limits<float>::max();
    clipMin = Vector2(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    clipMax = Vector2(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    bool bBehind = false;
    for (int32_t i = 0; i < 8; ++i) {
        const float depth = -mView.TransformPoint(corners[i]).z;
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
        if (depth <= mNearClip) {
            bBehind = true;
            continue;
        }
        const Vector3& p = corners[i];
        const Matrix4& m = mViewProjection;
        const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        const Vector3 clip = m.TransformPoint(p) * (1.0f / w);
        clipMin = Vector2(std::min(clipMin.x, clip.x), std::min(clipMin.y, clip.y));
        clipMax = Vector2(std::max(clipMax.x, clip.x), std::max(clipMax.y, clip.y));
    }
    if (farthest <= mNearClip)
        return false;
    nearest = std::max(nearest, mNearClip);
    if (bBehind) {
        clipMin = Vector2(-1.0f, -1.0f);
        clipMax = Vector2(1.0f, 1.0f);
    }
    return true;
}

void ShadowCasterGrid::Init(Caster* casters, int32_t capacity) {
    mpCasters = casters;
    mCapacity = casters ? capacity : 0;
    mCount = 0;
}

void ShadowCasterGrid::AddCaster(const Vector3& boxMin, const Vector3& boxMax) {
    if (mCount < mCapacity)
        mpCasters[mCount++] = Caster{boxMin, boxMax};
}

void ShadowGridResult::Init(const ShadowCasterGrid* casters, const Vector3& lightDirection) {
    mpCasters = casters;
    mLightDirection = lightDirection;
    for (ShadowGridCell& cell : mCells) {
        cell.mRect[0] = cell.mRect[1] = 1.0f;
        cell.mRect[2] = cell.mRect[3] = 0.0f;
        cell.mNearest = std::numeric_limits<float>::max();
        cell.mFarthest = -std::numeric_limits<float>::max();
    }
}

void ShadowGridResult::AddReceiver(const ShadowGridContext& context, const Vector3 corners[8]) {
    Vector2 clipMin;
    Vector2 clipMax;
    float nearest = 0.0f;
    float farthest = 0.0f;
    if (!context.ProjectBox(corners, clipMin, clipMax, nearest, farthest))
        return;
    // Clip space to grid units: column x from the left, row y from the bottom.
    const float left = std::clamp((clipMin.x + 1.0f) * 0.5f * kShadowGridColumns, 0.0f, float(kShadowGridColumns));
    const float right = std::clamp((clipMax.x + 1.0f) * 0.5f * kShadowGridColumns, 0.0f, float(kShadowGridColumns));
    const float bottom = std::clamp((clipMin.y + 1.0f) * 0.5f * kShadowGridRows, 0.0f, float(kShadowGridRows));
    const float top = std::clamp((clipMax.y + 1.0f) * 0.5f * kShadowGridRows, 0.0f, float(kShadowGridRows));
    if (left >= right || bottom >= top)
        return;
    const int32_t lastColumn = std::min(int32_t(std::ceil(right)), kShadowGridColumns) - 1;
    const int32_t lastRow = std::min(int32_t(std::ceil(top)), kShadowGridRows) - 1;
    for (int32_t row = int32_t(bottom); row <= lastRow; ++row) {
        for (int32_t column = int32_t(left); column <= lastColumn; ++column) {
            ShadowGridCell& cell = mCells[row * kShadowGridColumns + column];
            cell.mRect[0] = std::min(cell.mRect[0], std::max(left - float(column), 0.0f));
            cell.mRect[1] = std::min(cell.mRect[1], std::max(bottom - float(row), 0.0f));
            cell.mRect[2] = std::max(cell.mRect[2], std::min(right - float(column), 1.0f));
            cell.mRect[3] = std::max(cell.mRect[3], std::min(top - float(row), 1.0f));
            cell.mNearest = std::min(cell.mNearest, nearest);
            cell.mFarthest = std::max(cell.mFarthest, farthest);
        }
    }
}

void ShadowGridResult::AddObjectReceiver(const ShadowGridContext& context, const Vector3 corners[8]) {
    AddReceiver(context, corners);
}

void ShadowGridResult::AddCascadeReceiver(const ShadowGridContext& context, const Vector3 corners[8]) {
    std::lock_guard<std::mutex> lock(mLock);
    AddReceiver(context, corners);
}

int32_t ShadowGridResult::CountCells(float nearPlane, float farPlane) const {
    return CountShadowGridCells(mCells, kCellCount, nearPlane, farPlane);
}
