/*
 * Turns camera, object and colour settings into the float blocks that draws bind as shader
 * constants. The setters gather a pass area and a camera state in a setup; the camera fill then
 * adds the window viewport and depth direction and derives products, reciprocals and the inverse
 * view from them. The object fill stores its matrices as transposed rows followed by scalars, and
 * its short form copies a block built once and replaces the world rows. The fills write at fixed
 * float offsets into memory the caller owns, so the offsets and the block sizes in the header must
 * change together.
 */
#include "GameEngine/render/core/RenderInstParameters.h"

#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/Viewport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Float offsets of the camera block.
enum CameraSlot : uint32_t {
    // The slots follow one another without gaps: the last one, 107, ends the block at
    // kCameraBlockFloats. Widening a slot shifts each one after it, and the shader's layout has to
    // follow.
    eCamera_ViewProjection = 0,
    eCamera_TransposeViewZ = 16,
    eCamera_TanHorizontalFov = 20,
    eCamera_TanVerticalFov = 21,
    eCamera_AspectRatio = 22,
    eCamera_Far = 23,
    eCamera_Position = 24,
    eCamera_SharpDetailFilter = 27,
    eCamera_Viewport = 28,
    eCamera_BackbufferParams = 32,
    eCamera_InvGameSize = 36,
    eCamera_FilterSize = 38,
    eCamera_Projection = 40,
    eCamera_View = 56,
    eCamera_InverseView = 72,
    eCamera_PreviousViewProjection = 88,
    eCamera_UnprojectDepth = 104,
    eCamera_Exposure = 106,
    eCamera_InvExposure = 107,
};

// Float offsets of the object block; floats 33 to 35 are padding.
enum ObjectSlot : uint32_t {
    // Each transform takes 12 floats, three rows of four, so the previous one starts at 12 and the
    // scalars at 24.
    eObject_World = 0,
    eObject_PreviousWorld = 12,
    eObject_Alpha = 24,
    eObject_MaterialTime = 25,
    eObject_ReceiveShadowsIntensity = 26,
    eObject_ReceiveShadowsDoubleSided = 27,
    eObject_BrushNearDetailBias = 28,
    eObject_BrushFarDetailBias = 29,
    eObject_BrushScale = 30,
    eObject_BrushScaleByVertex = 31,
    eObject_RimBumpDepth = 32,
    eObject_End = 33,
};

// The detail filters scale by the projected size of this many pixels.
constexpr float kFilterPixels = 800.0f;
constexpr float kSharpDetailScale = 200.0f;
constexpr float kBrushDetailScale = 10.0f;

// Copies the matrix in its stored order, unlike the transposed rows of the object block.
void PutMatrix(float* slot, const Matrix4& matrix) { std::memcpy(slot, matrix.m, sizeof(matrix.m)); }

// Rows 0 to 2 of the transpose: row i holds column i.
void PutTransposedRows(float* slot, const Matrix4& matrix) {
    // The matrix's column 3 is dropped, so it must be affine. The element At(3, 1), for example,
    // lands in slot 7, the end of the second row.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            slot[row * 4 + column] = matrix.At(column, row);
}

} // namespace

CameraParameterSurroundings GetCameraParameterSurroundings() {
    const ViewportExtent viewport = GetViewportSize();
    return {viewport.mX, viewport.mY, RenderDevice::IsReversedDepth()};
}

// Keeps whole pixels; the camera fill divides by the target size later, so that size must not be
// zero by then.
void CameraParameterSetup::SetPassArea(const RenderViewport& viewport, int32_t targetWidth, int32_t targetHeight) {
    mViewportX = viewport.mX;
    mViewportY = viewport.mY;
    mViewportWidth = viewport.mWidth;
    mViewportHeight = viewport.mHeight;
    mTargetWidth = targetWidth;
    mTargetHeight = targetHeight;
}

// Leaves the viewport and target size alone, so this and SetPassArea may run in either order.
void CameraParameterSetup::SetCamera(const RenderCameraState& state) {
    mView = state.mView;
    mPreviousView = state.mPreviousView;
    mProjection = state.mProjection;
    mPosition = state.mPosition;
    mNear = state.mNearClip;
    mFar = state.mFarClip;
    mHorizontalFov = state.mHorizontalFov;
    mVerticalFov = state.mVerticalFov;
    mAspectRatio = state.mAspectRatio;
    mExposure = state.mExposure;
}

