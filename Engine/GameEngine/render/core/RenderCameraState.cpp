/*
 * Resets a view's camera record and does its depth and frustum maths. World corners are built in
 * view space from the record's own field of view and aspect ratio, then moved by the inverse of
 * its view matrix, so those members must be filled first.
 */
#include "GameEngine/render/core/RenderCameraState.h"

#include <cmath>

void RenderClearValues::Reset() { *this = RenderClearValues{}; }

void RenderCameraState::Reset() { *this = RenderCameraState{}; }

float RenderCameraState::ProjectViewDistance(const Matrix4& projection, float distance) {
    // Transforms the point (0, 0, -distance, 1) as a row vector and divides z by w. Where w equals
    // the distance, as in a usual perspective matrix, the distance must not be 0.
    return (projection.At(2, 2) * -distance + projection.At(3, 2)) /
           (projection.At(2, 3) * -distance + projection.At(3, 3));
}

void RenderCameraState::GetFrustumCornersView(Vector3 (&out)[8], float verticalFov, float aspect, float nearClip,
                                              float farClip) {
    const float depths[2] = {nearClip, farClip};
    for (int i = 0; i < 2; ++i) {
        const float h = std::tan(verticalFov * 0.5f) * depths[i];
        const float w = h * aspect;
        Vector3* const corners = out + i * 4;
        corners[0] = {-w, -h, -depths[i]};
        corners[1] = {-w, h, -depths[i]};
        corners[2] = {w, h, -depths[i]};
        corners[3] = {w, -h, -depths[i]};
    }
}

void RenderCameraState::GetFrustumCornersWorld(Vector3 (&out)[8], float nearClip, float farClip) const {
    GetFrustumCornersView(out, mVerticalFov, mAspectRatio, nearClip, farClip);
    Matrix4 toWorld;
    Matrix4::Inverse(toWorld, mView);
    for (Vector3& corner : out)
        corner = toWorld.TransformPoint(corner);
}
