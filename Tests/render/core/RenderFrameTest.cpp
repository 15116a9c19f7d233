// The per-frame render records: views, passes, their viewports and camera
// records, target uses and the frame's target pool, names, and the frame's
// upload queue.

#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/CameraSetupService.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/RenderTargetPool.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The expected viewports, texel sizes and pool sizes below are worked out by hand from a 1280 x
// 720 window, such as 640 x 360 for a half-size target, so changing either constant means working
// those numbers out again.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// One linear heap backs the upload context, the frame and the target usage. A test describes views
// and passes first, which counts target uses in mUsage; Prepare then carries those counts into the
// frame's own pool, and Execute ends them there. Tests that need a second run or another heap
// build their own frame and leave these members alone.
class RenderFrameTest : public testing::Test {
protected:
    // gtest calls SetUp after the members are constructed and before the test body, so the heap,
    // context and frame already exist when the thread is initialized.
    void SetUp() override { Thread::Initialize(); }

    // Has to stay the first member: the three below take a reference to it when they are
    // constructed, and members are destroyed in reverse order, so the heap outlives them.
    LinearHeap mHeap{65536};
    // The 7 is given to the context and the frame alike, and the upload test passes the same
    // number to ProcessUploads.
    RenderFrameContext mContext{mHeap, 7};
    RenderFrame mFrame{mHeap, 7, &mContext};
    K3RenderTargetUsage mUsage{mHeap, kWidth, kHeight};
};

// Fills colour slot 0 and the depth target only; the other slots and settings keep the defaults of
// RenderPassDesc. A depth id of -1 means the pass has no depth target and counts no use for one.
RenderPassDesc TargetPass(int32_t type, int32_t colorId, int32_t depthId) {
    RenderPassDesc desc;
    desc.mPassType = type;
    desc.mTargets.mColor[0].mId = colorId;
    desc.mTargets.mDepthId = depthId;
    return desc;
}

// A viewport is the rectangle's fractions times the target size, moved in by the inset on each
// side. The rectangle is the view's unless the pass brings its own, while the inset comes from the
// view in both cases.
TEST_F(RenderFrameTest, PassViewportsFollowTheRectangleAndTheInset) {
    struct ViewportCase {
        const char* mpName;
        RenderViewRect mViewRect;
        int32_t mInset;
        bool mbOwnViewport;
        RenderViewRect mPassRect;
        RenderViewport mExpected;
    };
    const RenderViewRect full;
    // The fields run width, height, x, y, then the depth range. Half of 1280 starting at 0.5 *
    // 1280 gives a viewport 640 wide at x 640.
    const RenderViewRect rightHalf{0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f};
    // For the last case the width is 0.25 * 1280 - 2 * 1 = 318 and the height 0.5 * 720 - 2 * 1 =
    // 358, placed at x 0 + 1 = 1 and y 0.5 * 720 + 1 = 361. The depth range is passed on without
    // scaling.
    const ViewportCase cases[] = {
        {"full", full, 0, false, full, {1280, 720, 0, 0, 0.0f, 1.0f}},
        {"inset of 2", full, 2, false, full, {1276, 716, 2, 2, 0.0f, 1.0f}},
        {"the view's half", rightHalf, 0, false, full, {640, 720, 640, 0, 0.0f, 1.0f}},
        {"the pass's own rectangle", full, 1, true, RenderViewRect{0.25f, 0.5f, 0.0f, 0.5f, 0.1f, 0.9f},
         {318, 358, 1, 361, 0.1f, 0.9f}},
    };
    RenderScene* const scene = mFrame.CreateScene({});
    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderViewDesc viewDesc;
        viewDesc.mRect = c.mViewRect;
        viewDesc.mInset = c.mInset;
        RenderView* const view = mFrame.CreateView(scene, viewDesc);
        RenderPassDesc passDesc;
        // The pass names no targets, so it is this flag that gives it the window's 1280 x 720 as
        // the size the fractions are multiplied by.
        passDesc.mbBackBuffer = true;
        // The pass's rectangle counts only with this flag. In the half case mPassRect is the full
        // one, yet the expected viewport is still 640 wide.
        passDesc.mbOwnViewport = c.mbOwnViewport;
        passDesc.mRect = c.mPassRect;
        const RenderPass* const pass = view->CreateAndAddPass(passDesc, mUsage);
        EXPECT_EQ(kWidth, pass->mTargetWidth);
        EXPECT_EQ(kHeight, pass->mTargetHeight);
        EXPECT_EQ(c.mExpected.mWidth, pass->mViewport.mWidth);
        EXPECT_EQ(c.mExpected.mHeight, pass->mViewport.mHeight);
        EXPECT_EQ(c.mExpected.mX, pass->mViewport.mX);
        EXPECT_EQ(c.mExpected.mY, pass->mViewport.mY);
        EXPECT_FLOAT_EQ(c.mExpected.mMinDepth, pass->mViewport.mMinDepth);
        EXPECT_FLOAT_EQ(c.mExpected.mMaxDepth, pass->mViewport.mMaxDepth);
    }
}

// A camera record is reused when camera, target size and viewport all match, so the number of
// records in the scene tells whether two passes shared one.
TEST_F(RenderFrameTest, PassesShareACameraRecordOnlyForTheSameCameraSizeAndViewport) {
    RenderScene* const scene = mFrame.CreateScene({});
    RenderView* const view = mFrame.CreateView(scene, {});
    // These two passes differ in type and colour target but agree in everything the record depends
    // on, so the scene ends up with a single record.
    view->CreateAndAddPass(TargetPass(2, eRenderTargetID_GBuffer0, eRenderTargetID_DepthBuffer), mUsage);
    view->CreateAndAddPass(TargetPass(3, eRenderTargetID_GBuffer1, eRenderTargetID_DepthBuffer), mUsage);
    EXPECT_EQ(1u, scene->mCameraParams.GetCount());

    // Only the far end of the depth range differs from the passes before; position and size are
    // the same. That alone has to give a second record, because the depth range is part of the
    // viewport.
    RenderPassDesc depthRange = TargetPass(4, eRenderTargetID_Velocity, -1);
    depthRange.mbOwnViewport = true;
    depthRange.mRect.mMaxDepth = 0.5f;
    view->CreateAndAddPass(depthRange, mUsage);
    EXPECT_EQ(2u, scene->mCameraParams.GetCount());
    // Every pass of the scene is in its list, in creation order.
    ASSERT_EQ(3u, scene->mPasses.GetCount());
    EXPECT_EQ(4, scene->mPasses.GetTail()->mDesc.mPassType);
}