void FillCameraParameterBuffer(float* block, const CameraParameterSetup& setup) {
    FillCameraParameterBuffer(block, setup, GetCameraParameterSurroundings());
}

// The target size, window viewport, far distance and both fields of view end up as divisors and
// must be non-zero, and near must differ from far. A default setup has zero sizes and angles, so
// fill it in first.
void FillCameraParameterBuffer(float* block, const CameraParameterSetup& setup,
                               const CameraParameterSurroundings& surroundings) {
    const float width = static_cast<float>(setup.mTargetWidth);
    const float height = static_cast<float>(setup.mTargetHeight);
    const float farPlane = setup.mFar;
    const float nearPlane = setup.mNear;

    Matrix4 product;
    Matrix4::Multiply(product, setup.mView, setup.mProjection);
    PutMatrix(block + eCamera_ViewProjection, product);
    // Column 2 of the view matrix: its dot product with a world position (w = 1) gives the
    // view-space z.
    for (int row = 0; row < 4; ++row)
        block[eCamera_TransposeViewZ + row] = setup.mView.At(row, 2);

    // Width and height of the view at distance 1: a 90 degree field of view gives 2 x tan(45
    // degrees) = 2.
    const float tanHorizontal = 2.0f * std::tan(setup.mHorizontalFov * 0.5f);
    const float tanVertical = 2.0f * std::tan(setup.mVerticalFov * 0.5f);
    block[eCamera_TanHorizontalFov] = tanHorizontal;
    block[eCamera_TanVerticalFov] = tanVertical;
    block[eCamera_AspectRatio] = setup.mAspectRatio;
    block[eCamera_Far] = farPlane;
    block[eCamera_Position + 0] = setup.mPosition.x;
    block[eCamera_Position + 1] = setup.mPosition.y;
    block[eCamera_Position + 2] = setup.mPosition.z;
    block[eCamera_SharpDetailFilter] = kSharpDetailScale * tanHorizontal * (1.0f / width) * farPlane;

    // The viewport as fractions of the target: x = 480 in a target 1920 wide gives 0.25.
    block[eCamera_Viewport + 0] = static_cast<float>(setup.mViewportX) / width;
    block[eCamera_Viewport + 1] = static_cast<float>(setup.mViewportY) / height;
    block[eCamera_Viewport + 2] = static_cast<float>(setup.mViewportWidth) / width;
    block[eCamera_Viewport + 3] = static_cast<float>(setup.mViewportHeight) / height;
    block[eCamera_BackbufferParams + 0] = 1.0f / width;
    block[eCamera_BackbufferParams + 1] = 1.0f / height;
    block[eCamera_BackbufferParams + 2] = 1.0f / width;
    block[eCamera_BackbufferParams + 3] = -1.0f / height;
    block[eCamera_InvGameSize + 0] = 1.0f / static_cast<float>(surroundings.mGameViewportWidth);
    block[eCamera_InvGameSize + 1] = 1.0f / static_cast<float>(surroundings.mGameViewportHeight);
    // With a tangent term of 2 and far at 1000 this is 1 / (2 x 1000 x 800) = 1 / 1,600,000.
    block[eCamera_FilterSize + 0] = 1.0f / (tanHorizontal * farPlane * kFilterPixels);
    block[eCamera_FilterSize + 1] = 1.0f / (tanVertical * farPlane * kFilterPixels);

    PutMatrix(block + eCamera_Projection, setup.mProjection);
    PutMatrix(block + eCamera_View, setup.mView);
    Matrix4 inverse;
    Matrix4::Inverse(inverse, setup.mView);
    PutMatrix(block + eCamera_InverseView, inverse);
    // Last frame's view goes with this frame's projection, so a change of field of view between
    // the frames does not show in this matrix.
    Matrix4::Multiply(product, setup.mPreviousView, setup.mProjection);
    PutMatrix(block + eCamera_PreviousViewProjection, product);

    // Depth is A + B / z, with z as a fraction of far. For near 1 and far 101, A is 1.01 and B is
    // -0.01, which gives 1 at the far plane. Reversed depth is one minus that, hence 1 - A and -B.
    const float depthA = farPlane / (farPlane - nearPlane);
    const float depthB = -nearPlane / (farPlane - nearPlane);
    block[eCamera_UnprojectDepth + 0] = surroundings.mbReversedDepth ? 1.0f - depthA : depthA;
    block[eCamera_UnprojectDepth + 1] = surroundings.mbReversedDepth ? -depthB : depthB;
    // Stops to a linear factor: 2 stops give 4, and the inverse 0.25.
    const float exposure = std::exp2(setup.mExposure);
    block[eCamera_Exposure] = exposure;
    block[eCamera_InvExposure] = 1.0f / exposure;
}

