/*
 * Keeps a table of 48 full-screen passes and records them into a render view. BuildPassTable
 * copies the constant row list into the global table, resolves the scene colour for the quality
 * level and links each input to the row that writes it; it must run before any row is recorded.
 * RunPostEffect then takes one row, asks the effect cache what its program samples, records the
 * rows that fill empty inputs by calling itself, and adds one pass per program pass. Glow, depth
 * of field and post colour are fixed sequences of such calls. The render target usage passed
 * through them tells which targets already hold content.
 */
#include "GameEngine/render/core/PostEffects.h"

#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/Viewport.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <iterator>

namespace {

// Negative so that it cannot clash with a target id, and not -1, which means no target.
constexpr int32_t kSceneColor = -2;   // stands for the level's scene colour target in the row list

// A row as listed: effect, inputs with the producers the row names itself
// (-1 where the build finds it), outputs and depth target.
struct PostEffectRowSource {
    int32_t mEffect;
    // The lists only refer to their arrays. Those live as long as the table because its rows are
    // initialised in place at namespace scope.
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

int32_t gPassTableLevel = -1;

} // namespace

void PostEffects::Update() {}

namespace {

// Starts from zeroes, so no clears, no counts, a black transparent clear colour and stencil value
// 0. The ids need an explicit -1, because 0 is both a valid row and a valid target.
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
    pass.mRenderState = K3RenderStateBlock::kDefault;
    pass.mRenderState.SetValue(eRenderState_CullMode, 0);
    pass.mbFinishFirstPass = true;
    pass.mbFinishLaterPasses = true;
    return pass;
}

constexpr uint32_t kStencilAlways = 7;
constexpr uint32_t kStencilNotEqual = 5;
constexpr uint32_t kStencilReplace = 2;
constexpr uint32_t kStencilKeep = 0;
// The top bit of an 8-bit stencil value. The read and write masks are limited to it, so the draws
// of both rows leave the other seven bits alone.
constexpr uint32_t kBrushStencilBit = 0x80;

// The brush-outline blur draws only outside what its preparation covered:
// the preparation sets the stencil bit everywhere by its clear and clears it
// where it draws; the blur draws where the bit is still set.
void SetBrushOutlineStencil(PostEffectPass& prepare, PostEffectPass& blur) {
    prepare.mbClearDepth = true;
    prepare.mbClearStencil = true;
    // Worked through: the clear leaves 0x80 everywhere and the preparation writes 0 where it
    // draws. The blur compares its reference 0 with the stored bit: 0 against 0x80 differs and
    // draws, 0 against 0 is equal and is rejected.
    prepare.mClearStencil = kBrushStencilBit;
    prepare.mPassWord = 1;
    prepare.mRenderState.SetValue(eRenderState_StencilEnable, 1);
    prepare.mRenderState.SetValue(eRenderState_StencilFunc, kStencilAlways);
    prepare.mRenderState.SetValue(eRenderState_StencilPass, kStencilReplace);
    prepare.mRenderState.SetValue(eRenderState_StencilRef, 0);
    prepare.mRenderState.SetValue(eRenderState_StencilMask, kBrushStencilBit);
    prepare.mRenderState.SetValue(eRenderState_StencilWriteMask, kBrushStencilBit);

    // The blur row keeps the default of no clears. Clearing the stencil here would wipe the mask
    // that the preparation has just left in the shared depth target.
    blur.mPassWord = 2;
    blur.mbFinishFirstPass = false;
    blur.mRenderState.SetValue(eRenderState_StencilEnable, 1);
    blur.mRenderState.SetValue(eRenderState_StencilFunc, kStencilNotEqual);
    blur.mRenderState.SetValue(eRenderState_StencilPass, kStencilKeep);
    blur.mRenderState.SetValue(eRenderState_StencilRef, 0);
    blur.mRenderState.SetValue(eRenderState_StencilMask, kBrushStencilBit);
}

} // namespace

