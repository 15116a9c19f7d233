/*
 * Checks the post-effect pass table and the passes recorded from it, by row numbers and target ids
 * worked out by hand. BuildPassTable fills one shared table for a quality level, and
 * GetPostEffectPass and FindPostEffectProducer read it, so a test must build the level it expects
 * before it looks at a row. The recording tests hand RunPostEffect a view and a usage record of
 * the targets that hold content. It first records the producers of empty inputs, then the row
 * itself, and marks what was written as used. LastPass and PassNames read the result back from the
 * view, so the order of requests within one view matters.
 */
#include "GameEngine/render/core/PostEffects.h"

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/Viewport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected producers of one table row, one entry per input in input order. An entry of -1 means
// that no row is to be run for that input, and an empty list means that the row has no inputs, as
// for row 23. Row 17 with {-1, 16} has a first input without a producer and a second one written
// by row 16.
struct ProducerRow {
    int32_t mRow;
    std::vector<int32_t> mProducers;
};

// The producer of every input, worked out by hand from the rows' targets:
// rows the table names itself and the lowest other writer of each target.
const ProducerRow kExpectedProducers[] = {
    {0, {-1, 13}},     {1, {-1, 2, 4, 5, 6}}, {2, {-1, -1}},      {3, {2}},          {4, {2}},
    {5, {4}},          {6, {5}},              {7, {-1}},          {8, {-1}},         {9, {7}},
    {10, {8}},         {11, {9}},             {12, {11}},         {13, {-1}},        {14, {-1, -1}},
    {15, {-1}},        {16, {15}},            {17, {-1, 16}},     {18, {-1}},        {19, {-1}},
    {20, {-1}},        {21, {-1}},            {22, {-1}},         {23, {}},          {24, {23}},
    {25, {-1}},        {26, {-1, 24}},        {27, {26}},         {28, {27}},        {29, {26, 30}},
    {30, {27, 28}},    {31, {26}},            {32, {26, -1}},     {33, {-1, 31}},    {34, {-1, 26, -1}},
    {35, {-1, 26, -1}}, {36, {-1}},           {37, {}},           {38, {-1, -1}},    {39, {-1}},
    {40, {-1, -1}},    {41, {39}},            {42, {41}},         {43, {42, 42}},    {44, {43}},
    {45, {44}},        {46, {43}},            {47, {46}},
};

// The pass table outlives a test, so TearDown puts it back to level 0. Without that, a test that
// ends on another level would leave its scene colour targets to whichever test runs next.
class PostEffectsTest : public ::testing::Test {
protected:
    void TearDown() override { PostEffects::BuildPassTable(0); }
};

TEST_F(PostEffectsTest, ProducersMatchTheHandWorkedChains) {
    PostEffects::BuildPassTable(0);
    // The expectations cover rows 0 to 47, so a row added to the table fails here until its
    // producers are worked out too.
    ASSERT_EQ(std::size(kExpectedProducers), static_cast<size_t>(kPostEffectPassCount));
    for (const ProducerRow& expected : kExpectedProducers) {
        SCOPED_TRACE(expected.mRow);
        const PostEffectPass& pass = GetPostEffectPass(expected.mRow);
        // This has to stop the test on a mismatch: the loop below indexes mProducers by the pass's
        // own input count and would read past the end of a shorter list.
        ASSERT_EQ(pass.mInputCount, static_cast<int32_t>(expected.mProducers.size()));
        for (int32_t i = 0; i < kPostEffectMaxInputs; ++i) {
            // Slots past the row's input count must hold -1 as well, so that stale producers
            // cannot be followed. Row 3 has one input: slot 0 expects 2 and the remaining slots
            // expect -1.
            const int32_t want = i < pass.mInputCount ? expected.mProducers[i] : -1;
            EXPECT_EQ(pass.mProducers[i], want) << "input " << i;
        }
    }
}

