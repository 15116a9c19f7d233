// What the overlay frame draws through a fade cycle: the black rectangle
// over the picture, its alpha following the fade level, and the overlay's
// background, opaque and darkened by its fade factor. An overlay with a
// 2 s fade built in frames of 1 s moves the level by 0.5 a frame; each row
// is one frame, worked out by hand from the fade table.

#include "../core/ImmediateDrawFixture.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/WaitUntil.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "../../fuzz/OverlayFuzzInputs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class OverlayDraws : public ImmediateDrawTest {
protected:
    // The overlay descriptions are built here with the handle types the
    // chores and dialogs give at start-up, as every later test expects.
    OverlayFuzz::HandleTypes mHandleTypes;

    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
        InstallOverlayInstances();
        mFaded.mParams.mFadeTime = 2.0f;
        mFaded.mParams.mhBackgroundTexture = mHeld.Hold("background.d3dtx", &mBackground);
        mhFaded = mHeld.Hold("faded.overlay", &mFaded);
        OverlayManager::Create();
    }
    void TearDown() override {
        OverlayManager::Destroy();
        RemoveOverlayInstances();
        mFaded.mParams.mhBackgroundTexture.Clear();
        mhFaded.Clear();
        mHeld.Release();
        StopHandleRegistry();
        ImmediateDrawTest::TearDown();
    }

    // The draw reaches the device as the unit quad: one strip of two triangles.
    void ExpectQuadOnDevice(RenderInst& draw) {
        uint32_t quads = 0;
        for (const d3d9::DeviceCall& call : DeviceCallsOf(draw)) {
            if (call.mKind == d3d9::DeviceCallKind::DrawPrimitive && call.mIndex == uint32_t(ePrimitive_TriangleStrip) &&
                call.mValue == 2)
                ++quads;
            EXPECT_NE(d3d9::DeviceCallKind::DrawIndexedPrimitive, call.mKind);
        }
        EXPECT_EQ(1u, quads);
    }

    K3Texture mBackground;
    K3OverlayData mFaded;
    HandleBase mhFaded;
    ScriptTest::HeldObjects mHeld;
};

// -1: nothing drawn.
struct FadeFrameCase {
    const char* mpStep;        // queued before the frame, or null
    float mRectAlpha;          // the black rectangle's alpha
    float mBackground;         // the background's brightness
};

const FadeFrameCase kFadeFrames[] = {
    // The show takes the fade in the frame's commands, after the rectangle's turn.
    {"show", -1.0f, -1.0f},
    // Darkening: level 0.5, then 0 (opaque) and the overlay starts fading in.
    {nullptr, 0.5f, -1.0f},
    {nullptr, 1.0f, -1.0f},
    {nullptr, -1.0f, 0.5f},
    {nullptr, -1.0f, 1.0f},
    {nullptr, -1.0f, 1.0f},
    // The hide starts the fade out from the next frame, behind an opaque
    // rectangle, and bumps the overlay by its 2 s fade time: 1 s is left
    // after this frame, none when the next one counts down before drawing.
    {"hide", -1.0f, 1.0f},
    {nullptr, 1.0f, -1.0f},
    {nullptr, 1.0f, -1.0f},
    // Brightening: the rectangle goes; at level 1 it is no longer drawn.
    {nullptr, 0.5f, -1.0f},
    {nullptr, -1.0f, -1.0f},
};