// Every object drawn into a view reads one camera setup, filled once from
// the scene camera; a view without one, or without the service, has none.
TEST_F(RenderFrameTest, AViewFillsItsCameraSetupOnce) {
    // Stands in for the camera service: it counts its calls and writes one recognisable value, so
    // the test can tell a fresh fill from a setup the view already holds.
    class Cameras final : public CameraSetupService {
    public:
        void FillCameraSetup(const Camera&, CameraParameterSetup& setup) override {
            ++mFills;
            setup.mNear = 0.5f;
        }
        int32_t mFills = 0;
    } cameras;
    // Only its address is read.
    const Camera* const camera = reinterpret_cast<const Camera*>(&cameras);
    RenderScene* const scene = mFrame.CreateScene({});
    RenderViewDesc desc;
    desc.mpCamera = camera;
    RenderView* const view = mFrame.CreateView(scene, desc);
    RenderView* const cameraless = mFrame.CreateView(scene, {});
    // A request that fails for want of a service must not be remembered as the answer, since the
    // same view is expected to get a setup a few lines further down.
    EXPECT_EQ(nullptr, view->GetCameraSetup()) << "no service";
    {
        // Installed for this block only. The service object is declared outside the block, so it
        // outlives the installation.
        ScopedService<CameraSetupService> installed(cameras);
        const CameraParameterSetup* const setup = view->GetCameraSetup();
        ASSERT_NE(nullptr, setup);
        EXPECT_EQ(0.5f, setup->mNear);
        // The second request returns the same pointer without calling the service again, which the
        // fill count of 1 confirms. Callers may therefore compare setups by address within a view.
        EXPECT_EQ(setup, view->GetCameraSetup());
        EXPECT_EQ(1, cameras.mFills);
        // With the service installed, the missing camera is the only reason left for a null
        // result.
        EXPECT_EQ(nullptr, cameraless->GetCameraSetup());
    }
}

// A view without a camera sees through the orthographic unit square; its
// passes' draws start with the scene's camera group, which Prepare fills.
// Worked out by hand for left 0, right 1, bottom 0, top 1, near 0, far 1:
// x' = 2x - 1, y' = 2y - 1, z' = z, so the rows (row vectors) are (2 0 0 0),
// (0 2 0 0), (0 0 1 0) and the translation (-1 -1 0 1). Overlay groups draw
// with blocks of their own and get no camera group.
TEST_F(RenderFrameTest, PreparedCameraGroupsHoldTheDefaultCameraForThePassesDraws) {
    // Effects are switched on so that the scene's group also carries blocks 11 and 12, which the
    // end of the test compares with their defaults.
    RenderSceneDesc withEffects;
    withEffects.mbEffects = true;
    RenderView* const view = mFrame.CreateView(mFrame.CreateScene(withEffects), {});
    RenderPassDesc backBuffer;
    backBuffer.mbBackBuffer = true;
    // Draws are added before Prepare, as in a real frame. Their parameter groups are looked at
    // only afterwards, once the camera block has been filled.
    RenderInst* const draw = view->CreateAndAddPass(backBuffer, mUsage)->AddRenderInst();
    // The overlay goes through the same frame and the same Prepare call, so the missing group
    // below comes from the kind of scene and not from a skipped step.
    RenderView* const overlay = mFrame.CreateView(mFrame.CreateOverlayScene(), {});
    const RenderInst* const overlayDraw = overlay->CreateAndAddPass(backBuffer, mUsage)->AddRenderInst();
    mFrame.Prepare(mUsage);

    EXPECT_EQ(nullptr, overlayDraw->mParameterGroups.GetFirst());
    const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
    ASSERT_NE(nullptr, group);
    // Block 0 is the camera block, read here as plain floats: 0 to 15 hold the view projection, 23
    // the far distance, 28 to 31 the viewport and 32 to 35 the back-buffer values. Moving a field
    // in the block means changing these offsets too.
    const float* const camera = group->GetPointer(0);
    ASSERT_NE(nullptr, camera);
    // As a check with row vectors, the corner (0, 0, 0, 1) goes to (-1, -1, 0, 1) and (1, 1, 1, 1)
    // stays (1, 1, 1, 1), so the unit square covers the whole of clip space.
    const float viewProjection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(viewProjection[i], camera[i]) << "float " << i;
    EXPECT_FLOAT_EQ(1.0f, camera[23]);   // far
    const float viewport[4] = {0, 0, 1, 1};   // the whole 1280 x 720 target
    // One texel's size in x and y, then the same pair again with y negated.
    const float backbuffer[4] = {1.0f / 1280, 1.0f / 720, 1.0f / 1280, -1.0f / 720};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(viewport[i], camera[28 + i]) << "viewport " << i;
        EXPECT_FLOAT_EQ(backbuffer[i], camera[32 + i]) << "back buffer " << i;
    }
    // A scene with effects has the post and brush blocks too, at their defaults.
    for (const int32_t id : {11, 12}) {
        // The parameter's own record supplies the length and the default values, so the loop
        // compares the whole block without repeating its layout here.
        const K3EffectParameterInfo& info = GetEffectParameterInfo(id);
        const float* const block = group->GetPointer(id);
        ASSERT_NE(nullptr, block) << id;
        EXPECT_TRUE(std::equal(block, block + info.mSizeInFloats, info.mpDefault)) << id;
    }
}

