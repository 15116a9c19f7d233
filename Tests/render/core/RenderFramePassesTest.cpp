// The scene passes as requested: each kind's type, targets and clears under
// the settings that change them; the passes built from a request for one and
// several views (the clears of later views in passes of their own); the
// pass class of each type; and the five plain main passes.

#include "GameEngine/render/core/RenderFramePasses.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/Viewport.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Short names keep each row of the table below on one or two lines.
constexpr int32_t N = eRenderTargetID_None;
constexpr int32_t kBB = eRenderTargetID_BackBuffer;
constexpr int32_t kHDR = eRenderTargetID_BackBufferHDR;
constexpr int32_t kDepth = eRenderTargetID_DepthBuffer;
constexpr int32_t kG0 = eRenderTargetID_GBuffer0;
constexpr int32_t kG1 = eRenderTargetID_GBuffer1;

// Settings: b brush, l no linear-depth feature, q a simpler quality level,
// d direct, s render scaled.
ScenePassSettings Settings(const std::string& letters) {
    ScenePassSettings settings;
    settings.mbBrush = letters.find('b') != std::string::npos;
    settings.mbLinearDepth = letters.find('l') == std::string::npos;
    settings.mbFullQuality = letters.find('q') == std::string::npos;
    settings.mbDirect = letters.find('d') != std::string::npos;
    settings.mbRenderScaled = letters.find('s') != std::string::npos;
    return settings;
}

// "cds" for the clears, "1" for first view only, "B" for the back buffer,
// "L" for the letterbox.
std::string RequestFlags(const ScenePassRequest& request) {
    std::string flags;
    flags += request.mbClearColor ? "c" : "";
    flags += request.mbClearDepth ? "d" : "";
    flags += request.mbClearStencil ? "s" : "";
    flags += request.mbFirstViewOnly ? "1" : "";
    flags += request.mbBackBuffer ? "B" : "";
    flags += request.mbLetterbox ? "L" : "";
    return flags;
}

TEST(RenderFramePasses, EachScenePassHasItsTypeTargetsAndClears) {
    const struct {
        ScenePass mPass;
        const char* mSettings;
        const char* mName;
        int32_t mType;
        // One entry per colour slot; the check indexes it up to kColorCount, so a shorter list
        // would be read past its end. Targets fill the slots without gaps: linear depth sits in
        // slot 2 when the brush target takes slot 1, and in slot 1 when it does not.
        std::vector<int32_t> mColor;
        int32_t mDepth;
        // An empty string means no clears and no other flag. A row with B names no targets of its
        // own, neither colour nor depth.
        const char* mFlags;
    } cases[] = {
        {eScenePass_GBuffer, "", "GBuffer", 0, {kG0, N, N, N}, kDepth, "cds1"},
        {eScenePass_GBuffer, "b", "GBuffer", 0, {kG0, kG1, N, N}, kDepth, "cds1"},
        {eScenePass_GBuffer, "bl", "GBuffer", 0, {kG0, kG1, eRenderTargetID_LinearDepth, N}, kDepth, "cds1"},
        {eScenePass_GBuffer, "l", "GBuffer", 0, {kG0, eRenderTargetID_LinearDepth, N, N}, kDepth, "cds1"},
        {eScenePass_Glow, "", "Glow", 9, {kG0, N, N, N}, kDepth, ""},
        {eScenePass_ForceLinearDepth, "", "ForceLinearDepth", 12, {eRenderTargetID_AlphaMeshLinearDepth, N, N, N},
         kDepth, "c"},
        {eScenePass_Velocity, "", "Velocity", 10, {eRenderTargetID_Velocity, N, N, N}, kDepth, "c"},
        {eScenePass_SSS, "", "SSS", 2, {N, N, N, N}, kDepth, "c"},
        {eScenePass_GBufferSimple, "q", "GBuffer_Simple", 1, {kHDR, N, N, N}, kDepth, "cds1"},
        {eScenePass_GBufferSimple, "qb", "GBuffer_Simple", 1, {kHDR, kG1, N, N}, kDepth, "cds1"},
        {eScenePass_MainShadows, "b", "Main_Shadows", 3, {kHDR, N, N, N}, kDepth, "c1"},
        // The first-view byte stays; with no clear it changes nothing.
        {eScenePass_MainShadows, "qb", "Main_Shadows", 3, {kHDR, kG1, N, N}, kDepth, "1"},
        {eScenePass_MainPostShadows, "qb", "Main_PostShadows", 4, {kHDR, kG1, N, N}, kDepth, ""},
        {eScenePass_MainAlpha, "", "Main_Alpha", 5, {kHDR, N, N, N}, kDepth, ""},
        {eScenePass_GlowCleared, "q", "Glow", 9, {kG0, N, N, N}, kDepth, "c"},
        {eScenePass_Downsampled, "", "Downsampled", 8, {eRenderTargetID_BackBufferQuarter, N, N, N}, N, "c"},
        {eScenePass_MainAfterPostEffects, "d", "Main_AfterPostEffects", 6, {N, N, N, N}, N, "BL"},
        {eScenePass_MainAfterPostEffects, "", "Main_AfterPostEffects", 6, {kBB, N, N, N}, kDepth, ""},
        {eScenePass_MainAfterAntialiasing, "", "Main_AfterPostEffects", 7, {N, N, N, N}, N, "BL"},
        {eScenePass_MainAfterAntialiasing, "s", "Main_AfterPostEffects", 7, {kBB, N, N, N}, kDepth, ""},
    };
    for (const auto& c : cases) {
        // The settings belong in the trace because several rows share a name;
        // Main_AfterPostEffects even stands for both type 6 and type 7.
        SCOPED_TRACE(std::string(c.mName) + " with '" + c.mSettings + "'");
        const ScenePassRequest request = MakeScenePassRequest(c.mPass, Settings(c.mSettings));
        EXPECT_STREQ(GetScenePassName(c.mPass), c.mName);
        EXPECT_EQ(request.mPassType, c.mType);
        for (int32_t slot = 0; slot < RenderTargetSet::kColorCount; ++slot)
            EXPECT_EQ(request.mTargets.mColor[slot].mId, c.mColor[size_t(slot)]) << "slot " << slot;
        EXPECT_EQ(request.mTargets.mDepthId, c.mDepth);
        EXPECT_EQ(RequestFlags(request), c.mFlags);
    }
}