// The lookup takes any row and target id, whether or not that row reads the target. Row 0 does not
// read the SMAA edges, yet it is answered with their writer, row 15. Leaving out the asking row
// changes the answer: for DofBlur1x row 11 gets 8, but row 8 itself gets 9. Ids outside the
// built-in range, here -1 and the count, give -1.
TEST_F(PostEffectsTest, ProducerIsTheLowestOtherWriterOfATargetTheScenePassesDoNotFill) {
    PostEffects::BuildPassTable(0);
    // The address of row 0 serves as the start of the whole table, which the lookup searches by
    // row index.
    const PostEffectPass* const table = &GetPostEffectPass(0);
    struct Case {
        int32_t mRow;
        int32_t mTarget;
        int32_t mProducer;
    };
    const Case cases[] = {
        {11, eRenderTargetID_DofBlur1x, 8},      // rows 8, 9 and 10 write it; 8 is lowest
        {8, eRenderTargetID_DofBlur1x, 9},       // a row never produces its own input
        // Row 1 reads it before rows 2 and 3 write it: a reader is never the
        // producer, or the glow blur would pull the composite that needs it.
        {4, eRenderTargetID_GlowBlur1x, 2},
        {2, eRenderTargetID_GlowBlur1x, 3},
        {0, eRenderTargetID_SMAA_Edges, 15},
        {0, eRenderTargetID_DepthBuffer, -1},    // many rows use it as depth, the scene fills it
        {0, eRenderTargetID_BackBufferRGBM, -1}, // written by row 21, still a scene target
        {0, eRenderTargetID_LinearDepthExtruded, -1}, // not a scene target, but no row writes it
        {0, eRenderTargetID_NewDofNearH, 42},    // second output counts too
        {0, -1, -1},
        {0, eRenderTargetID_BuiltInCount, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPostEffectProducer(table, c.mRow, c.mTarget), c.mProducer) << c.mRow << " " << c.mTarget;
}

TEST_F(PostEffectsTest, SceneColourAndLinearDepthFollowTheLevel) {
    struct Case {
        int32_t mLevel;
        int32_t mSceneColor;
        int32_t mLinearDepthTarget;
    };
    const Case cases[] = {
        {0, eRenderTargetID_BackBufferRGBM, eRenderTargetID_DepthBuffer},
        {1, eRenderTargetID_BackBufferHDR, -1},
        {3, eRenderTargetID_BackBufferHDR, -1},
    };
    // Each level rebuilds the shared table, so rows are fetched again inside the loop, after the
    // build.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLevel);
        PostEffects::BuildPassTable(c.mLevel);
        // Row 1 reads and writes the scene colour in place, so its first input and first output
        // must move together from the RGBM target at level 0 to the HDR target at levels 1 and 3.
        const PostEffectPass& glow = GetPostEffectPass(1);
        EXPECT_EQ(glow.mInputs[0], c.mSceneColor);
        EXPECT_EQ(glow.mOutputs[0], c.mSceneColor);
        EXPECT_EQ(GetPostEffectPass(ePostEffect_BrushCompositeSimple).mInputs[1], c.mSceneColor);
        // The RGBM conversion reads the HDR target at every level.
        EXPECT_EQ(GetPostEffectPass(ePostEffect_CreateBufferRGBM).mInputs[0], eRenderTargetID_BackBufferHDR);
        // The linear depth row has the depth buffer as its depth target at level 0 and none (-1)
        // at the other levels tested.
        EXPECT_EQ(GetPostEffectPass(ePostEffect_CreateLinearDepth).mDepthTarget, c.mLinearDepthTarget);
    }
}

