#include "GameEngine/render/core/RenderTargetDescriptions.h"

#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"

namespace {

constexpr uint32_t kScene = eRenderTargetFlag_SceneFilled;

// Level 0; the other levels change the rows of LowerLevelChanges.
// clang-format off
constexpr RenderTargetDescription kLevelZero[eRenderTargetID_BuiltInCount] = {
    {"BackBuffer", eRenderTargetUsage_RGBA8, 1, kScene},
    {"BackBufferHDR", eRenderTargetUsage_RGBA16F, 1, kScene},
    {"BackBufferRGBM", eRenderTargetUsage_RGBA8, 1, kScene},
    {"DepthBuffer", eRenderTargetUsage_DepthStencil, 1, kScene},
    {"GBuffer0", eRenderTargetUsage_RGBA8, 1, kScene},
    {"GBuffer1", eRenderTargetUsage_RGBA8, 1, kScene},
    {"Velocity", eRenderTargetUsage_RG16F, 1, kScene},
    {"LinearDepth", eRenderTargetUsage_LinearDepth, 1, kScene},
    {"AlphaMeshLinearDepth", eRenderTargetUsage_LinearDepth, 1, kScene},
    {"LinearDepthExtruded", eRenderTargetUsage_LinearDepth, 1, 0},
    {"Occlusion", eRenderTargetUsage_RGBA8, 1, kScene},
    // "Quarter" targets hold a quarter of the pixels.
    {"BackBufferQuarter", eRenderTargetUsage_RGBA16F, 2, kScene},
    {"DepthBufferQuarter", eRenderTargetUsage_DepthStencil, 2, kScene},
    {"LinearDepthQuarter", eRenderTargetUsage_LinearDepth, 2, kScene},
    {"OutlineSrc", eRenderTargetUsage_RGBA8, 1, 0},
    {"OutlineSrcQuarter", eRenderTargetUsage_RGBA8, 2, 0},
    {"Outline", eRenderTargetUsage_RGBA8, 2, 0},
    {"OutlineBlur1x", eRenderTargetUsage_RGBA8, 2, 0},
    {"OutlineBlur2x", eRenderTargetUsage_RGBA8, 4, 0},
    {"OutlineBlur3x", eRenderTargetUsage_RGBA8, 8, 0},
    {"BrushOffset", eRenderTargetUsage_RG16F, 1, 0},
    {"GlowBlur1x", eRenderTargetUsage_RGBA8, 2, 0},
    {"GlowBlur2x", eRenderTargetUsage_RGBA8, 4, 0},
    {"GlowBlur3x", eRenderTargetUsage_RGBA8, 8, 0},
    {"GlowBlur4x", eRenderTargetUsage_RGBA8, 16, 0},
    {"DepthOfField", eRenderTargetUsage_RGBA8, 2, 0},
    {"DofBlur1x", eRenderTargetUsage_RGBA8, 2, 0},
    {"DofBlur2x", eRenderTargetUsage_RGBA8, 4, 0},
    {"DofBlur3x", eRenderTargetUsage_RGBA8, 8, 0},
    {"NewDepthOfField", eRenderTargetUsage_RGBA16F, 1, 0},
    {"NewDepthOfFieldHalf", eRenderTargetUsage_RGBA16F, 2, 0},
    {"NewDofNearH", eRenderTargetUsage_RGBA16F, 2, 0},
    {"NewDofNearV", eRenderTargetUsage_RGBA16F, 2, 0},
    {"NewDofFarH1x", eRenderTargetUsage_RGBA16F, 2, 0},
    {"NewDofFarV1x", eRenderTargetUsage_RGBA16F, 2, 0},
    {"NewDofFarH2x", eRenderTargetUsage_RGBA16F, 4, 0},
    {"NewDofFarV2x", eRenderTargetUsage_RGBA16F, 4, 0},
    {"RadialBlur", eRenderTargetUsage_RGBA8, 1, 0},
    {"SMAA_Edges", eRenderTargetUsage_RGBA8, 1, 0},
    {"SMAA_Blend", eRenderTargetUsage_RGBA8, 1, 0},
};
// clang-format on

// Below level 0 the scene colour is kept in 8 bits a channel and the
// occlusion and the far depth-of-field blur at half resolution.
struct LevelChange {
    int32_t mId;
    int32_t mUsage;
    int32_t mSizeDivisor;
};
constexpr LevelChange kLowerLevelChanges[] = {
    {eRenderTargetID_BackBufferHDR, eRenderTargetUsage_RGBA8, 1},
    {eRenderTargetID_BackBufferQuarter, eRenderTargetUsage_RGBA8, 2},
    {eRenderTargetID_Occlusion, eRenderTargetUsage_RGBA8, 2},
    {eRenderTargetID_NewDofFarH1x, eRenderTargetUsage_RGBA8, 2},
    {eRenderTargetID_NewDofFarV1x, eRenderTargetUsage_RGBA8, 2},
    {eRenderTargetID_NewDofFarH2x, eRenderTargetUsage_RGBA8, 4},
    {eRenderTargetID_NewDofFarV2x, eRenderTargetUsage_RGBA8, 4},
};

struct Descriptions {
    RenderTargetDescription mTable[eRenderTargetID_BuiltInCount];

    Descriptions() { Build(0); }
    void Build(int32_t level) {
        for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id)
            mTable[id] = kLevelZero[id];
        if (level == 0)
            return;
        for (const LevelChange& change : kLowerLevelChanges) {
            mTable[change.mId].mUsage = change.mUsage;
            mTable[change.mId].mSizeDivisor = change.mSizeDivisor;
        }
    }
};

Descriptions& GetDescriptions() {
    static Descriptions descriptions;
    return descriptions;
}

int32_t DivideRoundingUp(int32_t size, int32_t divisor) {
    const int32_t divided = (size + divisor - 1) / divisor;
    return divided < 1 ? 1 : divided;
}

} // namespace

void BuildRenderTargetDescriptions(int32_t level) { GetDescriptions().Build(level); }

const RenderTargetDescription* GetRenderTargetDescription(int32_t id) {
    if (id < 0 || id >= eRenderTargetID_BuiltInCount)
        return nullptr;
    return &GetDescriptions().mTable[id];
}

void GetRenderTargetSize(const RenderTargetDescription& description, int32_t backBufferWidth,
                         int32_t backBufferHeight, int32_t& width, int32_t& height) {
    width = DivideRoundingUp(backBufferWidth, description.mSizeDivisor);
    height = DivideRoundingUp(backBufferHeight, description.mSizeDivisor);
}

bool IsSceneFilledTarget(int32_t id) {
    const RenderTargetDescription* const description = GetRenderTargetDescription(id);
    return description && (description->mFlags & eRenderTargetFlag_SceneFilled) != 0;
}
