// Camera::IsBoxVisible over 10,000 boxes scattered around a camera, against
// the bare arithmetic it stands on (the floor): each box's eight corners
// through scale, rotation and position, tested against six plane arrays.

#include "GameEngine/scene/Camera.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kBoxCount = 10000;

struct PlacedBox {
    BoundingBox mBox;
    Transform mTransform;
    Vector3 mScale;
};

// Boxes of 0.2 to 2 units, turned and scaled at random, within 60 units on
// each axis of the camera at the origin, which looks along +Z with its far
// plane at 50: about one in twenty-five is in view, as in a large scene.
std::vector<PlacedBox> RandomBoxes() {
    std::mt19937 rng(32);
    std::uniform_real_distribution<float> position(-60.0f, 60.0f), half(0.1f, 1.0f), scale(0.5f, 2.0f),
        component(-1.0f, 1.0f);
    std::vector<PlacedBox> boxes(kBoxCount);
    for (PlacedBox& b : boxes) {
        const Vector3 extent(half(rng), half(rng), half(rng));
        b.mBox = BoundingBox{-extent, extent};
        Quaternion rotation(component(rng), component(rng), component(rng), component(rng));
        b.mTransform = Transform(rotation.Normalize(), Vector3(position(rng), position(rng), position(rng)));
        b.mScale = Vector3(scale(rng), scale(rng), scale(rng));
    }
    return boxes;
}

void SetUpCamera(Camera& camera) {
    camera.SetFieldOfView(60);
    camera.SetAspectRatio(16.0f / 9.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(50);
    camera.SetCullObjects(true);
    camera.SetWorldTransform(Transform(Quaternion(), Vector3(0, 0, 0)));
}

// The floor: the same corners and plane tests, written out with nothing
// around them.
struct BarePlanes {
    float nx[6], ny[6], nz[6], d[6];
};

bool BareBoxVisible(const BarePlanes& planes, const PlacedBox& b) {
    const Quaternion& q = b.mTransform.mRot;
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    const float m[3][3] = {{(1 - yy - zz) * b.mScale.x, (xy + wz) * b.mScale.x, (xz - wy) * b.mScale.x},
                           {(xy - wz) * b.mScale.y, (1 - xx - zz) * b.mScale.y, (yz + wx) * b.mScale.y},
                           {(xz + wy) * b.mScale.z, (yz - wx) * b.mScale.z, (1 - xx - yy) * b.mScale.z}};
    float cx[8], cy[8], cz[8];
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 4) ? b.mBox.mMax.x : b.mBox.mMin.x;
        const float y = (i & 2) ? b.mBox.mMax.y : b.mBox.mMin.y;
        const float z = (i & 1) ? b.mBox.mMax.z : b.mBox.mMin.z;
        cx[i] = x * m[0][0] + y * m[1][0] + z * m[2][0] + b.mTransform.mTrans.x;
        cy[i] = x * m[0][1] + y * m[1][1] + z * m[2][1] + b.mTransform.mTrans.y;
        cz[i] = x * m[0][2] + y * m[1][2] + z * m[2][2] + b.mTransform.mTrans.z;
    }
    for (int p = 0; p < 6; ++p) {
        int i = 0;
        while (i < 8 && planes.nx[p] * cx[i] + planes.ny[p] * cy[i] + planes.nz[p] * cz[i] + planes.d[p] <= 0)
            ++i;
        if (i == 8)
            return false;
    }
    return true;
}

void BM_CameraIsBoxVisible(benchmark::State& state) {
    const std::vector<PlacedBox> boxes = RandomBoxes();
    Camera camera;
    SetUpCamera(camera);
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const PlacedBox& b : boxes)
            visible += camera.IsBoxVisible(b.mBox, b.mTransform, b.mScale) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_CameraIsBoxVisible)->Unit(benchmark::kMicrosecond);

void BM_BareCornerPlaneReference(benchmark::State& state) {
    const std::vector<PlacedBox> boxes = RandomBoxes();
    Camera camera;
    SetUpCamera(camera);
    BarePlanes planes;
    const Frustum& frustum = camera.GetFrustum();
    for (int p = 0; p < 6; ++p) {
        planes.nx[p] = frustum.mPlanes[p].mNormal.x;
        planes.ny[p] = frustum.mPlanes[p].mNormal.y;
        planes.nz[p] = frustum.mPlanes[p].mNormal.z;
        planes.d[p] = frustum.mPlanes[p].mD;
    }
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const PlacedBox& b : boxes)
            visible += BareBoxVisible(planes, b) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_BareCornerPlaneReference)->Unit(benchmark::kMicrosecond);

} // namespace