// Adding a pass updates three things at once: the table that finds a pass by type, the mask of
// types present, and the use counts of the targets it names. The four passes here each bend one of
// those rules.
TEST_F(RenderFrameTest, AddedPassesFillTheTypeTableTheMaskAndTheTargetUses) {
    RenderView* const view = mFrame.CreateView(mFrame.CreateScene({}), {});
    RenderPass* const first = view->CreateAndAddPass(TargetPass(5, eRenderTargetID_GBuffer0, eRenderTargetID_DepthBuffer), mUsage);
    // Has the same type as the first pass. The table keeps one pass per type and the later one
    // replaces the earlier, but both stay in the view's pass list.
    RenderPass* const second = view->CreateAndAddPass(TargetPass(5, eRenderTargetID_GBuffer0, -1), mUsage);
    // A pass without a type can't be looked up, so GetPass gives null for it, but it still sets
    // its bit in the mask and counts its target.
    view->CreateAndAddPass(TargetPass(kRenderPassTypeNone, eRenderTargetID_Occlusion, -1), mUsage);
    // It names a target as well as the back buffer, so that a wrongly counted use would show up in
    // the count for eRenderTargetID_LinearDepth.
    RenderPassDesc backBuffer = TargetPass(12, eRenderTargetID_LinearDepth, -1);
    backBuffer.mbBackBuffer = true;
    view->CreateAndAddPass(backBuffer, mUsage);

    EXPECT_NE(first, view->GetPass(5));
    EXPECT_EQ(second, view->GetPass(5));
    EXPECT_EQ(nullptr, view->GetPass(kRenderPassTypeNone));
    // Types are bit numbers here: 5 gives 32 and 12 gives 4096. The two passes of type 5 share one
    // bit.
    EXPECT_EQ((1u << 5) | (1u << 12) | (1u << kRenderPassTypeNone), view->mPassTypeMask);
    // Two passes write this target and each counts once, including the pass that was replaced in
    // the type table.
    EXPECT_EQ(2, mUsage.GetUseCount(eRenderTargetID_GBuffer0));
    EXPECT_EQ(1, mUsage.GetUseCount(eRenderTargetID_DepthBuffer));
    EXPECT_EQ(1, mUsage.GetUseCount(eRenderTargetID_Occlusion));
    // A back-buffer pass counts no use of its targets.
    EXPECT_EQ(0, mUsage.GetUseCount(eRenderTargetID_LinearDepth));
    // The replaced pass and the one without a type are still in the list.
    EXPECT_EQ(4u, view->mPasses.GetCount());
}

// Running a view or skipping it ends the same target uses, so later passes
// see the same counts either way.
TEST_F(RenderFrameTest, ADisabledViewReleasesTheTargetUsesItsPassesHeld) {
    // Each run builds its own heap, frame and usage, so counts left by the enabled run can't hide
    // a missing release in the disabled one.
    for (const bool bEnabled : {true, false}) {
        SCOPED_TRACE(bEnabled);
        LinearHeap heap(65536);
        RenderFrame frame(heap, 3, nullptr);
        K3RenderTargetUsage usage(heap, kWidth, kHeight);
        RenderViewDesc viewDesc;
        viewDesc.mbEnabled = bEnabled;
        RenderView* const view = frame.CreateView(frame.CreateScene({}), viewDesc);
        // This and the next calls take uses in each way a view can hold them: a pass's colour and
        // depth targets, a pass's release list, a pass inside a sub-view, and the view's own
        // release list.
        RenderPass* const pass = view->CreateAndAddPass(TargetPass(0, eRenderTargetID_GBuffer0, eRenderTargetID_DepthBuffer), usage);
        pass->mDesc.mbClearColor = true;
        pass->ReleaseAfter(usage, eRenderTargetID_Velocity);
        // The sub-view's pass uses eRenderTargetID_GBuffer0 a second time. Skipping the outer view
        // has to reach into the sub-view too, or that count would stay at 1.
        RenderView* const inner = view->CreateSubView(false);
        inner->CreateAndAddPass(TargetPass(1, eRenderTargetID_GBuffer0, -1), usage);
        view->ReleaseAfter(usage, eRenderTargetID_Occlusion);
        // From here on the counts that matter are those in the frame's pool. Execute lowers them
        // there, so the checks read mTargetPool and not usage.
        frame.Prepare(usage);
        EXPECT_EQ(2, frame.mTargetPool.GetUseCount(eRenderTargetID_GBuffer0));

        // False in both runs, because no pass here goes to the back buffer.
        EXPECT_FALSE(frame.Execute(nullptr));
        for (const int32_t id : {eRenderTargetID_GBuffer0, eRenderTargetID_DepthBuffer, eRenderTargetID_Velocity,
                                 eRenderTargetID_Occlusion})
            EXPECT_EQ(0, frame.mTargetPool.GetUseCount(id)) << id;
    }
}