TEST_F(PostEffectsTest, RowsCarryTheirClearsStencilAndFinishFlags) {
    PostEffects::BuildPassTable(0);
    struct Case {
        int32_t mRow;
        bool mbClearColor, mbClearDepth, mbClearStencil;
        int32_t mClearStencil;
        int32_t mPassWord;
        bool mbFinishFirst;
        uint32_t mStencilEnable, mStencilFunc, mStencilPass, mStencilMask, mStencilWriteMask;
    };
    // Rows that set no stencil state of their own are compared with the default block instead of
    // literals, so a changed default does not fail them.
    const K3RenderStateBlock defaults = K3RenderStateBlock::kDefault;
    const uint32_t writeMask = defaults.GetValue(eRenderState_StencilWriteMask);
    const uint32_t func = defaults.GetValue(eRenderState_StencilFunc);
    const uint32_t passOp = defaults.GetValue(eRenderState_StencilPass);
    const uint32_t mask = defaults.GetValue(eRenderState_StencilMask);
    // Rows 34 and 35 work as a pair on one stencil buffer, with reference 0 and mask 0x80. Row 34
    // clears the stencil to 0x80 and replaces that bit with 0 wherever its draw passes. Row 35
    // clears nothing and tests for not-equal, so it passes only where the bit is still set.
    // Changing the clear value, mask or reference in one row breaks the other.
    const Case cases[] = {
        {3, false, false, false, 0, 0, true, 0, func, passOp, mask, writeMask},
        {15, true, true, true, 0, 0, true, 0, func, passOp, mask, writeMask},
        {16, true, false, false, 0, 0, true, 0, func, passOp, mask, writeMask},
        {20, false, false, false, 0, 0, false, 0, func, passOp, mask, writeMask},
        {34, false, true, true, 0x80, 1, true, 1, 7, 2, 0x80, 0x80},   // always, replace
        {35, false, false, false, 0, 2, false, 1, 5, 0, 0x80, writeMask}, // not-equal, keep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRow);
        const PostEffectPass& pass = GetPostEffectPass(c.mRow);
        EXPECT_EQ(pass.mbClearColor, c.mbClearColor);
        EXPECT_EQ(pass.mbClearDepth, c.mbClearDepth);
        EXPECT_EQ(pass.mbClearStencil, c.mbClearStencil);
        EXPECT_EQ(pass.mClearStencil, c.mClearStencil);
        EXPECT_EQ(pass.mClearDepth, 1.0f);
        EXPECT_EQ(pass.mPassWord, c.mPassWord);
        EXPECT_EQ(pass.mbFinishFirstPass, c.mbFinishFirst);
        // Only the first pass's finish flag differs between rows, as row 20 and row 35 show; the
        // flag for later passes is set in all the cases.
        EXPECT_TRUE(pass.mbFinishLaterPasses);
        const K3RenderStateBlock& state = pass.mRenderState;
        EXPECT_EQ(state.GetValue(eRenderState_CullMode), 0u);
        EXPECT_EQ(state.GetValue(eRenderState_StencilEnable), c.mStencilEnable);
        EXPECT_EQ(state.GetValue(eRenderState_StencilFunc), c.mStencilFunc);
        EXPECT_EQ(state.GetValue(eRenderState_StencilPass), c.mStencilPass);
        EXPECT_EQ(state.GetValue(eRenderState_StencilRef), 0u);
        EXPECT_EQ(state.GetValue(eRenderState_StencilMask), c.mStencilMask);
        EXPECT_EQ(state.GetValue(eRenderState_StencilWriteMask), c.mStencilWriteMask);
        EXPECT_EQ(state.GetValue(eRenderState_ZFunc), defaults.GetValue(eRenderState_ZFunc));
    }
}

TEST_F(PostEffectsTest, RowsRunTheirEffectsAndWriteTheirTargets) {
    PostEffects::BuildPassTable(0);
    struct Case {
        int32_t mRow;
        int32_t mEffect;
        std::vector<int32_t> mOutputs;
        int32_t mDepthTarget;
    };
    const Case cases[] = {
        {0, eEffectKind_FX_PostColor, {0}, 3},
        {23, eEffectKind_FX_CreateOutlineSrc, {14}, 3},
        {37, eEffectKind_FX_LinearDownSampleDepth, {13}, -1},
        {42, eEffectKind_FX_DepthOfFieldBlurH1x, {31, 33}, -1},
        {43, eEffectKind_FX_DepthOfFieldBlurV1x, {32, 34}, -1},
        {47, eEffectKind_FX_DepthOfFieldBlurV2x4, {36}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRow);
        const PostEffectPass& pass = GetPostEffectPass(c.mRow);
        EXPECT_EQ(pass.mEffect, c.mEffect);
        ASSERT_EQ(pass.mOutputCount, static_cast<int32_t>(c.mOutputs.size()));
        // Unused output slots must read -1, and the count check above keeps the index within the
        // expected list.
        for (int32_t j = 0; j < kPostEffectMaxOutputs; ++j)
            EXPECT_EQ(pass.mOutputs[j], j < pass.mOutputCount ? c.mOutputs[j] : -1);
        EXPECT_EQ(pass.mDepthTarget, c.mDepthTarget);
    }
}

