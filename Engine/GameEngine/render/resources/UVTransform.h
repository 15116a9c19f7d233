#pragma once

// 2D texture-coordinate transforms as a 2x2 matrix and a translation:
// u' = u*m00 + v*m10 + tx, v' = u*m01 + v*m11 + ty.

struct Vector2;

struct UVTransform {
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1, tx = 0, ty = 0;

    // Carries (0,0) to min*scale+offset and (1,1) to max*scale+offset.
    void SetRectangle(const Vector2& min, const Vector2& max, const Vector2& offset, const Vector2& scale);
};

// Each stage works about its own origin; move is added after rotation, and
// the final scale and offset come last. Rotate is in degrees about +Z.
struct UVTransformParams {
    float mMoveU = 0, mMoveV = 0;
    float mScaleU = 1, mScaleV = 1;
    float mScaleOriginU = 0, mScaleOriginV = 0;
    float mShearU = 0, mShearV = 0;
    float mShearOriginU = 0, mShearOriginV = 0;
    float mRotate = 0;
    float mRotateOriginU = 0, mRotateOriginV = 0;
    float mFinalOffsetU = 0, mFinalOffsetV = 0;
    float mFinalScaleU = 1, mFinalScaleV = 1;
};

UVTransform& ComputeUVTransform(UVTransform& out, const UVTransformParams& params);

struct SimpleDrawParams {
    UVTransform mTextureTransform;
    float mColor[4] = {0, 0, 0, 0};
    float mClipPlane[4] = {0, 0, 0, 0};
    float mTextSmoothness = 0;
    float mMipLevel = 0;
};

// The sixteen floats of the simple drawing constants: colour, clip plane,
// the 2x2 matrix, the translation, text smoothness, mip level.
struct SimpleParameterBlock {
    float mFloats[16];
};

void FillSimpleParameterBuffer(SimpleParameterBlock& block, const SimpleDrawParams& params);