// A present is asked for only when an enabled back-buffer pass has something to do, either a clear
// or a draw. An empty pass or one that writes to other targets must not cause one.
TEST_F(RenderFrameTest, OnlyAFrameThatReachesTheBackBufferAsksForAPresent) {
    struct PresentCase {
        const char* mpName;
        bool mbBackBuffer;
        bool mbClear;
        bool mbDraw;
        bool mbPassEnabled;
        bool mbExpected;
    };
    // Each refused case lacks one condition: the third has neither clear nor draw, the fourth has
    // both but its pass is disabled, and the fifth has both but never touches the back buffer.
    const PresentCase cases[] = {
        {"back buffer cleared", true, true, false, true, true},
        {"back buffer drawn", true, false, true, true, true},
        {"back buffer with nothing to do", true, false, false, true, false},
        {"back buffer pass disabled", true, true, true, false, false},
        {"targets only", false, true, true, true, false},
    };
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        LinearHeap heap(65536);
        RenderFrame frame(heap, 3, nullptr);
        K3RenderTargetUsage usage(heap, kWidth, kHeight);
        RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), {});
        RenderPassDesc desc = TargetPass(0, eRenderTargetID_GBuffer0, -1);
        desc.mbBackBuffer = c.mbBackBuffer;
        desc.mbClearColor = c.mbClear;
        desc.mbEnabled = c.mbPassEnabled;
        RenderPass* const pass = view->CreateAndAddPass(desc, usage);
        // The draw is given nothing but a primitive type, and that is enough for it to count as
        // reaching the back buffer.
        if (c.mbDraw)
            pass->AddRenderInst()->mPrimitiveType = 4;
        frame.Prepare(usage);
        // As the overlay frame of an empty frame, and on its own.
        LinearHeap emptyHeap(4096);
        RenderFrame empty(emptyHeap, 3, nullptr);
        // The outer frame has no views of its own, so the answer can only come from the frame
        // handed in as its overlay.
        EXPECT_EQ(c.mbExpected, empty.Execute(&frame));
    }
}

// Views run in list order, so creating one first means putting it at the head. A sub-view is not
// in the frame's list at all: it runs when its parent reaches it among its passes.
TEST_F(RenderFrameTest, ViewsCreatedFirstRunFirstAndSubViewsShareTheScene) {
    RenderScene* const scene = mFrame.CreateScene({});
    RenderView* const later = mFrame.CreateView(scene, {});
    // Created second but placed at the head, in front of the view that already existed.
    RenderView* const first = mFrame.CreateViewFirst(scene, {});
    EXPECT_EQ(first, mFrame.mViews.GetHead());
    EXPECT_EQ(later, mFrame.mViews.GetTail());
    RenderView* const sub = later->CreateSubView(true);
    EXPECT_EQ(scene, sub->mpScene);
    EXPECT_EQ(2u, mFrame.mViews.GetCount());   // referenced from the pass list only
    ASSERT_EQ(1u, later->mPasses.GetCount());
    // A view's pass list holds both passes and sub-views, and code walking it has to look at mKind
    // before treating a node as either.
    EXPECT_EQ(RenderPassNode::kKindSubView, later->mPasses.GetHead()->mKind);

    // Gives the sub-view and the scene one entry each, so that the three empty lists after Reset
    // are a real change.
    sub->CreateAndAddPass({}, mUsage);
    // Reset has to empty the lists of the frame's views, of their sub-views and of the scene. The
    // records are still read afterwards, so it must not take their memory away.
    mFrame.Reset();
    EXPECT_EQ(0u, later->mPasses.GetCount());
    EXPECT_EQ(0u, sub->mPasses.GetCount());
    EXPECT_EQ(0u, scene->mPasses.GetCount());
}

// The three scene colours are filled from the description: the tint goes to the second, the shadow
// colour to the third, and the first keeps its default when nothing sets it.
TEST_F(RenderFrameTest, SceneRecordsTakeTheirColoursAndFlagsFromTheDescription) {
    RenderSceneDesc desc;
    desc.mbTint = true;
    desc.mTint = Color(0.5f, 0.25f, 1.0f, 0.75f);
    desc.mShadowColor = Color(0.2f, 0.2f, 0.2f, 1.0f);
    desc.mbBrush = true;
    const RenderScene* const tinted = mFrame.CreateScene(desc);
    EXPECT_EQ(RenderScene::kFlagTint | RenderScene::kFlagBrush, tinted->mFlags);
    EXPECT_EQ(desc.mTint, tinted->mSecondColor);
    EXPECT_EQ(desc.mShadowColor, tinted->mThirdColor);
    EXPECT_EQ(Color(), tinted->mFirstColor);

    // mTint keeps its value in the description. With the switch off the scene must ignore it, so
    // its second colour is the default again.
    desc.mbTint = false;
    desc.mbBrush = false;
    // Gamma correction raises red, green and blue to the power 2.2 and leaves alpha as it was. It
    // changes the colours only and sets no scene flag.
    desc.mbGammaCorrect = true;
    const RenderScene* const linear = mFrame.CreateScene(desc);
    EXPECT_EQ(0u, linear->mFlags);
    EXPECT_EQ(Color(), linear->mSecondColor);
    // 0.2 ^ 2.2, worked out by hand; alpha stays.
    EXPECT_NEAR(0.02899f, linear->mThirdColor.r, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, linear->mThirdColor.a);

    // A scene whose texts are drawn: its views take the flag texts look for.
    desc.mbDrawsText = true;
    RenderScene* const withTexts = mFrame.CreateScene(desc);
    EXPECT_EQ(RenderScene::kFlagDrawsText, withTexts->mFlags);
    // The view copies the flag from its scene when it is created, so the scene's description has
    // to be complete by then.
    EXPECT_EQ(RenderScene::kFlagDrawsText, mFrame.CreateView(withTexts, {})->mFlags);

    LinearHeap heap(4096);
    // The last argument turns linear depth off for the whole frame, and scenes created in it
    // inherit that as a flag. The other scenes of this test come from mFrame, which leaves that
    // argument out, and their flags show no such bit.
    RenderFrame noLinearDepth(heap, 9, nullptr, false);
    EXPECT_EQ(RenderFrame::kFlagNoLinearDepth, noLinearDepth.CreateScene({})->mFlags & RenderFrame::kFlagNoLinearDepth);
}