TEST_F(OverlayDraws, TheFadeRectangleAndTheBackgroundFollowTheFade) {
    int32_t frameIndex = 0;
    for (const FadeFrameCase& row : kFadeFrames) {
        SCOPED_TRACE("frame " + std::to_string(++frameIndex));
        if (row.mpStep)
            QueueOverlayCommand(mhFaded, std::string(row.mpStep) == "show" ? OverlayManager::kShow
                                                                            : OverlayManager::kHide);
        RenderFrame frame(mHeap, kFrame, mpContext);
        K3RenderTargetUsage usage(mHeap, kWidth, kHeight);
        OverlayManager::BuildOverlayFrame(frame, usage, 1.0f, 0.0f);
        const RenderView* const view = frame.mViews.GetHead();
        ASSERT_NE(nullptr, view);
        const bool bRect = row.mRectAlpha >= 0.0f;
        ASSERT_EQ(bRect ? 2u : 1u, view->mPasses.GetCount());
        const RenderPass* const first = static_cast<const RenderPass*>(view->mPasses.GetHead());
        const RenderPass* const overlayPass = static_cast<const RenderPass*>(view->mPasses.GetTail());
        EXPECT_STREQ("Overlay Pass", overlayPass->mpName);
        if (bRect) {
            const std::vector<RenderInst*> draws = DrawsOf(*first);
            ASSERT_EQ(1u, draws.size());
            const float* const colour = Block(draws[0], eImmediateParameter_Simple);
            EXPECT_EQ(0.0f, colour[0]);
            EXPECT_EQ(0.0f, colour[1]);
            EXPECT_EQ(0.0f, colour[2]);
            EXPECT_EQ(row.mRectAlpha, colour[3]);
            ExpectVariant(draws[0], kEffectType_SceneSimple, 0, kBlendFlag_Alpha);
            EXPECT_EQ(0x409u, GroupMask(draws[0]));
            EXPECT_EQ(0u, draws[0]->mRenderState.GetValue(eRenderState_ZEnable));
            ExpectQuadOnDevice(*draws[0]);
        }
        const std::vector<RenderInst*> overlayDraws = DrawsOf(*overlayPass);
        const bool bBackground = row.mBackground >= 0.0f;
        ASSERT_EQ(bBackground ? 1u : 0u, overlayDraws.size());
        if (bBackground) {
            RenderInst* const draw = overlayDraws[0];
            EXPECT_STREQ("DrawBillboad: Background", draw->mpLabel);
            const float* const colour = Block(draw, eImmediateParameter_Simple);
            EXPECT_EQ(row.mBackground, colour[0]);
            EXPECT_EQ(row.mBackground, colour[2]);
            EXPECT_EQ(1.0f, colour[3]);
            // Opaque: blend mode "Normal" asks for no alpha variant.
            ExpectVariant(draw, kEffectType_SceneSimpleTexture, 0, 0);
            EXPECT_EQ(0u, draw->mRenderState.GetValue(eRenderState_BlendEnable));
            const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
            EXPECT_EQ(&mBackground, group->GetSlotTexture(group->FindBinding(eImmediateParameter_DiffuseMap)));
            ExpectQuadOnDevice(*draw);
        }
        // The main thread's step between render iterations.
        OverlayManager::EndMainFrame(true);
    }
}

// Sprites are sized by the render window as the main thread last saw it:
// a whole-cell sprite of a sheet of cell size (0.1, 0.05) on 1280 x 720 is
// 128 x 36 pixels, drawn into the overlay pass of a frame built with no
// background fade.
TEST_F(OverlayDraws, SpritesTakeTheWindowSizeTheMainThreadSaw) {
    SetRenderWindowSize(1280, 720);
    K3Texture sheetTexture;
    ParticleSprite sheet;
    sheet.mhTexture[0] = mHeld.Hold("sheet.d3dtx", &sheetTexture);
    sheet.mSpriteSize = Vector2(0.1f, 0.05f);
    ParticleSprite::Animation still;
    still.mFrameCount = 1;
    sheet.mAnimations.PushBack(still);
    K3OverlayData plain;
    K3OverlayObjectData_Sprite sprite;
    sprite.mName = Symbol("Spinner");
    sprite.mParams.mhSprite = mHeld.Hold("sheet.sprite", &sheet);
    plain.mSpriteObjects.PushBack(sprite);
    const HandleBase hPlain = mHeld.Hold("plain.overlay", &plain);
    QueueOverlayCommand(hPlain, OverlayManager::kShow);
    OverlayManager::EndMainFrame(true);
    RenderFrame frame(mHeap, kFrame, mpContext);
    K3RenderTargetUsage usage(mHeap, kWidth, kHeight);
    OverlayManager::BuildOverlayFrame(frame, usage, 0.1f, 0.0f);
    const RenderPass* const overlayPass = static_cast<const RenderPass*>(frame.mViews.GetHead()->mPasses.GetTail());
    const std::vector<RenderInst*> draws = DrawsOf(*overlayPass);
    ClearRenderWindowSize();
    ASSERT_EQ(1u, draws.size());
    EXPECT_STREQ("DrawBillboad: Overlay Sprite", draws[0]->mpLabel);
    const float* const object = Block(draws[0], eImmediateParameter_Object);
    EXPECT_FLOAT_EQ(128.0f, object[0]);
    EXPECT_FLOAT_EQ(36.0f, object[5]);
    OverlayManager::Destroy();
    sheet.mhTexture[0].Clear();
}

// The render side draws the fade rectangle and the background while the
// main thread shows the overlay and destroys the manager, again and again:
// the manager never goes while a frame is being drawn.
class OverlayDrawThreads : public OverlayDraws {
protected:
    // The render side's loop: an overlay frame of `seconds` built, its view
    // (when it has one) inspected, its uploads run and its draw data given
    // back, until stopped.
    template <class Inspect>
    static void BuildFramesUntil(const std::atomic<bool>& bStop, float seconds, const Inspect& inspect) {
        while (!bStop.load(std::memory_order_acquire)) {
            LinearHeap heap(RenderThread::kSlotHeapPageSize);
            RenderFrameContext context(heap, kFrame);
            RenderFrame frame(heap, kFrame, &context);
            K3RenderTargetUsage usage(heap, kWidth, kHeight);
            OverlayManager::BuildOverlayFrame(frame, usage, seconds, 0.0f);
            if (RenderView* const view = frame.mViews.GetHead())
                inspect(*view);
            RenderMemoryShortfall shortfall;
            context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, kFrame);
            DynamicDrawData::ReleaseUsed(context.GetDynamicDrawList());
        }
    }
};