class PostEffectRecordTest : public PostEffectsTest {
protected:
    void SetUp() override {
        Thread::Initialize();
        PostEffects::BuildPassTable(0);
        mpView = mFrame.CreateView(mFrame.CreateScene({}), {});
    }

    // Declaration order matters: the heap comes first because the context, the frame and the usage
    // record all take it in their initialisers, and the frame also takes the context. Members are
    // built in this order and destroyed in reverse.
    LinearHeap mHeap{65536};
    RenderFrameContext mContext{mHeap, 3};
    RenderFrame mFrame{mHeap, 3, &mContext};
    // Starts without any target in use. Each test gets a new fixture object, so content marked in
    // one test does not carry over to another.
    K3RenderTargetUsage mUsage{mHeap, 1280, 720};
    RenderView* mpView = nullptr;
};

// The last pass the view recorded.
const RenderPass* LastPass(const RenderView& view) {
    // Stays null when the view holds no pass of its own. Passes inside sub-views are not looked
    // at, which the grouping test relies on.
    const RenderPass* last = nullptr;
    for (const RenderPassNode* node : view.mPasses)
        if (node->mKind == RenderPassNode::kKindPass)
            last = static_cast<const RenderPass*>(node);
    return last;
}

// A row's pass writes the row's targets with the row's clears, word and
// finish flag; to the back buffer it writes the window's letterboxed area
// and clears it to the background colour.
TEST_F(PostEffectRecordTest, PassesTakeTheRowsTargetsAndClears) {
    struct Case {
        int32_t mRow;
        bool mbToBackBuffer;
        int32_t mColor0, mColor1, mDepth;
        bool mbBackBuffer, mbClearColor, mbClearDepth, mbClearStencil, mbClearOnChange, mbFinish;
        int32_t mClearStencil;
        uint32_t mWord;
    };
    // Target columns hold ids, with -1 for a slot that is not bound. Row 42 fills both colour
    // slots, 31 and 33. The back-buffer case has -1 in all three and is told apart by
    // mbBackBuffer.
    const Case cases[] = {
        {3, false, 21, -1, -1, false, false, false, false, false, true, 0, 0},
        {42, false, 31, 33, -1, false, false, false, false, false, true, 0, 0},
        {15, false, 38, -1, 3, false, true, true, true, true, true, 0, 0},
        {34, false, 2, -1, 3, false, false, true, true, true, true, 0x80, 1},
        {20, false, 7, -1, 3, false, false, false, false, false, false, 0, 0},
        {19, true, -1, -1, -1, true, true, true, true, true, true, 0, 0},
    };
    // Every input of these rows holds content, so each records its own pass only.
    for (const int32_t id : {0, 2, 3, 7, 16, 21, 30})
        mUsage.AddUse(id);
    SetRenderWindowSize(1280, 720);   // 16:9: the letterboxed part is the whole window
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRow);
        ASSERT_TRUE(RunPostEffect(*mpView, mUsage, c.mRow, PostEffectRequest::ToBackBuffer(c.mbToBackBuffer)));
        // All cases record into the same view, so the pass just added is the last one.
        const RenderPass* const pass = LastPass(*mpView);
        ASSERT_NE(pass, nullptr);
        const RenderPassDesc& desc = pass->mDesc;
        EXPECT_EQ(desc.mTargets.mColor[0].mId, c.mColor0);
        EXPECT_EQ(desc.mTargets.mColor[1].mId, c.mColor1);
        EXPECT_EQ(desc.mTargets.mDepthId, c.mDepth);
        EXPECT_EQ(desc.mbBackBuffer, c.mbBackBuffer);
        EXPECT_EQ(desc.mbOwnViewport, c.mbBackBuffer);
        EXPECT_EQ(desc.mbClearColor, c.mbClearColor);
        EXPECT_EQ(desc.mbClearDepth, c.mbClearDepth);
        EXPECT_EQ(desc.mbClearStencil, c.mbClearStencil);
        // Expected exactly in the cases that clear at least one of colour, depth and stencil.
        EXPECT_EQ(desc.mbClearOnChange, c.mbClearOnChange);
        EXPECT_EQ(desc.mbFinishReusedInputs, c.mbFinish);
        EXPECT_EQ(desc.mClearStencil, c.mClearStencil);
        EXPECT_EQ(desc.mWord, c.mWord);
        EXPECT_TRUE(desc.mbOwnClearValues);
        EXPECT_EQ(1.0f, desc.mRect.mWidth);
        EXPECT_EQ(1.0f, desc.mRect.mHeight);
    }
    // The window size is not part of the fixture and TearDown does not touch it, so it is put back
    // here.
    ClearRenderWindowSize();
    // Written targets hold content for the rest of the frame.
    EXPECT_TRUE(mUsage.IsUsed(eRenderTargetID_SMAA_Edges));
    EXPECT_TRUE(mUsage.IsUsed(eRenderTargetID_NewDofFarH1x));
    // None of the cases writes this target, so it must still count as empty.
    EXPECT_FALSE(mUsage.IsUsed(eRenderTargetID_GlowBlur2x));
    // Row numbers just outside the table, at both ends, are refused instead of indexed.
    EXPECT_FALSE(RunPostEffect(*mpView, mUsage, kPostEffectPassCount));
    EXPECT_FALSE(RunPostEffect(*mpView, mUsage, -1));
}