// Names come from content: a long one is cut, never written past the buffer.
TEST_F(RenderFrameTest, NamesAreFormattedIntoTheHeapAndCut) {
    RenderScene* const scene = mFrame.CreateScene({});
    RenderView* const view = mFrame.CreateView(scene, {});
    RenderPass* const pass = view->CreateAndAddPass({}, mUsage);
    // A record has a usable name from the moment it is created, so code that prints names need not
    // check for a missing one.
    EXPECT_STREQ("Scene", scene->mpName);
    EXPECT_STREQ("View", view->mpName);
    EXPECT_STREQ("Pass", pass->mpName);

    // Longer than the name buffer, so each case that uses it has to be cut.
    const std::string longName(3000, 'n');
    struct NameCase {
        const char* mpName;
        // The naming call runs inside the loop below, under that case's trace, and hands back the
        // pointer that was stored.
        std::function<const char*()> mSet;
        std::string mExpected;
    };
    // A cut name keeps kRenderNameBufferSize - 1 characters, the last byte being the terminator.
    // The fixed part of the format counts too: "view " takes 5 of them and "Shadow " takes 7, so
    // that much less of the long name survives.
    const std::vector<NameCase> cases = {
        {"scene", [&] { scene->SetName("%s %d", "harbour", 2); return scene->mpName; }, "harbour 2"},
        {"view", [&] { view->SetName("view %s", longName.c_str()); return view->mpName; },
         "view " + longName.substr(0, kRenderNameBufferSize - 1 - 5)},
        {"pass", [&] { pass->SetName("%s", longName.c_str()); return pass->mpName; },
         longName.substr(0, kRenderNameBufferSize - 1)},
        {"frame heap", [&] { return FormatInFrameHeap(mFrame, "draw %03d", 7); }, "draw 007"},
        {"temporary target",
         [&] {
             // Temporary targets are named through the usage by id, so the target is added first
             // and the name read back from its record.
             const int32_t id = mUsage.AddTemporary(14, 1024, 1024, RenderClearValues());
             mUsage.SetTemporaryName(id, "Shadow %s", longName.c_str());
             return mUsage.FindTemporary(id)->mpName;
         },
         "Shadow " + longName.substr(0, kRenderNameBufferSize - 1 - 7)},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        const char* const name = c.mSet();
        // Compares the text, since one side is a std::string.
        EXPECT_EQ(c.mExpected, name);
        // An index of -1 means the address is in no page of the heap. The name must live there to
        // last as long as the frame, and not in a formatting buffer that the next name would
        // overwrite.
        EXPECT_NE(-1, mHeap.FindPageIndex(name));
    }
}

// Temporary targets take the ids after the built-in ones, in order, and count
// their uses like the built-in ones; -1 and ids nobody added are never used.
TEST_F(RenderFrameTest, TemporaryTargetsFollowTheBuiltInIdsAndCountTheirUses) {
    // The clear values differ from those given to the second target, so the checks below show that
    // each temporary keeps its own.
    RenderClearValues clear;
    clear.mColor[0] = 1.0f;
    clear.mDepth = 0.0f;
    // The built-in targets take ids 0 to 39, so the first temporary is 40 and the next 41. An id
    // stays valid for the frame because temporaries are only added at the end.
    EXPECT_EQ(40, mUsage.AddTemporary(14, 1024, 1024, clear));
    EXPECT_EQ(41, mUsage.AddTemporary(2, 256, 128, RenderClearValues()));
    // Ids 39 and 42 lie just outside the temporaries on either side. Naming them must do nothing,
    // and both are still not found at the end of the test.
    mUsage.SetTemporaryName(39, "built in");
    mUsage.SetTemporaryName(42, "nobody");
    mUsage.SetTemporaryName(41, "Texture %d", 5);

    const K3TemporaryRenderTarget* const shadow = mUsage.FindTemporary(40);
    ASSERT_NE(nullptr, shadow);
    EXPECT_EQ(14, shadow->mUsage);
    EXPECT_EQ(1024, shadow->mWidth);
    EXPECT_EQ(1.0f, shadow->mClear.mColor[0]);
    EXPECT_EQ(0.0f, shadow->mClear.mDepth);
    // Unlike scenes, views and passes, a temporary has no name in its record until one is set; the
    // pool supplies a general one later.
    EXPECT_EQ(nullptr, shadow->mpName);
    EXPECT_STREQ("Texture 5", mUsage.FindTemporary(41)->mpName);

    struct UseCase {
        int32_t mId;
        int32_t mUses;   // AddUse calls
        int32_t mCount;
        bool mbUsed;
    };
    // Uses are counted only for ids that exist: three AddUse calls on 42 still leave 0, and so
    // does one on eRenderTargetID_None. Callers can therefore pass an empty target slot without
    // checking it.
    const UseCase cases[] = {
        {eRenderTargetID_None, 1, 0, false},
        {eRenderTargetID_GBuffer0, 0, 0, false},
        {eRenderTargetID_SMAA_Blend, 2, 2, true},
        {40, 1, 1, true},
        {41, 0, 0, false},
        {42, 3, 0, false},
    };
    for (const UseCase& c : cases) {
        SCOPED_TRACE(c.mId);
        for (int32_t i = 0; i < c.mUses; ++i)
            mUsage.AddUse(c.mId);
        EXPECT_EQ(c.mCount, mUsage.GetUseCount(c.mId));
        EXPECT_EQ(c.mbUsed, mUsage.IsUsed(c.mId));
    }
    EXPECT_EQ(nullptr, mUsage.FindTemporary(39));
    EXPECT_EQ(nullptr, mUsage.FindTemporary(42));
}

