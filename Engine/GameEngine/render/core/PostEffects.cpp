#include "GameEngine/render/core/PostEffects.h"

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <iterator>

namespace {

constexpr int32_t kSceneColor = -2;   // stands for the level's scene colour target in the row list

// A row as listed: effect, inputs with the producers the row names itself
// (-1 where the build finds it), outputs and depth target.
struct PostEffectRowSource {
    int32_t mEffect;
    std::initializer_list<int32_t> mInputs;
    std::initializer_list<int32_t> mProducers;
    std::initializer_list<int32_t> mOutputs;
    int32_t mDepthTarget;
};

constexpr int32_t kS = kSceneColor;
constexpr int32_t kDepth = eRenderTargetID_DepthBuffer;

// clang-format off
const PostEffectRowSource kPostEffectRows[kPostEffectPassCount] = {
    {eEffectKind_FX_PostColor, {kS, 37}, {}, {0}, kDepth},
    {eEffectKind_FX_Glow, {kS, 21, 22, 23, 24}, {}, {kS}, kDepth},
    {eEffectKind_FX_GlowPrepare, {kS, 4}, {}, {21}, -1},
    {eEffectKind_FX_GaussianBlur, {21}, {}, {21}, -1},
    {eEffectKind_FX_GaussianBlur, {21}, {}, {22}, -1},
    {eEffectKind_FX_GaussianBlur, {22}, {}, {23}, -1},
    {eEffectKind_FX_GaussianBlur, {23}, {}, {24}, -1},
    {eEffectKind_FX_DepthOfFieldPrepare, {kS}, {}, {25}, -1},
    {eEffectKind_FX_DepthOfFieldPrepare, {kS}, {}, {26}, -1},
    {eEffectKind_FX_GaussianBlur, {25}, {7}, {26}, -1},
    {eEffectKind_FX_GaussianBlur, {26}, {8}, {26}, -1},
    {eEffectKind_FX_GaussianBlur, {26}, {9}, {27}, -1},
    {eEffectKind_FX_GaussianBlur, {27}, {}, {28}, -1},
    {eEffectKind_FX_RadialBlur, {kS}, {}, {37}, -1},
    {eEffectKind_FX_MotionBlur, {kS, 6}, {}, {kS}, -1},
    {eEffectKind_FX_SMAA_EdgeDetect, {0}, {}, {38}, kDepth},
    {eEffectKind_FX_SMAA_BlendWeight, {38}, {}, {39}, kDepth},
    {eEffectKind_FX_SMAA_Final, {0, 39}, {}, {0}, -1},
    {eEffectKind_FX_FXAA, {0}, {}, {0}, -1},
    {eEffectKind_FX_Copy, {0}, {}, {0}, -1},
    {eEffectKind_FX_CreateLinearDepth, {3}, {}, {7}, kDepth},   // no depth target above level 0
    {eEffectKind_FX_CreateBufferRGBM, {1}, {}, {2}, kDepth},
    {eEffectKind_FX_OcclusionFilter, {10}, {}, {10}, kDepth},
    {eEffectKind_FX_CreateOutlineSrc, {}, {}, {14}, kDepth},
    {eEffectKind_FX_CreateOutlineSrcQuarter, {14}, {23}, {15}, -1},
    {eEffectKind_FX_CreateOutlineSrcQuarter, {kS}, {}, {15}, -1},
    {eEffectKind_FX_CreateOutline, {kS, 15}, {-1, 24}, {16}, -1},
    {eEffectKind_FX_GaussianBlur_Outline, {16}, {26}, {17}, -1},
    {eEffectKind_FX_GaussianBlur_Outline, {17}, {27}, {18}, -1},
    {eEffectKind_FX_BlurUp, {16, 17}, {-1, 30}, {16}, -1},
    {eEffectKind_FX_BlurUp, {17, 18}, {27, 28}, {17}, -1},
    {eEffectKind_FX_BrushOutline, {16}, {}, {20}, kDepth},
    {eEffectKind_FX_BrushOutline_Simple, {16, kS}, {}, {kS}, kDepth},
    {eEffectKind_FX_BrushOffsetApply, {kS, 20}, {}, {kS}, kDepth},
    {eEffectKind_FX_BrushOutlineBlurPrepare, {kS, 16, 7}, {}, {kS}, kDepth},
    {eEffectKind_FX_BrushOutlineBlur, {kS, 16, 7}, {}, {kS}, kDepth},
    {eEffectKind_FX_DownSampleDepth, {3}, {}, {12}, -1},
    {eEffectKind_FX_LinearDownSampleDepth, {}, {}, {13}, -1},
    {eEffectKind_FX_CompositeQuarter, {kS, 11}, {}, {kS}, kDepth},
    {eEffectKind_FX_NewDepthOfFieldPrepare, {kS}, {}, {29}, -1},
    {eEffectKind_FX_NewDepthOfFieldPrepareAndMerge, {kS, 8}, {}, {29}, -1},
    {eEffectKind_FX_NewDepthOfFieldPrepareHalf, {29}, {}, {30}, -1},
    {eEffectKind_FX_DepthOfFieldBlurH1x, {30}, {41}, {31, 33}, -1},
    {eEffectKind_FX_DepthOfFieldBlurV1x, {31, 33}, {42, 42}, {32, 34}, -1},
    {eEffectKind_FX_DepthOfFieldBlurH2x2, {34}, {43}, {35}, -1},
    {eEffectKind_FX_DepthOfFieldBlurV2x2, {35}, {44}, {36}, -1},
    {eEffectKind_FX_DepthOfFieldBlurH2x4, {34}, {43}, {35}, -1},
    {eEffectKind_FX_DepthOfFieldBlurV2x4, {35}, {46}, {36}, -1},
};
// clang-format on

PostEffectPass gPostEffectPasses[kPostEffectPassCount];

const char* PostEffectName(int32_t row) {
    switch (row) {
    case ePostEffect_MotionBlur: return "FX_MotionBlur";
    case ePostEffect_Copy: return "FX_Copy";
    case ePostEffect_CreateLinearDepth: return "FX_CreateLinearDepth";
    case ePostEffect_CreateBufferRGBM: return "FX_CreateBufferRGBM";
    case ePostEffect_OcclusionFilter: return "FX_OcclusionFilter";
    case ePostEffect_LinearDownSampleDepth: return "FX_LinearDownSampleDepth";
    case ePostEffect_CompositeQuarter: return "FX_CompositeQuarter";
    default: return nullptr;
    }
}

int32_t gPassTableLevel = -1;

} // namespace

