#pragma once

// The screen-space shadow grid of a frame: 20 x 10 cells over the scene
// camera's view, each with the part of the cell shadow receivers cover and
// their nearest and farthest view depth. Shadow jobs fill one result per
// map (a cascaded light shares one between its receivers, under the
// result's lock); the deferred-light draws then touch only the cells that
// overlap their depth slice.
//
// Casters are collected once per light into a caster grid; a result keeps
// it and the light direction, but the cells follow the receivers alone for
// now (no caster extends a cell along the light).

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/ShadowMaps.h"

#include <cstdint>
#include <mutex>

struct RenderCameraState;

// The scene camera the grid is laid over.
class ShadowGridContext {
public:
    void Init(const RenderCameraState& camera);
    // The box's covered clip rectangle and its view-depth range, nearest
    // clamped to the near plane; false when the box lies wholly behind the
    // camera. A box reaching behind the camera covers the whole screen.
    bool ProjectBox(const Vector3 corners[8], Vector2& clipMin, Vector2& clipMax, float& nearest,
                    float& farthest) const;

private:
    Matrix4 mView;
    Matrix4 mViewProjection;
    float mNearClip = 0.0f;
};

// The world boxes of a light's shadow casters.
class ShadowCasterGrid {
public:
    struct Caster {
        Vector3 mMin;
        Vector3 mMax;
    };
    // Caster storage comes from the caller (the frame heap).
    void Init(Caster* casters, int32_t capacity);
    void AddCaster(const Vector3& boxMin, const Vector3& boxMax);
    int32_t GetCount() const { return mCount; }

private:
    Caster* mpCasters = nullptr;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
};

class ShadowGridResult {
public:
    static constexpr int32_t kCellCount = kShadowGridColumns * kShadowGridRows;

    // Every cell empty.
    void Init(const ShadowCasterGrid* casters, const Vector3& lightDirection);
    // One receiver of a map of its own (job thread, sole writer).
    void AddObjectReceiver(const ShadowGridContext& context, const Vector3 corners[8]);
    // One of the receivers sharing a cascaded light's result (any thread).
    void AddCascadeReceiver(const ShadowGridContext& context, const Vector3 corners[8]);
    // Cells whose receiver range overlaps [near, far].
    int32_t CountCells(float nearPlane, float farPlane) const;
    const ShadowGridCell* GetCells() const { return mCells; }
    const Vector3& GetLightDirection() const { return mLightDirection; }

private:
    void AddReceiver(const ShadowGridContext& context, const Vector3 corners[8]);

    std::mutex mLock;
    const ShadowCasterGrid* mpCasters = nullptr;
    Vector3 mLightDirection;
    ShadowGridCell mCells[kCellCount];
};