// A failing record stays queued with the bytes it lacked; the next pass
// continues with it and clears the shortfall once everything is done.
TEST_F(RenderFrameTest, UploadProcessingStopsAtAShortfallAndContinuesThere) {
    // mRuns counts the calls, and mFailuresLeft says how many of the next calls will report a
    // failure.
    struct Counter {
        int mRuns = 0;
        int mFailuresLeft = 0;
    };
    Counter first;
    // No runs yet and two failures to come, so this record succeeds on its third run.
    Counter failing{0, 2};
    Counter last;
    // Captures nothing; each record's counter arrives through the untyped argument given along
    // with the callback.
    auto run = [](void* argument) {
        Counter& counter = *static_cast<Counter*>(argument);
        ++counter.mRuns;
        if (counter.mFailuresLeft > 0) {
            --counter.mFailuresLeft;
            // A callback reports what it lacked through the thread's counters and then returns
            // false. ProcessUploads turns those two numbers into the shortfall the caller sees.
            ThreadTempHeap::AddFailedGraphicsBytes(1000);
            ThreadTempHeap::AddFailedHeapBytes(24);
            return false;
        }
        return true;
    };
    mContext.AddFrameCallback(run, &first);
    // Queued between the other two, so the run counts show both that the record before it isn't
    // repeated and that the one after it has to wait.
    mContext.AddFrameCallback(run, &failing);
    mContext.AddFrameCallback(run, &last);

    RenderMemoryShortfall shortfall;
    // The first pass runs the first record, stops at the failing one and never gets to the last.
    EXPECT_EQ(RenderFrameContext::eProcess_Failed, mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 7));
    EXPECT_EQ(24u, shortfall.mSystemBytes);
    EXPECT_EQ(1000u, shortfall.mGraphicsBytes);
    // The second pass starts at the failing record and uses up its last failure. The third gets
    // past it and runs the last one, which leaves run counts of 1, 3 and 1.
    EXPECT_EQ(RenderFrameContext::eProcess_Failed, mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 7));
    EXPECT_EQ(RenderFrameContext::eProcess_Done, mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 7));
    // A finished pass has to overwrite the old numbers, or the caller would go on freeing memory
    // for a shortage that is over.
    EXPECT_EQ(0u, shortfall.mSystemBytes);
    EXPECT_EQ(0u, shortfall.mGraphicsBytes);
    EXPECT_EQ(1, first.mRuns);
    EXPECT_EQ(3, failing.mRuns);
    EXPECT_EQ(1, last.mRuns);
    // Everything ran: another pass runs nothing.
    EXPECT_EQ(RenderFrameContext::eProcess_Done, mContext.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 7));
    EXPECT_EQ(1, last.mRuns);
}

} // namespace

namespace {

// The frame's pool takes one entry per id: the built-in ones from their
// descriptors over the window (the back buffers clearing to the background),
// the temporaries as they were added.
TEST_F(RenderFrameTest, ThePoolHasAnEntryPerIdFromTheDescriptorsAndTemporaries) {
    RenderClearValues clear;
    // One colour channel, the depth and the stencil are set away from their defaults, so the
    // handed-out entry can be told from one cleared from a descriptor.
    clear.mColor[1] = 0.5f;
    clear.mDepth = 0.25f;
    clear.mStencil = 3;
    const int32_t unused = mUsage.AddTemporary(eRenderTargetUsage_RG16F, 100, 50, RenderClearValues());
    // The pool's entry keeps a pointer to this holder and EndFrame writes to it, so it is declared
    // before the pool and outlives it.
    RenderTargetHandOut holder;
    // A handed-out temporary starts with one use, which stands for the holder waiting for it. The
    // plain temporary above starts with none.
    const int32_t handed = mUsage.AddHandedOutTemporary(holder, eRenderTargetUsage_RGBA8, 256, 128, clear);
    mUsage.SetTemporaryName(handed, "Render Texture %s", "Mirror");
    // Uses have to be counted before Initialize, which copies them into the entries.
    mUsage.AddUse(eRenderTargetID_GBuffer0);
    mUsage.AddUse(eRenderTargetID_GBuffer0);
    // Three channels only: the alpha of the back buffers still comes from their descriptors.
    const float background[3] = {0.1f, 0.2f, 0.3f};
    K3RenderTargetPool pool;
    ASSERT_TRUE(pool.Initialize(mHeap, mUsage, background));
    ASSERT_EQ(eRenderTargetID_BuiltInCount + 2, pool.GetSize());

    struct EntryCase {
        int32_t mId;
        const char* mpName;
        int32_t mKind;
        float mClearColor[4];
        float mClearDepth;
        int32_t mUses;
        int32_t mWidth, mHeight;
        RenderTargetHandOut* mpHolder;
    };
    // Sizes follow from the window: eRenderTargetID_BackBufferQuarter halves each side to 640 x
    // 360, and eRenderTargetID_GlowBlur4x divides each by 16, giving 80 x 45. A temporary keeps
    // the size it was added with and, if nobody named it, gets the name "Temporary Target".
    const EntryCase cases[] = {
        {0, "eRenderTargetID_BackBuffer", 1, {0.1f, 0.2f, 0.3f, 0.0f}, 1.0f, 0, 1280, 720, nullptr},
        {1, "eRenderTargetID_BackBufferHDR", 4, {0.1f, 0.2f, 0.3f, 0.0f}, 1.0f, 0, 1280, 720, nullptr},
        {4, "eRenderTargetID_GBuffer0", 1, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 2, 1280, 720, nullptr},
        {11, "eRenderTargetID_BackBufferQuarter", 1, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0, 640, 360, nullptr},
        {24, "eRenderTargetID_GlowBlur4x", 4, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0, 80, 45, nullptr},
        {unused, "Temporary Target", eRenderTargetUsage_RG16F, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0, 100, 50, nullptr},
        {handed, "Render Texture Mirror", 1, {0.0f, 0.5f, 0.0f, 0.0f}, 0.25f, 1, 256, 128, &holder},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.mId);
        const K3RenderTargetPoolEntry* const entry = pool.GetEntry(c.mId);
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ(c.mpName, entry->mpName);
        EXPECT_EQ(c.mKind, entry->mFormatKind);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(c.mClearColor[i], entry->mClear.mColor[i]) << i;
        EXPECT_EQ(c.mClearDepth, entry->mClear.mDepth);
        // The first count is what a reset goes back to and the second is the one that releases
        // lower; they are equal until something is released.
        EXPECT_EQ(c.mUses, entry->mInitialUseCount);
        EXPECT_EQ(c.mUses, entry->mUseCount);
        EXPECT_EQ(c.mWidth, entry->mWidth);
        EXPECT_EQ(c.mHeight, entry->mHeight);
        EXPECT_EQ(c.mpHolder, entry->mpHolder);
        // Initialize only describes the targets. No entry holds a texture yet.
        EXPECT_EQ(nullptr, entry->mpTexture);
        EXPECT_EQ(nullptr, entry->mpPromoted);
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(pool.GetSize(c.mId, 1, width, height));
        // Level 1 halves each side, rounding down and never going below 1, so 80 x 45 becomes 40 x
        // 22.
        EXPECT_EQ(std::max(c.mWidth / 2, 1), width);
        EXPECT_EQ(std::max(c.mHeight / 2, 1), height);
    }
    int32_t width = 0;
    int32_t height = 0;
    // Looks one id before the first and one past the last, handed being the last one added. Each
    // call has to answer with null or false, and Release has to do nothing.
    for (const int32_t outside : {-1, handed + 1}) {
        EXPECT_EQ(nullptr, pool.GetEntry(outside));
        EXPECT_EQ(nullptr, pool.Acquire(outside, 0));
        EXPECT_EQ(nullptr, pool.GetTexture(outside));
        EXPECT_FALSE(pool.GetSize(outside, 0, width, height));
        pool.Release(outside);
    }

