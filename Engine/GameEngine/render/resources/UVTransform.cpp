/*
 * Combines scale, shear, rotation and move into one 2D texture transform, and packs such a
 * transform with the other drawing constants into a flat float block. Points are row vectors, so
 * translations sit in row 3 and a matrix product applies its left factor first. ComputeUVTransform
 * works in 4x4 matrices and keeps just the six entries that affect u and v.
 */
#include "GameEngine/render/resources/UVTransform.h"

#include "GameEngine/core/Matrix4.h"

void UVTransform::SetRectangle(const Vector2& min, const Vector2& max, const Vector2& offset, const Vector2& scale) {
    // With x from 0.25 to 0.75, scale 2 and offset 0.1, m00 is 1 and tx is 0.6, so u = 1 lands on
    // 1.6.
    m00 = scale.x * (max.x - min.x);
    m01 = 0;
    m10 = 0;
    m11 = (max.y - min.y) * scale.y;
    tx = min.x * scale.x + offset.x;
    ty = min.y * scale.y + offset.y;
}

UVTransform& ComputeUVTransform(UVTransform& out, const UVTransformParams& p) {
    Matrix4 scale;
    scale.SetScale(p.mScaleU, p.mScaleV, 1.0f);
    Matrix4 toScaleOrigin, fromScaleOrigin;
    toScaleOrigin.SetTranslation({p.mScaleOriginU, p.mScaleOriginV, 0.0f});
    fromScaleOrigin.SetTranslation({-p.mScaleOriginU, -p.mScaleOriginV, 0.0f});

    Matrix4 shear;
    // Only entries that differ from identity are set. With the origin terms in row 3, u becomes u
    // + (v - mShearOriginV) * mShearU.
    shear.At(1, 0) = p.mShearU;
    shear.At(0, 1) = p.mShearV;
    shear.At(3, 0) = -(p.mShearOriginV * p.mShearU);
    shear.At(3, 1) = -(p.mShearOriginU * p.mShearV);

    Quaternion q;
    q.SetAxisAngle({0.0f, 0.0f, 1.0f}, p.mRotate * 0.017453292f);
    Matrix4 rotation;
    rotation.SetRotation(q);
    Matrix4 toRotateOrigin, fromRotateOrigin;
    toRotateOrigin.SetTranslation({p.mRotateOriginU, p.mRotateOriginV, 0.0f});
    fromRotateOrigin.SetTranslation({-p.mRotateOriginU, -p.mRotateOriginV, 0.0f});

    // Scale and rotation each move their origin to zero, act and move back: scale 2 about 0.5
    // keeps 0.5 in place and takes 1 to 1.5.
    Matrix4 m = fromScaleOrigin * scale * toScaleOrigin * shear * fromRotateOrigin * rotation * toRotateOrigin;
    // Added before the final stage, so the final scale acts on the move too: 0.5 with a final
    // scale of 2 shifts by 1.
    m.At(3, 0) += p.mMoveU;
    m.At(3, 1) += p.mMoveV;

    Matrix4 finalStage;
    finalStage.At(0, 0) = p.mFinalScaleU;
    finalStage.At(1, 1) = p.mFinalScaleV;
    finalStage.At(3, 0) = p.mFinalOffsetU;
    finalStage.At(3, 1) = p.mFinalOffsetV;
    m = m * finalStage;

    out.m00 = m.At(0, 0);
    out.m01 = m.At(0, 1);
    out.m10 = m.At(1, 0);
    out.m11 = m.At(1, 1);
    out.tx = m.At(3, 0);
    out.ty = m.At(3, 1);
    return out;
}

void FillSimpleParameterBuffer(SimpleParameterBlock& block, const SimpleDrawParams& params) {
    float* const f = block.mFloats;
    for (int i = 0; i < 4; ++i) {
        f[i] = params.mColor[i];
        f[4 + i] = params.mClipPlane[i];
    }
    const UVTransform& t = params.mTextureTransform;
    f[8] = t.m00;
    f[9] = t.m01;
    f[10] = t.m10;
    f[11] = t.m11;
    f[12] = t.tx;
    f[13] = t.ty;
    f[14] = params.mTextSmoothness;
    f[15] = params.mMipLevel;
}