void PostEffects::Update() {}

namespace {

// Targets the scene passes fill within the frame; no post-effect row is
// their producer.
bool IsSceneFilledTarget(int32_t target) {
    return (target >= eRenderTargetID_BackBuffer && target <= eRenderTargetID_AlphaMeshLinearDepth) ||
           (target >= eRenderTargetID_Occlusion && target <= eRenderTargetID_LinearDepthQuarter);
}

PostEffectPass DefaultPostEffectPass() {
    PostEffectPass pass{};
    pass.mEffect = kEffectKindCount;
    for (int32_t& id : pass.mProducers)
        id = -1;
    for (int32_t& id : pass.mInputs)
        id = -1;
    for (int32_t& id : pass.mOutputs)
        id = -1;
    pass.mDepthTarget = -1;
    pass.mClearDepth = 1.0f;
    pass.mRenderState = kDefaultRenderStateBlock;
    pass.mRenderState.SetValue(eRenderState_CullMode, 0);
    pass.mbFinishFirstPass = true;
    pass.mbFinishLaterPasses = true;
    return pass;
}

constexpr uint32_t kStencilAlways = 7;
constexpr uint32_t kStencilNotEqual = 5;
constexpr uint32_t kStencilReplace = 2;
constexpr uint32_t kStencilKeep = 0;
constexpr uint32_t kBrushStencilBit = 0x80;

// The brush-outline blur draws only outside what its preparation covered:
// the preparation sets the stencil bit everywhere by its clear and clears it
// where it draws; the blur draws where the bit is still set.
void SetBrushOutlineStencil(PostEffectPass& prepare, PostEffectPass& blur) {
    prepare.mbClearDepth = true;
    prepare.mbClearStencil = true;
    prepare.mClearStencil = kBrushStencilBit;
    prepare.mPassWord = 1;
    prepare.mRenderState.SetValue(eRenderState_StencilEnable, 1);
    prepare.mRenderState.SetValue(eRenderState_StencilFunc, kStencilAlways);
    prepare.mRenderState.SetValue(eRenderState_StencilPass, kStencilReplace);
    prepare.mRenderState.SetValue(eRenderState_StencilRef, 0);
    prepare.mRenderState.SetValue(eRenderState_StencilMask, kBrushStencilBit);
    prepare.mRenderState.SetValue(eRenderState_StencilWriteMask, kBrushStencilBit);

    blur.mPassWord = 2;
    blur.mbFinishFirstPass = false;
    blur.mRenderState.SetValue(eRenderState_StencilEnable, 1);
    blur.mRenderState.SetValue(eRenderState_StencilFunc, kStencilNotEqual);
    blur.mRenderState.SetValue(eRenderState_StencilPass, kStencilKeep);
    blur.mRenderState.SetValue(eRenderState_StencilRef, 0);
    blur.mRenderState.SetValue(eRenderState_StencilMask, kBrushStencilBit);
}

} // namespace