    // Releases count down to 0 and no further; a reset puts the counts back.
    RenderTargetSet set;
    // The set holds one target with two uses and one with a single use. Over three releases the
    // first goes 2, 1, 0, 0 and the second 1, 0, 0, 0.
    set.mColor[0].mId = eRenderTargetID_GBuffer0;
    set.mDepthId = handed;
    pool.ReleaseSet(set);
    pool.ReleaseSet(set);
    pool.ReleaseSet(set);
    EXPECT_EQ(0, pool.GetUseCount(eRenderTargetID_GBuffer0));
    EXPECT_EQ(0, pool.GetUseCount(handed));
    pool.ResetUseCounts();
    EXPECT_EQ(2, pool.GetUseCount(eRenderTargetID_GBuffer0));
    EXPECT_EQ(1, pool.GetUseCount(handed));
    pool.EndFrame();
}

// The built-in entries are kept from the last frame of the same size,
// render scale and descriptor table: across random sizes, scales, table
// builds and float-target changes each pool equals one made afresh from the
// descriptors.
TEST_F(RenderFrameTest, BuiltInEntriesKeptAcrossFramesEqualOnesMadeAfresh) {
    // Compares bit patterns, because == takes -0.0 and 0.0 for equal and would miss an entry that
    // kept the wrong one.
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // A fixed seed gives the same sequence on each run, so a failing frame number in the trace can
    // be reproduced.
    std::mt19937 random(124);
    const int32_t sizes[][2] = {{1280, 720}, {1920, 1080}, {640, 480}, {1, 1}};
    const float scales[] = {1.0f, 0.5f, 0.75f, 2.0f};
    for (int32_t frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        // The table changes in about one frame in eight. Size and scale repeat together about once
        // in sixteen frames, so over 200 frames the pool meets both entries it can keep and
        // entries it has to make again.
        if (random() % 8 == 0) {
            SetFloatingPointRenderTargets(random() % 2 == 0);
            BuildRenderTargetTable(int32_t(random() % 4));
        }
        // The heap dies with the iteration, so entries kept for the next frame can't be left in
        // it.
        LinearHeap heap(1 << 16);
        const int32_t* const size = sizes[random() % 4];
        K3RenderTargetUsage usage(heap, size[0], size[1], scales[random() % 4]);
        // Use counts are drawn anew for each frame, so a kept entry must take this frame's counts
        // and not bring along the old ones.
        for (int32_t i = 0; i < 4; ++i)
            usage.AddUse(int32_t(random() % eRenderTargetID_BuiltInCount));
        // The background also changes while size, scale and table may stay the same, so the back
        // buffers' clear colour has to be set again on kept entries. The negative zero is there
        // for the bitwise comparison.
        const float background[3] = {float(random() % 5) / 4.0f, 0.5f, -0.0f};
        K3RenderTargetPool pool;
        ASSERT_TRUE(pool.Initialize(heap, usage, background));
        for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id) {
            SCOPED_TRACE(id);
            const RenderTargetDescriptor& descriptor = *GetRenderTargetDescriptor(id);
            // Only these two take their red, green and blue from the background; the other
            // built-in targets clear to their descriptor's colour.
            const bool bBack = id == eRenderTargetID_BackBuffer || id == eRenderTargetID_BackBufferHDR;
            int32_t width = 0;
            int32_t height = 0;
            usage.GetSize(id, 0, width, height);
            const K3RenderTargetPoolEntry& entry = *pool.GetEntry(id);
            EXPECT_EQ(descriptor.mpName, entry.mpName);
            EXPECT_EQ(descriptor.mFormatKind, entry.mFormatKind);
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(bits(bBack && i < 3 ? background[i] : descriptor.mClearColor[i]), bits(entry.mClear.mColor[i]));
            EXPECT_EQ(bits(descriptor.mClearDepth), bits(entry.mClear.mDepth));
            EXPECT_EQ(uint32_t(descriptor.mClearStencil), entry.mClear.mStencil);
            EXPECT_EQ(usage.GetUseCount(id), entry.mInitialUseCount);
            EXPECT_EQ(usage.GetUseCount(id), entry.mUseCount);
            EXPECT_EQ(width, entry.mWidth);
            EXPECT_EQ(height, entry.mHeight);
            EXPECT_EQ(nullptr, entry.mpTexture);
            EXPECT_EQ(nullptr, entry.mpPromoted);
            EXPECT_EQ(nullptr, entry.mpHolder);
        }
        pool.EndFrame();
    }
    // The float setting and the table outlive this test. Leaving a random build behind could
    // change the format kinds that other tests expect.
    SetFloatingPointRenderTargets(true);
    BuildRenderTargetTable(0);
}