// The request's required passes and first-pass mark reach the description;
// a grouped request records into a sub-view named after the effect.
TEST_F(PostEffectRecordTest, RequestsShapeTheDescriptionAndTheView) {
    // Row 3 blurs this target in place. With content in it no producer is pulled, so the view gets
    // the one pass under test.
    mUsage.AddUse(eRenderTargetID_GlowBlur1x);
    PostEffectRequest request;
    request.mRequiredPasses = 0x48;
    request.mbFirstPassMark = true;
    ASSERT_TRUE(RunPostEffect(*mpView, mUsage, 3, request));
    const RenderPass* const pass = LastPass(*mpView);
    EXPECT_EQ(0x48u, pass->mDesc.mRequiredAllPasses);
    EXPECT_TRUE(pass->mDesc.mbByte);

    // With both switches set the plain group wins: the sub-view's flag is set only for a linked
    // group alone.
    const struct {
        bool mbGroup, mbLinked, mbFlag;
    } groups[] = {{true, false, false}, {false, true, true}, {true, true, false}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.mbGroup * 2 + g.mbLinked);
        RenderView* const view = mFrame.CreateView(mFrame.CreateScene({}), {});
        // Starts from default values again, so the required passes and the mark set above do not
        // reach the grouped requests.
        request = PostEffectRequest();
        request.mbGroup = g.mbGroup;
        request.mbLinkedGroup = g.mbLinked;
        ASSERT_TRUE(RunPostEffect(*view, mUsage, 3, request));
        // No pass may sit directly in the view; the only node is the sub-view, which holds the
        // pass.
        ASSERT_EQ(nullptr, LastPass(*view));
        const RenderPassNode* const node = view->mPasses.GetHead();
        ASSERT_EQ(RenderPassNode::kKindSubView, node->mKind);
        const auto* const sub = static_cast<const RenderSubView*>(node);
        EXPECT_EQ(g.mbFlag, sub->mbFlag);
        EXPECT_STREQ("Post Effect \"FX_GaussianBlur\"", sub->mpView->mpName);
        EXPECT_STREQ("Post Effect \"FX_GaussianBlur\", pass 0", LastPass(*sub->mpView)->mpName);
    }
}

// The rows of the view's passes, in recording order, read back from the
// pass names the rows give: the effect name of each.
std::string PassNames(const RenderView& view) {
    std::string names;
    for (const RenderPassNode* node : view.mPasses) {
        // Sub-views are skipped, so their passes do not appear in the result.
        if (node->mKind != RenderPassNode::kKindPass)
            continue;
        std::string name = static_cast<const RenderPass*>(node)->mpName;
        const std::string prefix = "Post Effect \"";
        const std::string suffix = "\", pass 0";
        // Strips the fixed text around the effect name and leaves a name of any other form whole,
        // such as one ending in pass 1. For the radial blur the full name has 35 characters; less
        // 13 in front and 9 behind, the 13 of FX_RadialBlur remain.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        names += names.empty() ? "" : " ";
        names += name;
    }
    return names;
}