// Works in three steps whose order matters: copy the rows, patch the few that differ from the
// defaults, then search for the producers that are still open. It rewrites the global table in
// place, so references from GetPostEffectPass show the new contents afterwards.
void PostEffects::BuildPassTable(int32_t level) {
    BuildRenderTargetTable(level);
    gPassTableLevel = level;
    // The scene colour is another target at level 0 than at the other levels, so a table built for
    // one level is wrong for the other kind.
    const int32_t sceneColor = level == 0 ? eRenderTargetID_BackBufferRGBM : eRenderTargetID_BackBufferHDR;
    const auto resolve = [sceneColor](int32_t id) { return id == kSceneColor ? sceneColor : id; };

    // A row's position in the list is its number. The named producers, PostEffectRow and the
    // literal rows in RecordDepthOfField all rely on it, so inserting or moving a row means
    // renumbering them together.
    for (int32_t row = 0; row < kPostEffectPassCount; ++row) {
        const PostEffectRowSource& source = kPostEffectRows[row];
        PostEffectPass pass = DefaultPostEffectPass();
        pass.mEffect = source.mEffect;
        // Nothing checks the list length against the arrays. The longest input list is the glow
        // composite with five of eight, and no row has more than two of the four outputs.
        for (const int32_t id : source.mInputs)
            pass.mInputs[pass.mInputCount++] = resolve(id);
        // Named producers match the inputs by position, so a -1 in front holds the place of an
        // input left to the search. Row 26 names {-1, 24}: the scene colour is searched for,
        // target 15 comes from row 24.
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
    // Only colour is cleared here. This row uses the same depth target as the edge row, and
    // clearing its stencil as well would lose what the edge row left there.
    gPostEffectPasses[ePostEffect_SMAABlendWeight].mbClearColor = true;
    PostEffectPass& linearDepth = gPostEffectPasses[ePostEffect_CreateLinearDepth];
    linearDepth.mbFinishFirstPass = false;
    if (level != 0)
        linearDepth.mDepthTarget = -1;
    SetBrushOutlineStencil(gPostEffectPasses[ePostEffect_BrushOutlineFilter],
                           gPostEffectPasses[ePostEffect_BrushOutlineFilterApply]);

    // A separate loop, because a producer may stand later in the table: row 0 reads target 37,
    // which row 13 writes. The search also compares resolved ids and depth targets, so both the
    // copying and the patches above must be finished.
    for (int32_t row = 0; row < kPostEffectPassCount; ++row) {
        PostEffectPass& pass = gPostEffectPasses[row];
        for (int32_t i = 0; i < pass.mInputCount; ++i) {
            // A producer named by the row is kept. It is needed where the lowest writer is the
            // wrong one: row 47 reads target 35, which row 44 writes first, but it belongs to row
            // 46.
            if (pass.mProducers[i] == -1)
                pass.mProducers[i] = FindPostEffectProducer(gPostEffectPasses, row, pass.mInputs[i]);
        }
    }
}

int32_t PostEffects::GetPassTableLevel() { return gPassTableLevel; }

// The row must be within the table; the assert is the only check and is absent when NDEBUG is
// defined. The reference points into the global table, not to a copy.
const PostEffectPass& GetPostEffectPass(int32_t row) {
    assert(row >= 0 && row < kPostEffectPassCount);
    return gPostEffectPasses[row];
}

int32_t FindPostEffectProducer(const PostEffectPass* table, int32_t row, int32_t target) {
    // Unused depth targets are -1 too, so without the sign test a search for -1 would match the
    // first row that has no depth target.
    if (target < 0 || IsPersistentRenderTarget(target))
        return -1;
    for (int32_t other = 0; other < kPostEffectPassCount; ++other) {
        // A row that filters a target in place, such as row 22 on target 10, would otherwise
        // become its own producer and recurse without end.
        if (other == row)
            continue;
        const PostEffectPass& pass = table[other];
        // Being the depth target counts as writing, even if the row's effect leaves the depth
        // unchanged.
        if (pass.mDepthTarget == target)
            return other;
        for (int32_t j = 0; j < pass.mOutputCount; ++j) {
            if (pass.mOutputs[j] == target)
                return other;
        }
    }
    return -1;
}

int32_t SelectAntiAliasingPass(bool bAntiAliasing, int32_t antiAliasingType, int32_t qualityLevel) {
    if (!bAntiAliasing)
        return ePostEffect_Copy;
    // The full row is chosen only when both numbers are 0; quality 1 with type 0 already gives the
    // simple one. The full row reads target 39, so rows 16 and 15 need no call of their own: they
    // are recorded on demand while it is empty.
    return qualityLevel != 0 || antiAliasingType != 0 ? ePostEffect_AntiAliasingSimple : ePostEffect_AntiAliasingFull;
}

int32_t SelectAntiAliasingPass(int32_t qualityLevel) {
    return SelectAntiAliasingPass(RenderDevice::GetFXAntiAliasing(), RenderDevice::GetFXAntiAliasingType(),
                                  qualityLevel);
}

namespace {

// Input i of a row is effect parameter 57 + i, so the eight possible inputs take 57 to 64.
constexpr int32_t kFirstPostInputParameter = 57;
constexpr uint32_t kSharpShadowsFeature = 0x2000;   // VAR_SHARP_SHADOWS, dynamic
constexpr int32_t kTargetsWithParameters = 40;      // built-in targets 0 to 39

// The program a row runs, what it samples and how many passes it has.
struct PostEffectProgram {
    K3EffectProgram* mpProgram = nullptr;   // null: no effect cache, passes without draws
    EffectParameterSet mSampled;
    uint32_t mPassCount = 1;
};

RenderFrameContext* GetViewFrameContext(const RenderView& view) {
    return view.mpScene && view.mpScene->mpFrame ? view.mpScene->mpFrame->mpFrameContext : nullptr;
}

// Fills in the program, the parameters it samples and its pass count. False means the cache exists
// but could not supply the variant or its information, and the row is then not recorded at all.
bool FindPostEffectProgram(const RenderView& view, const PostEffectPass& entry, const PostEffectRequest& request,
                           PostEffectProgram& out) {
    K3EffectCache* const cache = GetEffectCache();
    // Without a cache all inputs are marked as sampled, so the producers are still recorded. The
    // program stays null and the pass count 1, which gives one pass without a draw.
    if (!cache) {
        for (int32_t i = 0; i < entry.mInputCount; ++i)
            out.mSampled.Add(kFirstPostInputParameter + i);
        return true;
    }
    const bool bSharpShadows = view.mpScene && view.mpScene->mPostEffects.mbSharpShadows;
    K3EffectProgram* program = nullptr;
    if (!cache->GetProgramForVariant(program, GetViewFrameContext(view), view.mFrameNumber, entry.mEffect,
                                     request.mStaticFeatures, bSharpShadows ? kSharpShadowsFeature : 0u, -1))
        return false;
    K3EffectProgramInfo info;
    if (!cache->GetProgramInfo(info, program))
        return false;
    // Copies the whole set as raw words, so mWords must be at least as long as the array in the
    // program information.
    std::copy(std::begin(info.mParameterSet), std::end(info.mParameterSet), out.mSampled.mWords);
    out.mpProgram = program;
    out.mPassCount = info.mPassCount;
    return true;
}

// Records the producer of every sampled input that holds no content yet, so
// the row's passes read what this frame wrote. False when such an input has
// no producer or its producer fails. The table's chains end at targets the
// scene passes fill, so the recursion ends.
bool RecordMissingInputs(RenderView& view, K3RenderTargetUsage& usage, const PostEffectPass& entry,
                         const EffectParameterSet& sampled, const PostEffectRequest& request) {
    PostEffectRequest producerRequest = request;
    // Only the requested row may end in the window; a producer has to fill its own targets for the
    // row to read.
    producerRequest.mbToBackBuffer = false;
    // Producers record straight into the linked sub-view instead of opening one each. With
    // mbGroup, which stays set, each producer gets a sub-view nested in its consumer's. Features,
    // required passes and the first-pass mark are passed on as well.
    producerRequest.mbLinkedGroup = false;
    for (int32_t i = 0; i < entry.mInputCount; ++i) {
        // An input the variant does not sample is skipped, so switching a feature off also drops
        // the rows that only served it. An input that already has content is not produced again.
        if (!sampled.Contains(kFirstPostInputParameter + i) || usage.IsUsed(entry.mInputs[i]))
            continue;
        // A producer of -1 is refused by RunPostEffect, which is how an empty input that no row
        // writes fails the row.
        if (!RunPostEffect(view, usage, entry.mProducers[i], producerRequest))
            return false;
    }
    return true;
}

// Describes one pass of a row. The row's clear flags go into each pass that draws to its targets,
// not just the first.
RenderPassDesc PostEffectPassDesc(const PostEffectPass& entry, const PostEffectRequest& request, uint32_t pass,
                                  bool bLast) {
    RenderPassDesc desc;
    desc.mPassClass = GetRenderPassClass(ePassType_None);
    desc.mRequiredAllPasses = request.mRequiredPasses;
    desc.mWord = uint32_t(entry.mPassWord);
    desc.mbByte = pass == 0 && request.mbFirstPassMark;
    desc.mbFinishReusedInputs = pass == 0 ? entry.mbFinishFirstPass : entry.mbFinishLaterPasses;
    desc.mbOwnClearValues = true;
    // Only the last pass goes to the window. With two passes, pass 0 still writes the row's
    // outputs and pass 1 reads them and draws to the window. The early return leaves the row's
    // outputs, depth target and clear settings out of that last description.
    if (request.mbToBackBuffer && bLast) {
        // The letterboxed part of the window; the whole target while no
        // window has a size.
        const ViewportRect viewport = GetViewportRect();
        desc.mbBackBuffer = true;
        if (viewport.mWidth > 0.0f && viewport.mHeight > 0.0f) {
            desc.mbOwnViewport = true;
            desc.mRect.mWidth = viewport.mWidth;
            desc.mRect.mHeight = viewport.mHeight;
            desc.mRect.mX = viewport.mX;
            desc.mRect.mY = viewport.mY;
        }
        const Color background = GetBackgroundColor();
        desc.mClearColor[0] = background.r;
        desc.mClearColor[1] = background.g;
        desc.mClearColor[2] = background.b;
        desc.mClearColor[3] = background.a;
        // The viewport may cover only part of the window, and the background colour fills the bars
        // around it.
        desc.mbClearColor = desc.mbClearDepth = desc.mbClearStencil = true;
        desc.mbClearOnChange = true;
        return desc;
    }
    for (int32_t j = 0; j < entry.mOutputCount; ++j)
        desc.mTargets.mColor[j].mId = entry.mOutputs[j];
    desc.mTargets.mDepthId = entry.mDepthTarget;
    std::copy(std::begin(entry.mClearColor), std::end(entry.mClearColor), desc.mClearColor);
    desc.mClearDepth = entry.mClearDepth;
    desc.mClearStencil = entry.mClearStencil;
    desc.mbClearColor = entry.mbClearColor;
    desc.mbClearDepth = entry.mbClearDepth;
    desc.mbClearStencil = entry.mbClearStencil;
    desc.mbClearOnChange = entry.mbClearColor || entry.mbClearDepth || entry.mbClearStencil;
    return desc;
}

// The targets the pass's program samples, each bound as a render-target
// reference and released after the pass: on later passes the outputs the
// previous pass wrote take the first post inputs.
void BindPostEffectTargets(RenderPass& pass, K3RenderTargetUsage& usage, const PostEffectPass& entry,
                           const EffectParameterSet& sampled, uint32_t passIndex,
                           K3EffectObjectSource sources[kEffectSamplerCount]) {
    // Parameters count the effect buffers first while the source array starts at the samplers,
    // hence the subtraction. The value carried is the target id.
    const auto bind = [&](int32_t parameter, int32_t target) {
        sources[parameter - kEffectBufferCount] = {eEffectBinding_Value, nullptr, uint32_t(target)};
        pass.ReleaseAfter(usage, target);
    };
    int32_t firstInput = 0;
    if (passIndex > 0) {
        for (int32_t j = 0; j < entry.mOutputCount; ++j)
            if (sampled.Contains(kFirstPostInputParameter + j))
                bind(kFirstPostInputParameter + j, entry.mOutputs[j]);
        // The outputs displace as many inputs as there are outputs, and the remaining inputs keep
        // their parameter. In a second glow pass the scene colour output takes 57, and targets 21
        // to 24 stay at 58 to 61.
        firstInput = entry.mOutputCount;
    }
    for (int32_t i = firstInput; i < entry.mInputCount; ++i)
        if (sampled.Contains(kFirstPostInputParameter + i))
            bind(kFirstPostInputParameter + i, entry.mInputs[i]);
    // Effects can also sample targets by a parameter of their own, without the row listing them.
    // Such targets are only bound: RecordMissingInputs looks at the listed inputs, so whatever
    // fills them must have been recorded before.
    for (int32_t target = 0; target < kTargetsWithParameters; ++target) {
        const int32_t parameter = GetRenderTargetEffectParameter(target);
        if (parameter >= 0 && sampled.Contains(parameter))
            bind(parameter, target);
    }
}

// One full-screen draw of the effect pass; false when the frame heap has no
// room for its bindings (the draw then stays without a program).
bool AddPostEffectDraw(RenderPass& pass, K3RenderTargetUsage& usage, const PostEffectPass& entry,
                       const PostEffectProgram& program, uint32_t passIndex) {
    RenderInst* const draw = pass.AddRenderInst();
    if (!draw)
        return false;
    const uint32_t frame = uint32_t(pass.mpView->mFrameNumber);
    draw->mRenderState = entry.mRenderState;
    draw->mpVertexState = GetBuiltInVertexState(eBuiltInMesh_FullScreenQuad, frame);
    draw->SetPrimitives(ePrimitive_TriangleStrip, 0, 2, 1);
    draw->mEffectPass = int32_t(passIndex);

    // The lookup textures go in first, so a render target bound to the same slot replaces them.
    // The parameter bits are gathered last, from the finished array.
    K3EffectObjectSource sources[kEffectSamplerCount];
    BindLookupTextures(sources, program.mSampled, frame);
    BindPostEffectTargets(pass, usage, entry, program.mSampled, passIndex, sources);
    EffectParameterSet bound;
    AddBoundParameterBits(sources, bound);
    K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(draw->mParameterGroups, *pass.mpHeap, bound);
    if (!group)
        return false;
    group->BindObjects(sources);
    // Set only after the bindings are in place, so a draw that ran out of heap never carries a
    // program without its objects.
    draw->mpProgram = program.mpProgram;
    return true;
}

// The view the row records into: the given one, or a sub-view named after
// the effect when the request groups it.
RenderView& PostEffectRecordingView(RenderView& view, const PostEffectPass& entry, const PostEffectRequest& request) {
    if (!request.mbGroup && !request.mbLinkedGroup)
        return view;
    RenderView* const group = view.mpScene->CreateView(view.mDesc);
    group->SetName("Post Effect \"%s\"", GetEffectName(entry.mEffect));
    view.AddSubView(!request.mbGroup, group);
    return *group;
}

} // namespace

bool RunPostEffect(RenderView& view, K3RenderTargetUsage& usage, int32_t row, const PostEffectRequest& request) {
    // Also catches the -1 of an input without a producer, which arrives here from
    // RecordMissingInputs.
    if (row < 0 || row >= kPostEffectPassCount)
        return false;
    const PostEffectPass& entry = gPostEffectPasses[row];
    PostEffectProgram program;
    // The program comes first because its sampled set decides which inputs have to be filled.
    if (!FindPostEffectProgram(view, entry, request, program))
        return false;
    RenderView& recording = PostEffectRecordingView(view, entry, request);
    // The producers go into the same recording view ahead of the row's own passes. If one fails,
    // the sub-view opened for this row stays in the frame.
    if (!RecordMissingInputs(recording, usage, entry, program.mSampled, request))
        return false;
    for (uint32_t l = 0; l < program.mPassCount; ++l) {
        RenderPass* const pass =
            recording.CreateAndAddPass(PostEffectPassDesc(entry, request, l, l + 1 == program.mPassCount), usage);
        pass->SetName("Post Effect \"%s\", pass %u", GetEffectName(entry.mEffect), l);
        if (program.mpProgram)
            AddPostEffectDraw(*pass, usage, entry, program, l);
    }
    return true;
}

void RenderGlow(RenderView& view, K3RenderTargetUsage& usage, bool) {
    // The last blur pulls the whole pyramid into its own sub-view; the
    // composite follows only when the pyramid was recorded.
    RenderView* const glow = view.CreateSubView(true);
    glow->SetName("Glow");
    // Row 6 reads target 23 from row 5, which reads 22 from row 4, which reads 21 from row 2.
    // Asking for the last blur therefore records the smaller steps first, as long as their targets
    // are empty.
    if (RunPostEffect(*glow, usage, ePostEffect_GlowBlurLast))
        RunPostEffect(view, usage, ePostEffect_Glow);
}

// Builds the static feature mask that selects the post-colour variant. A switch whose values
// change nothing sets no bit, which avoids a variant doing needless work.
uint32_t GetPostColorFeatures(const PostEffectSceneSettings& settings) {
    const auto bit = [](int32_t feature) { return 1u << feature; };
    uint32_t features = 0;
    if (settings.mbTonemap) {
        features |= bit(eEffectFeature_PostTonemap);
        // Filmic and intensity exclude each other: type 2 ignores the intensity, and other types
        // ignore mbTonemapDOF. An intensity of 0.01 or less leaves just the plain tonemap bit.
        if (settings.mTonemapType == 2) {
            features |= bit(eEffectFeature_PostTonemapFilmic);
            if (settings.mbTonemapDOF)
                features |= bit(eEffectFeature_PostTonemapDOF);
        } else if (settings.mTonemapIntensity > 0.01f) {
            features |= bit(eEffectFeature_PostTonemapIntensity);
        }
    }
    if (settings.mbTonemapRGB) {
        features |= bit(eEffectFeature_PostTonemapRGB);
        // The same bit as the filmic branch sets, so either switch is enough.
        if (settings.mbTonemapRGBDOF)
            features |= bit(eEffectFeature_PostTonemapDOF);
    }
    // Black 0, white 1 and intensity 1 are the neutral levels; with exactly these the bit stays
    // off even though levels are enabled.
    if (settings.mbLevels && (settings.mLevelsBlack != 0.0f || settings.mLevelsWhite != 1.0f ||
                              settings.mLevelsIntensity != 1.0f))
        features |= bit(eEffectFeature_PostLevels);
    if (settings.mbRadialBlur)
        features |= bit(eEffectFeature_PostRadialBlur);
    if (settings.mbVignetteTint)
        features |= bit(eEffectFeature_PostVignetteTint);
    return features;
}

namespace {

constexpr float kLegacyDOF1x = 0.33f;
constexpr float kLegacyDOF2x = 0.66f;
constexpr float kFarBlurThreshold = 0.5f;

// Records the rows in order, stopping at the first failure.
bool RunPostEffectChain(RenderView& view, K3RenderTargetUsage& usage, std::initializer_list<int32_t> rows) {
    for (const int32_t row : rows)
        if (!RunPostEffect(view, usage, row))
            return false;
    return true;
}

// The depth-of-field rows; answers the static features they add to the
// post-colour pass.
uint32_t RecordDepthOfField(RenderView& view, K3RenderTargetUsage& usage, const PostEffectSceneSettings& settings) {
    float nearMax = 0.0f;
    float farMax = 0.0f;
    bool bSource = true;
    // The camera replaces the scene's pair as a whole; the two are not mixed, even if the camera's
    // maxima are 0.
    if (settings.mbCameraDOF) {
        nearMax = settings.mCameraDOFNearMax;
        farMax = settings.mCameraDOFFarMax;
    } else if (settings.mbSceneDOF) {
        nearMax = settings.mSceneDOFNearMax;
        farMax = settings.mSceneDOFFarMax;
    } else {
        bSource = false;
    }
    const bool bLegacy = RenderDevice::GetRenderPrefs().mbUseLegacyDOF;
    // The legacy preference turns the effect on even without a source. Both maxima are then 0 and
    // the weakest legacy blur is used.
    const bool bOn = bLegacy || (bSource && nearMax + farMax > 1e-6f);

    RenderView* const dof = view.CreateSubView(true);
    dof->SetName("Depth-of-Field");
    if (!bOn)
        return 0;
    const auto bit = [](int32_t feature) { return 1u << feature; };
    if (bLegacy) {
        // The larger maximum picks the strength: 0.2 runs row 10, 0.5 row 11 and 0.66 or more row
        // 12. Each pulls in its own prepare row through the table.
        const float amount = std::max(nearMax, farMax);
        if (amount < kLegacyDOF1x)
            return RunPostEffect(*dof, usage, 10) ? bit(eEffectFeature_PostDepthOfField1x) : 0u;
        if (amount < kLegacyDOF2x)
            return RunPostEffect(*dof, usage, 11) ? bit(eEffectFeature_PostDepthOfField2x) : 0u;
        return RunPostEffect(*dof, usage, 12) ? bit(eEffectFeature_PostDepthOfField3x) : 0u;
    }
    if (!RenderDevice::HasCapability(RenderDevice::eCap_FourTargets))
        return 0;
    // Row 40 has to be run explicitly. Target 29 is also written by row 39, which the search finds
    // first, so starting at row 41 with 29 empty would record the wrong preparation.
    if (!RunPostEffectChain(*dof, usage, {40, 41, 42, 43}))
        return 0;
    // A far maximum of exactly 0.5 stops after row 43. Above it one more blur pair is added, and
    // both pairs read target 34 and end in target 36, so the quality level does not change where
    // the result lies.
    if (farMax > kFarBlurThreshold) {
        const bool bFarBlur = GetRenderQualityLevel() == 0 ? RunPostEffectChain(*dof, usage, {46, 47})
                                                           : RunPostEffectChain(*dof, usage, {44, 45});
        if (!bFarBlur)
            return 0;
    }
    return bit(eEffectFeature_PostNewDepthOfField);
}

} // namespace

bool RenderDepthOfField(RenderView& view, K3RenderTargetUsage& usage, bool bToBackBuffer) {
    // A view without a scene gets the defaults, which have all effects off.
    const PostEffectSceneSettings settings = view.mpScene ? view.mpScene->mPostEffects : PostEffectSceneSettings();
    PostEffectRequest request = PostEffectRequest::ToBackBuffer(bToBackBuffer);
    request.mStaticFeatures = GetPostColorFeatures(settings);
    if (IsRenderFeatureEnabled(eRenderFeature_DOF))
        request.mStaticFeatures |= RecordDepthOfField(view, usage, settings);
    return RunPostEffect(view, usage, ePostEffect_PostColor, request);
}