// A holder counts the targets still to come; the end of the frame hands
// each over and counts it off.
// A release list takes its nodes newest first, linked both ways and
// counted; each counts a use of its target (none for -1), which the pool's
// ReleaseList ends again.
TEST_F(RenderFrameTest, ReleaseListsAreCountedNewestFirstAndLinkedBothWays) {
    RenderTargetReleaseList list;
    // The list includes a repeated target and an empty one. Only the two in the middle tell the
    // directions apart, since the list begins and ends with the same id.
    const int32_t added[] = {eRenderTargetID_Velocity, eRenderTargetID_Occlusion, eRenderTargetID_None,
                             eRenderTargetID_Velocity};
    for (const int32_t id : added)
        mUsage.AddUseToReleaseList(mHeap, list, id);
    // The empty target takes a node as well, although it counts no use.
    ASSERT_EQ(4u, list.GetCount());
    std::vector<int32_t> forward;
    for (const RenderTargetRelease* release : list)
        forward.push_back(release->mId);
    EXPECT_EQ((std::vector<int32_t>{eRenderTargetID_Velocity, eRenderTargetID_None, eRenderTargetID_Occlusion,
                                    eRenderTargetID_Velocity}),
              forward);
    // Walking from the tail gives the order in which the nodes were added, which holds only if
    // each insertion at the head also set the link back from the old head.
    std::vector<int32_t> backward;
    for (RenderTargetRelease* release = list.GetTail(); release; release = RenderTargetReleaseList::Prev(release))
        backward.push_back(release->mId);
    EXPECT_EQ(std::vector<int32_t>(std::begin(added), std::end(added)), backward);
    EXPECT_EQ(2, mUsage.GetUseCount(eRenderTargetID_Velocity));
    EXPECT_EQ(1, mUsage.GetUseCount(eRenderTargetID_Occlusion));

    // Moves the counts taken above into the frame's pool; without this step ReleaseList would have
    // no uses to end.
    mFrame.Prepare(mUsage);
    mFrame.mTargetPool.ReleaseList(list);
    EXPECT_EQ(0, mFrame.mTargetPool.GetUseCount(eRenderTargetID_Velocity));
    EXPECT_EQ(0, mFrame.mTargetPool.GetUseCount(eRenderTargetID_Occlusion));
}

// The holder's count goes up when a target is added for it and down when the frame ends, whether
// or not anything was drawn, so whoever waits on it is not left waiting.
TEST_F(RenderFrameTest, HandedOutTargetsAreCountedUntilTheFrameEnds) {
    RenderTargetHandOut holder;
    const int32_t first = mUsage.AddHandedOutTemporary(holder, eRenderTargetUsage_RGBA8, 64, 64, RenderClearValues());
    // One holder can wait for several targets at once; mPending adds them up.
    const int32_t second = mUsage.AddHandedOutTemporary(holder, eRenderTargetUsage_RGBA8, 32, 32, RenderClearValues());
    EXPECT_EQ(2, holder.mPending.load());
    EXPECT_EQ(1, mUsage.GetUseCount(first));
    EXPECT_EQ(1, mUsage.GetUseCount(second));
    const float background[3] = {};
    K3RenderTargetPool pool;
    ASSERT_TRUE(pool.Initialize(mHeap, mUsage, background));
    pool.EndFrame();
    EXPECT_EQ(0, holder.mPending.load());
    EXPECT_EQ(nullptr, holder.mpNode) << "nothing was drawn into them";
    EXPECT_EQ(0, pool.GetUseCount(first));
    // The entry lets go of the holder once it has been served, so the pool can't write to it a
    // second time.
    EXPECT_EQ(nullptr, pool.GetEntry(first)->mpHolder);
}

// Uses, temporaries, their names, release lists and the pool's entries all
// come from the frame's heap: a frame like the last one asks nothing of the
// engine heap.
TEST_F(RenderFrameTest, AFrameOfTargetsTakesNothingFromTheEngineHeap) {
    LinearHeap heap(1 << 16);
    const auto frame = [&heap] {
        // Starts each frame over on the pages the heap already has. The frame and usage of the
        // call before were locals of this lambda and are gone by now, so nothing still points into
        // them.
        heap.Reset();
        RenderFrame built(heap, 4, nullptr);
        K3RenderTargetUsage usage(heap, kWidth, kHeight);
        RenderView* const view = built.CreateView(built.CreateScene({}), {});
        // Each round takes memory in several ways: a temporary target, a formatted name, a pass
        // and a release node.
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t temporary = usage.AddTemporary(eRenderTargetUsage_ShadowMap24, 512, 512, RenderClearValues());
            usage.SetTemporaryName(temporary, "ShadowMap %s %d", "Lamp", i);
            RenderPass* const pass = view->CreateAndAddPass(TargetPass(0, eRenderTargetID_GBuffer0, temporary), usage);
            pass->ReleaseAfter(usage, eRenderTargetID_Velocity);
        }
        built.Prepare(usage);
        built.Execute(nullptr);
        return built.mTargetPool.GetSize();
    };
    // The first frame may still ask the engine heap for pages, so it runs before the measurement.
    // Only a second frame of the same shape has to manage without.
    const int32_t entries = frame();
    const uint64_t before = EngineHeap::GetBytesInUse();
    // Equal entry counts show that the second frame did the same work, so the unchanged byte count
    // after it means something.
    EXPECT_EQ(entries, frame());
    EXPECT_EQ(before, EngineHeap::GetBytesInUse());
}

} // namespace