// Without an effect cache every input counts as sampled.
TEST_F(PostEffectRecordTest, EmptyInputsPullTheirProducersFirst) {
    // Scene colour and G-buffer hold content, the glow targets none.
    mUsage.AddUse(eRenderTargetID_BackBufferRGBM);
    mUsage.AddUse(eRenderTargetID_GBuffer0);
    // Row 6 needs row 5, which needs row 4, which needs row 2, so the passes come out in the order
    // 2, 4, 5, 6.
    EXPECT_TRUE(RunPostEffect(*mpView, mUsage, 6));
    EXPECT_EQ(PassNames(*mpView), "FX_GlowPrepare FX_GaussianBlur FX_GaussianBlur FX_GaussianBlur");
    // Asked again in the same frame, every input holds content.
    EXPECT_TRUE(RunPostEffect(*mpView, mUsage, 6));
    // The first request left content in the targets of the chain, so the second adds row 6 alone:
    // four names become five.
    EXPECT_EQ(PassNames(*mpView), "FX_GlowPrepare FX_GaussianBlur FX_GaussianBlur FX_GaussianBlur FX_GaussianBlur");
}

// A failed request must leave the view empty. The missing input may lie several rows down the
// chain, as for row 6, whose own input has a producer while row 2 at the far end lacks the
// G-buffer.
TEST_F(PostEffectRecordTest, RequestsFailWhenAnEmptyInputHasNoProducer) {
    struct Case {
        int32_t mRow;
        std::vector<int32_t> mFilled;
        bool mbRecorded;
        const char* mPasses;
    };
    const Case cases[] = {
        // Glow preparation reads the G-buffer, which only the scene fills.
        {6, {eRenderTargetID_BackBufferRGBM}, false, ""},
        // The SMAA chain: edges, then weights, then the final pass.
        {17, {eRenderTargetID_BackBuffer, eRenderTargetID_DepthBuffer}, true,
         "FX_SMAA_EdgeDetect FX_SMAA_BlendWeight FX_SMAA_Final"},
        // The far blur pair at level 0 pulls the near chain it reads.
        {47, {eRenderTargetID_BackBufferRGBM}, true,
         "FX_NewDepthOfFieldPrepare FX_NewDepthOfFieldPrepareHalf FX_DepthOfFieldBlurH1x FX_DepthOfFieldBlurV1x "
         "FX_DepthOfFieldBlurH2x4 FX_DepthOfFieldBlurV2x4"},
        // Post colour pulls the radial blur, which needs the scene colour.
        {0, {}, false, ""},
        {0, {eRenderTargetID_BackBufferRGBM}, true, "FX_RadialBlur FX_PostColor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRow);
        // Each case needs its own usage record and view. Targets written by an earlier case would
        // otherwise count as content and shorten the chain of a later one, and the names would
        // pile up.
        K3RenderTargetUsage usage(mHeap, 1280, 720);
        RenderView* const view = mFrame.CreateView(mFrame.CreateScene({}), {});
        for (const int32_t id : c.mFilled)
            usage.AddUse(id);
        EXPECT_EQ(RunPostEffect(*view, usage, c.mRow), c.mbRecorded);
        // Row 43 names row 42 as producer of both its inputs, yet the first horizontal blur is
        // listed once for row 47: one run fills both outputs, so the second input is no longer
        // empty.
        EXPECT_EQ(PassNames(*view), c.mPasses);
    }
}

// Needs no fixture, as the choice depends only on the three arguments and gives a row number.
TEST(PostEffectTargets, AntiAliasingRowFollowsThePreferencesAndLevel) {
    struct Case {
        bool mbOn;
        int32_t mType;
        int32_t mLevel;
        int32_t mRow;
    };
    // Switched off, the result is row 19 whatever the type and level. Switched on, row 17, the end
    // of the SMAA chain, is chosen only for type 0 at level 0; type 1, or type 0 at level 1, falls
    // to row 18.
    const Case cases[] = {
        {false, 0, 0, 19}, {false, 1, 2, 19}, {true, 0, 0, 17}, {true, 1, 0, 18}, {true, 0, 1, 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectAntiAliasingPass(c.mbOn, c.mType, c.mLevel), c.mRow);
}

} // namespace