TEST(RenderFramePasses, PassClassFollowsTheType) {
    // Of the types tried, 0 and 1 form class 0 and 13, the type of the separate clear passes,
    // forms class 2. Everything else falls to class 1, including -1, which is no valid bit number
    // for a mask.
    const struct {
        int32_t mType;
        int32_t mClass;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {7, 1}, {12, 1}, {13, 2}, {-1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(GetRenderPassClass(c.mType), c.mClass) << c.mType;
}

// "name type class [cds] required-all" of every pass of the view.
std::vector<std::string> PassesOf(const RenderView& view) {
    std::vector<std::string> passes;
    for (RenderPassNode* node : view.mPasses) {
        // The cast holds only while every node in the list is a pass; the tests that use this add
        // no views inside the view.
        const RenderPass& pass = *static_cast<const RenderPass*>(node);
        const RenderPassDesc& desc = pass.mDesc;
        std::string text = std::string(pass.mpName) + " " + std::to_string(desc.mPassType) + " " +
                           std::to_string(desc.mPassClass) + " ";
        // A dash keeps the place of a clear that is off, so c-s reads as colour and stencil
        // without depth.
        text += desc.mbClearColor ? "c" : "-";
        text += desc.mbClearDepth ? "d" : "-";
        text += desc.mbClearStencil ? "s" : "-";
        // The mask is printed in decimal: a pass that needs type 10 to draw shows 1 << 10 = 1024,
        // and one that needs type 0 shows 1.
        text += TestText::Joined(" ", std::to_string(desc.mRequiredAllPasses));
        passes.push_back(text);
    }
    return passes;
}

TEST(RenderFramePasses, LaterViewsClearInPassesOfTheirOwnThatNeedTheTypeToDraw) {
    const struct {
        const char* mWhat;
        ScenePass mPass;
        std::vector<std::string> mFirst;
        // A later view has its clears in a pass of type 13 ahead of the real one. That pass
        // requires the real type to draw, so a view with nothing to draw clears nothing, and the
        // real pass itself asks for no clear.
        std::vector<std::string> mSecond;
    } cases[] = {
        {"first view only", eScenePass_GBuffer, {"Scene \"GBuffer\" 0 0 cds 0"},
         {"Scene Clear \"GBuffer\" 13 2 cds 1", "Scene \"GBuffer\" 0 0 --- 0"}},
        // Without the first-view-only byte the first view clears on change.
        {"every view", eScenePass_Velocity, {"Scene \"Velocity\" 10 1 --- 0"},
         {"Scene Clear \"Velocity\" 13 2 c-- 1024", "Scene \"Velocity\" 10 1 --- 0"}},
        {"no clears", eScenePass_MainAlpha, {"Scene \"Main_Alpha\" 5 1 --- 0"}, {"Scene \"Main_Alpha\" 5 1 --- 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        LinearHeap heap(65536);
        RenderFrame frame(heap, 4, nullptr);
        K3RenderTargetUsage usage(heap, 64, 32);
        RenderScene* const scene = frame.CreateOverlayScene();
        // Both views belong to one scene and differ only in their place in the array, which
        // decides who clears directly.
        RenderView* const views[] = {frame.CreateView(scene, RenderViewDesc()),
                                     frame.CreateView(scene, RenderViewDesc())};
        RenderPass* const last = AddScenePasses(c.mPass, ScenePassSettings(), views, 2, usage);
        EXPECT_EQ(PassesOf(*views[0]), c.mFirst);
        EXPECT_EQ(PassesOf(*views[1]), c.mSecond);
        // The returned pass is the last view's real pass, not its clear pass: the lookup goes by
        // the requested type, and the clear pass has type 13.
        EXPECT_EQ(last, views[1]->GetPass(MakeScenePassRequest(c.mPass, ScenePassSettings()).mPassType));
    }
}

TEST(RenderFramePasses, LetterboxedPassesTakeTheViewportRectangleAsTheirOwn) {
    // Window size and aspect ratio are set outside the frame, so they must be in place before the
    // passes are built.
    SetRenderWindowSize(400, 200);
    SetViewportAspectRatio(1.0f);
    LinearHeap heap(65536);
    RenderFrame frame(heap, 4, nullptr);
    K3RenderTargetUsage usage(heap, 400, 200);
    RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), RenderViewDesc());
    const RenderPass* const pass =
        AddScenePasses(eScenePass_MainAfterAntialiasing, ScenePassSettings(), &view, 1, usage);
    // Put back before the first check, because a failing ASSERT leaves the test at once and later
    // tests would inherit these values.
    SetViewportAspectRatio(0.0f);
    ClearRenderWindowSize();
    ASSERT_NE(pass, nullptr);
    EXPECT_TRUE(pass->mDesc.mbBackBuffer);
    // A square viewport in the middle of a 400 x 200 window.
    EXPECT_EQ(pass->mViewport, (RenderViewport{200, 200, 100, 0, 0.0f, 1.0f}));
}

TEST(RenderFramePasses, MainPassesGoToTheBackBufferOrTheTargetsAndOnlyTheFirstClears) {
    for (const bool bTargets : {false, true}) {
        SCOPED_TRACE(bTargets);
        LinearHeap heap(65536);
        RenderFrame frame(heap, 4, nullptr);
        K3RenderTargetUsage usage(heap, 64, 32);
        RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), RenderViewDesc());
        // Depth is left out on purpose, so the expected c-s also shows that the flags are passed
        // on one by one.
        RenderMainPassClear clear;
        clear.mbClearColor = clear.mbClearStencil = true;
        RenderTargetSet targets;
        targets.mColor[0].mId = kBB;
        targets.mDepthId = kDepth;
        // A null pointer for the targets selects the back buffer.
        view->AddMainPasses(clear, usage, bTargets ? &targets : nullptr);
        // Types 3 to 7 in order, each of class 1. Types 4 and 7 have names here that differ from
        // those of the scene passes of the same type, so a lookup by name would not find both.
        EXPECT_EQ(PassesOf(*view), (std::vector<std::string>{
                                       "Main_Shadows 3 1 c-s 0", "Main_NoShadows 4 1 --- 0", "Main_Alpha 5 1 --- 0",
                                       "Main_AfterPostEffects 6 1 --- 0", "Main_AfterAntialiasing 7 1 --- 0"}));
        for (RenderPassNode* node : view->mPasses) {
            const RenderPassDesc& desc = static_cast<const RenderPass*>(node)->mDesc;
            EXPECT_EQ(desc.mbBackBuffer, !bTargets);
            // A back-buffer pass names no depth target of its own, even though the set filled in
            // above does.
            EXPECT_EQ(desc.mTargets.mDepthId, bTargets ? kDepth : N);
        }
        // Back-buffer passes count no target uses.
        EXPECT_EQ(usage.GetUseCount(kDepth), bTargets ? 5 : 0);
    }
}

} // namespace