void PostEffects::BuildPassTable(int32_t level) {
    gPassTableLevel = level;
    const int32_t sceneColor = level == 0 ? eRenderTargetID_BackBufferRGBM : eRenderTargetID_BackBufferHDR;
    const auto resolve = [sceneColor](int32_t id) { return id == kSceneColor ? sceneColor : id; };

    for (int32_t row = 0; row < kPostEffectPassCount; ++row) {
        const PostEffectRowSource& source = kPostEffectRows[row];
        PostEffectPass pass = DefaultPostEffectPass();
        pass.mEffect = source.mEffect;
        for (const int32_t id : source.mInputs)
            pass.mInputs[pass.mInputCount++] = resolve(id);
        int32_t named = 0;
        for (const int32_t producer : source.mProducers)
            pass.mProducers[named++] = producer;
        for (const int32_t id : source.mOutputs)
            pass.mOutputs[pass.mOutputCount++] = resolve(id);
        pass.mDepthTarget = source.mDepthTarget;
        gPostEffectPasses[row] = pass;
    }

    PostEffectPass& edges = gPostEffectPasses[ePostEffect_SMAAEdgeDetect];
    edges.mbClearColor = true;
    edges.mbClearDepth = true;
    edges.mbClearStencil = true;
    gPostEffectPasses[ePostEffect_SMAABlendWeight].mbClearColor = true;
    PostEffectPass& linearDepth = gPostEffectPasses[ePostEffect_CreateLinearDepth];
    linearDepth.mbFinishFirstPass = false;
    if (level != 0)
        linearDepth.mDepthTarget = -1;
    SetBrushOutlineStencil(gPostEffectPasses[ePostEffect_BrushOutlineFilter],
                           gPostEffectPasses[ePostEffect_BrushOutlineFilterApply]);

    for (int32_t row = 0; row < kPostEffectPassCount; ++row) {
        PostEffectPass& pass = gPostEffectPasses[row];
        for (int32_t i = 0; i < pass.mInputCount; ++i) {
            if (pass.mProducers[i] == -1)
                pass.mProducers[i] = FindPostEffectProducer(gPostEffectPasses, row, pass.mInputs[i]);
        }
    }
}

int32_t PostEffects::GetPassTableLevel() { return gPassTableLevel; }

const PostEffectPass& GetPostEffectPass(int32_t row) {
    assert(row >= 0 && row < kPostEffectPassCount);
    return gPostEffectPasses[row];
}

int32_t FindPostEffectProducer(const PostEffectPass* table, int32_t row, int32_t target) {
    if (target < 0 || IsSceneFilledTarget(target))
        return -1;
    for (int32_t other = 0; other < kPostEffectPassCount; ++other) {
        if (other == row)
            continue;
        const PostEffectPass& pass = table[other];
        if (pass.mDepthTarget == target)
            return other;
        for (int32_t j = 0; j < pass.mOutputCount; ++j) {
            if (pass.mOutputs[j] == target)
                return other;
        }
    }
    return -1;
}