TEST_F(OverlayDrawThreads, ShowAndShutdownWhileFramesAreDrawn) {
    std::atomic<bool> bStop{false};
    std::atomic<int32_t> drawnFrames{0};
    std::thread builder([&] {
        BuildFramesUntil(bStop, 0.5f, [&](RenderView& view) {
            for (RenderPassNode* const node : view.mPasses) {
                if (static_cast<RenderPass*>(node)->mDraws.GetHead()) {
                    drawnFrames.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            }
        });
    });
    for (int32_t round = 0; round < 100; ++round) {
        OverlayManager::Create();
        QueueOverlayCommand(mhFaded, OverlayManager::kShow);
        for (int32_t frame = 0; frame < 4; ++frame) {
            OverlayManager::EndMainFrame(true);
            std::this_thread::yield();
        }
        // The first round waits for a frame with a draw before the hide.
        if (round == 0)
            EXPECT_TRUE(WaitUntil([&] { return drawnFrames.load() > 0; }));
        QueueOverlayCommand(mhFaded, OverlayManager::kHide);
        OverlayManager::EndMainFrame(true);
        OverlayManager::Destroy();
    }
    bStop.store(true, std::memory_order_release);
    builder.join();
    EXPECT_GT(drawnFrames.load(), 0);
}

// The main thread shows, hides and bumps an overlay with a background, a
// sprite and a text animated by its chore, frame after frame, while the
// render side advances and draws it: the instance is only ever used by the
// side the manager has handed it to.
TEST_F(OverlayDrawThreads, ShownAndHiddenAcrossFrames) {
    InstallChoresServices();
    ScriptTest::HeldObjects held;   // the objects of this test only
    K3Texture sheetTexture;
    ParticleSprite sheet;
    sheet.mhTexture[0] = held.Hold("sheet.d3dtx", &sheetTexture);
    sheet.mTextureX = 4;
    sheet.mTextureY = 4;
    ParticleSprite::Animation spin;
    spin.mFrameCount = 4;
    sheet.mAnimations.PushBack(spin);
    Font font;
    Chore chore;
    chore.mLength = 2.0f;
    const int32_t spinner = chore.AddResource(Symbol("Spinner"), nullptr, Chore::eAdd_AgentResource);
    chore.GetAgent(chore.AddAgent(String("Spinner")))->AddResource(spinner);
    chore.GetResource(spinner)
        ->GetControlAnimation()
        .AddAnimatedValue(std::make_unique<SingleValue<float>>(Symbol("Overlay - Rotation"), 45.0f))
        ->SetKind(5);
    K3OverlayObjectData_Sprite sprite;
    sprite.mName = Symbol("Spinner");
    sprite.mParams.mhSprite = held.Hold("sheet.sprite", &sheet);
    sprite.mParams.mFlags.mFlags = K3OverlaySpriteParams::eOverlaySprite_AnimationLoop;
    mFaded.mSpriteObjects.PushBack(sprite);
    K3OverlayObjectData_Text text;
    text.mName = Symbol("Caption");
    text.mParams.mhFont = held.Hold("menu.font", &font);
    text.mParams.mText = "Loading";
    mFaded.mTextObjects.PushBack(text);
    mFaded.mParams.mhChore = held.Hold("spin.chore", &chore);
    mFaded.mParams.mFadeTime = 0.05f;

    std::atomic<bool> bStop{false};
    std::atomic<int32_t> spriteFrames{0};
    std::thread builder([&] {
        BuildFramesUntil(bStop, 0.01f, [&](RenderView& view) {
            for (const RenderInst* const draw : DrawsOf(*static_cast<RenderPass*>(view.mPasses.GetTail()))) {
                if (std::string(draw->mpLabel) == "DrawBillboad: Overlay Sprite")
                    spriteFrames.fetch_add(1, std::memory_order_relaxed);
            }
        });
    });
    for (int32_t round = 0; round < 200; ++round) {
        switch (round % 4) {
        case 0:
            QueueOverlayCommand(mhFaded, OverlayManager::kShow);
            break;
        case 1:
            QueueOverlayBump(mhFaded, 0.02f);
            break;
        default:
            QueueOverlayCommand(mhFaded, OverlayManager::kHide);
            break;
        }
        OverlayManager::EndMainFrame(true);
        // The first show waits for a drawn sprite, so the render side has played it.
        if (round == 0)
            EXPECT_TRUE(WaitUntil([&] { return spriteFrames.load() > 0; }));
        std::this_thread::yield();
    }
    bStop.store(true, std::memory_order_release);
    builder.join();
    EXPECT_GT(spriteFrames.load(), 0);
    OverlayManager::Destroy();
    RemoveChoresServices();
    mFaded.mSpriteObjects.Truncate(0);
    mFaded.mTextObjects.Truncate(0);
    mFaded.mParams.mhChore.Clear();
    sheet.mhTexture[0].Clear();
    held.Release();
}

} // namespace