void WriteObjectWorldRows(float* block, const Matrix4& world) {
    PutTransposedRows(block + eObject_World, world);
}

void FillObjectParameterBuffer(float* block, const Matrix4& world, const K3ObjectParameters& setup) {
    WriteObjectWorldRows(block, world);
    Matrix4 previous;
    // Default parameters make this the identity, not the current world transform; a caller that
    // wants motion from the last frame must set the factors.
    Matrix4::Multiply(previous, setup.mPreviousFirst, setup.mPreviousSecond);
    PutTransposedRows(block + eObject_PreviousWorld, previous);
    block[eObject_Alpha] = setup.mAlpha;
    block[eObject_MaterialTime] = setup.mMaterialTime;
    block[eObject_ReceiveShadowsIntensity] = std::max(setup.mReceiveShadowsIntensity, 0.0f);
    block[eObject_ReceiveShadowsDoubleSided] = setup.mbDoubleSidedShadows ? 1.0f : 0.0f;
    block[eObject_BrushNearDetailBias] = kBrushDetailScale * setup.mBrushNearDetail;
    block[eObject_BrushFarDetailBias] = kBrushDetailScale * setup.mBrushFarDetail;
    // Two values share one float: the scale, halved and limited to 0 to 0.5, and the brush flag as
    // an added 0.5. A scale of 0.6 gives 0.3 without the brush and 0.8 with it.
    block[eObject_BrushScale] =
        std::min(std::max(setup.mBrushScale * 0.5f, 0.0f), 0.5f) + (setup.mbBrush ? 0.5f : 0.0f);
    block[eObject_BrushScaleByVertex] = setup.mbNoVertexBrushScale ? 0.0f : 1.0f;
    block[eObject_RimBumpDepth] = setup.mRimBumpDepth;
    // Clears the padding so the block holds no leftover heap contents.
    std::fill(block + eObject_End, block + kObjectBlockFloats, 0.0f);
}

void FillObjectParameterBuffer(float* block, const Matrix4& world) {
    // Everything but the world rows is the same for every such block: made once.
    static const std::array<float, kObjectBlockFloats> reset = [] {
        // Uses the member defaults, so alpha is 1 here, not the 0 that Reset() sets.
        std::array<float, kObjectBlockFloats> values{};
        FillObjectParameterBuffer(values.data(), Matrix4(), K3ObjectParameters());
        return values;
    }();
    std::copy(reset.begin(), reset.end(), block);
    // Must follow the copy, which would otherwise put the identity rows back.
    WriteObjectWorldRows(block, world);
}

void K3ObjectParameters::Reset() {
    *this = K3ObjectParameters();
    // The assignment has just restored the default alpha of 1, so this has to come after it.
    mAlpha = 0.0f;
}

void FillColorParameterBuffer(float* block, const Color& color, const Vector4& clipPlane) {
    // The order of the values is the layout of the block, and they must add up to its 16 floats.
    const float values[kColorBlockFloats] = {
        color.r, color.g, color.b, color.a,                   // sSimpleColor
        clipPlane.x, clipPlane.y, clipPlane.z, clipPlane.w,   // sClipPlane
        1.0f, 0.0f, 0.0f, 1.0f,                               // sTextureMatrix0, identity
        0.0f, 0.0f,                                           // sTextureMatrix1, no offset
        0.0f,                                                 // sTextSmoothness
        0.0f,                                                 // sMipLevel
    };
    std::memcpy(block, values, sizeof(values));
}