int32_t GetRenderTargetTextureParameter(int32_t target) {
    // Targets with a sampler parameter of their own, by parameter id from 24.
    static constexpr int32_t kTargetsByParameter[] = {0, 1, 3, 7, 8, 4, 5, 10, 26, 27,
                                                      28, 29, 30, 31, 32, 33, 34, 35, 36};
    constexpr int32_t kFirstParameter = 24;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kTargetsByParameter)); ++i) {
        if (kTargetsByParameter[i] == target)
            return kFirstParameter + i;
    }
    return -1;
}

int32_t SelectAntiAliasingPass(bool bAntiAliasing, int32_t antiAliasingType, int32_t qualityLevel) {
    if (!bAntiAliasing)
        return ePostEffect_Copy;
    return qualityLevel != 0 || antiAliasingType != 0 ? ePostEffect_AntiAliasingSimple : ePostEffect_AntiAliasingFull;
}

int32_t SelectAntiAliasingPass(int32_t qualityLevel) {
    return SelectAntiAliasingPass(RenderDevice::GetFXAntiAliasing(), RenderDevice::GetFXAntiAliasingType(),
                                  qualityLevel);
}

namespace {

// Records the producer of every input that holds no content yet, so the
// row's pass reads what this frame wrote. False when an empty input has no
// producer or its producer fails. The table's chains end at targets the
// scene passes fill, so the recursion ends.
bool RecordMissingInputs(RenderView& view, RenderTargetUsage& usage, const PostEffectPass& entry, uint32_t flags) {
    const uint32_t producerFlags = flags & ~kPostEffectToBackBuffer;
    for (int32_t i = 0; i < entry.mInputCount; ++i) {
        if (usage.IsTargetUsed(entry.mInputs[i]))
            continue;
        if (RunPostEffect(view, usage, entry.mProducers[i], producerFlags) == nullptr)
            return false;
    }
    return true;
}

} // namespace

RenderPass* RunPostEffect(RenderView& view, RenderTargetUsage& usage, int32_t row, uint32_t flags) {
    if (row < 0 || row >= kPostEffectPassCount)
        return nullptr;
    if (!RecordMissingInputs(view, usage, gPostEffectPasses[row], flags))
        return nullptr;
    const PostEffectPass& entry = gPostEffectPasses[row];
    RenderPassDesc desc;
    desc.mPassClass = GetRenderPassClass(ePassType_None);
    desc.mWord = flags | uint32_t(entry.mPassWord);
    desc.mbFinishReusedInputs = entry.mbFinishFirstPass;
    if ((flags & kPostEffectToBackBuffer) != 0) {
        desc.mbBackBuffer = true;
    } else {
        for (int32_t j = 0; j < entry.mOutputCount; ++j)
            desc.mTargets.mColor[j].mId = entry.mOutputs[j];
        desc.mTargets.mDepthId = entry.mDepthTarget;
        std::copy(std::begin(entry.mClearColor), std::end(entry.mClearColor), desc.mClearColor);
        desc.mClearDepth = entry.mClearDepth;
        desc.mClearStencil = entry.mClearStencil;
        desc.mbClearColor = entry.mbClearColor;
        desc.mbClearDepth = entry.mbClearDepth;
        desc.mbClearStencil = entry.mbClearStencil;
        desc.mbOwnClearValues = true;
        desc.mbClearOnChange = entry.mbClearColor || entry.mbClearDepth || entry.mbClearStencil;
    }
    RenderPass* const pass = view.CreateAndAddPass(desc, usage);
    if (const char* const name = PostEffectName(row))
        pass->SetName("%s", name);
    else
        pass->SetName("PostEffect %d", row);
    return pass;
}

void RenderGlow(RenderView& view, RenderTargetUsage& usage, bool) {
    // The last blur pulls the whole pyramid into its own sub-view; the
    // composite follows only when the pyramid was recorded.
    RenderView* const glow = view.CreateSubView(true);
    glow->SetName("Glow");
    if (RunPostEffect(*glow, usage, ePostEffect_GlowBlurLast) != nullptr)
        RunPostEffect(view, usage, ePostEffect_Glow);
}

void RenderDepthOfField(RenderView&, RenderTargetUsage&, bool) {}
