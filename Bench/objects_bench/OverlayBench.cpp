// One frame of an overlay of a background, 8 sprites and 4 texts, advanced
// and drawn (OverlayInstance::UpdateAndDraw: the clock, each object's
// values, cells and sizes, and the draws), against the floor of the same
// quads drawn straight with the renderer's screen drawing
// (DrawFullScreenRect, DrawBillboard, DrawString) into a frame of their own,
// in the same run. The "vs_screen_draws" counter is the ratio of the two;
// the aim is 2 or less. The overlay has no chore here (the chores stand
// above the render objects), so no value is computed per object.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/render/resources/TextDraw.h"

#include "../support/BenchEffects.h"
#include "../support/BenchFrameSteps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int32_t kFrame = 3;
constexpr int32_t kSprites = 8;
constexpr int32_t kTexts = 4;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr float kFrameTime = 1.0f / 60.0f;

// The overlay's resources under handles, and its instance, prepared and shown.
struct OverlayScene {
    K3Texture mBackground;
    K3Texture mSheetTexture;
    ParticleSprite mSheet;
    Font mFont;
    K3OverlayData mData;
    std::unique_ptr<OverlayInstance> mpInstance;

    OverlayScene() {
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mSheet.mhTexture[0] = Hold("sheet.d3dtx", &mSheetTexture);
        mSheet.mTextureX = 4;
        mSheet.mTextureY = 4;
        mSheet.mSpriteSize = Vector2(0.1f, 0.1f);
        ParticleSprite::Animation spin;
        spin.mFrameCount = 16;
        mSheet.mAnimations.PushBack(spin);
        // Every code falls back to glyph 0: one 8 x 16 cell.
        Font::GlyphInfo& glyph = mFont.EditGlyph(0);
        glyph.mGlyph = {0.0f, 0.0625f, 0.0f, 0.125f};
        glyph.mWidth = 8.0f;
        glyph.mHeight = 16.0f;
        glyph.mXAdvance = 9.0f;
        mData.mParams.mhBackgroundTexture = Hold("background.d3dtx", &mBackground);
        const HandleBase sheet = Hold("sheet.sprite", &mSheet);
        const HandleBase font = Hold("bench.font", &mFont);
        char name[32];
        for (int32_t i = 0; i < kSprites; ++i) {
            K3OverlayObjectData_Sprite sprite;
            std::snprintf(name, sizeof(name), "sprite %d", i);
            sprite.mName = Symbol(name);
            sprite.mParams.mhSprite = sheet;
            sprite.mParams.mInitialPosition = Vector2(0.1f * float(i + 1), 0.8f);
            sprite.mParams.mAnimationSpeed = 12.0f;
            sprite.mParams.mFlags.mFlags = K3OverlaySpriteParams::eOverlaySprite_AnimationLoop;
            mData.mSpriteObjects.PushBack(sprite);
        }
        for (int32_t i = 0; i < kTexts; ++i) {
            K3OverlayObjectData_Text text;
            std::snprintf(name, sizeof(name), "text %d", i);
            text.mName = Symbol(name);
            text.mParams.mhFont = font;
            text.mParams.mText = "Loading the lighthouse";
            text.mParams.mInitialPosition = Vector2(0.1f, 0.1f * float(i + 1));
            mData.mTextObjects.PushBack(text);
        }
        mpInstance.reset(OverlayInstance::Create(Handle<K3OverlayData>(Hold("bench.overlay", &mData))));
        if (mpInstance) {
            mpInstance->Prepare();
            mpInstance->SetShowing(true);
        }
    }

    template <class T>
    HandleBase Hold(const char* name, T* object) {
        return Hold(name, object, GetMetaClassDescription<T>());
    }
    static HandleBase Hold(const char* name, void* object, MetaClassDescription* type) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name)), object,
                                                   type);
        return handle;
    }
};

// Made once for the process: the handle records outlive every run.
OverlayScene& TheScene() {
    static OverlayScene* const scene = new OverlayScene();
    return *scene;
}

// One frame: its context, an overlay view and one pass.
struct BenchFrame {
    explicit BenchFrame(LinearHeap& heap)
        : mContext(heap, kFrame), mFrame(heap, kFrame, &mContext), mUsage(heap, kWidth, kHeight) {
        RenderView* const view = mFrame.CreateView(mFrame.CreateOverlayScene(), {});
        RenderPassDesc desc;
        desc.mbBackBuffer = true;
        mpPass = view->CreateAndAddPass(desc, mUsage);
    }
    // As the render thread ends an iteration, so the vertex sets are reused.
    ~BenchFrame() { BenchSupport::EndFrame(mContext, kFrame); }
    void RunJobs() { BenchSupport::RunFrameUploads(mContext, kFrame); }
    RenderFrameContext mContext;
    RenderFrame mFrame;
    K3RenderTargetUsage mUsage;
    RenderPass* mpPass = nullptr;
};

void DrawOverlayFrame(OverlayInstance& instance, RenderPass& pass) {
    OverlayFrameParams params;
    params.mFrameTime = kFrameTime;
    params.mBackgroundFactor = 1.0f;
    params.mWindowWidth = kWidth;
    params.mWindowHeight = kHeight;
    instance.UpdateAndDraw(pass, params);
}

// The same quads: the background, a cell of each sprite, each text.
void DrawScreenFrame(OverlayScene& scene, RenderPass& pass, float time) {
    DrawSettings2D background;
    background.SetBlendMode(eBlendMode_Normal);
    background.mpTexture = &scene.mBackground;
    DrawFullScreenRect(pass, background, false, false);
    const ParticleSprite::Animation& spin = scene.mSheet.mAnimations[0];
    for (int32_t i = 0; i < kSprites; ++i) {
        DrawSettings2D sprite;
        sprite.mTargetWidth = kWidth;
        sprite.mTargetHeight = kHeight;
        sprite.mpTexture = &scene.mSheetTexture;
        const TRect<float> cell = scene.mSheet.GetCellRect(ParticleSprite::GetCellAt(spin, 12.0f * time, true));
        sprite.mTextureMin = Vector2(cell.left, cell.top);
        sprite.mTextureMax = Vector2(cell.right, cell.bottom);
        DrawBillboard(pass, sprite, Vector2(0.1f * float(i + 1), 0.8f), Vector2(128.0f, 72.0f), 0.0f);
    }
    const String& text = scene.mData.mTextObjects[0].mParams.mText;
    for (int32_t i = 0; i < kTexts; ++i) {
        DrawSettings2D settings;
        settings.mTargetWidth = kWidth;
        settings.mTargetHeight = kHeight;
        settings.mpFont = &scene.mFont;
        DrawString(pass, settings, Vector2(0.1f, 0.1f * float(i + 1)), text);
    }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_OverlayFrame(benchmark::State& state) {
    BenchEffects effects;
    OverlayScene& scene = TheScene();
    if (!effects.IsReady() || !scene.mpInstance) {
        state.SkipWithError("no stand-in device, effects or overlay");
        return;
    }
    LinearHeap heap(RenderThread::kSlotHeapPageSize);
    {
        // The programs' creation jobs run once, before timing.
        BenchFrame frame(heap);
        DrawOverlayFrame(*scene.mpInstance, *frame.mpPass);
        frame.RunJobs();
    }
    heap.Reset();
    const uint32_t kDraws = 1 + kSprites + kTexts;
    double overlaySeconds = 0;
    double floorSeconds = 0;
    bool bAllDrawn = true;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            BenchFrame frame(heap);
            DrawOverlayFrame(*scene.mpInstance, *frame.mpPass);
            bAllDrawn = bAllDrawn && frame.mpPass->mDraws.GetCount() == kDraws;
            benchmark::ClobberMemory();
        }
        heap.Reset();
        const Clock::time_point middle = Clock::now();
        {
            BenchFrame frame(heap);
            DrawScreenFrame(scene, *frame.mpPass, scene.mpInstance->GetElapsedTime());
            bAllDrawn = bAllDrawn && frame.mpPass->mDraws.GetCount() == kDraws;
            benchmark::ClobberMemory();
        }
        heap.Reset();
        const Clock::time_point end = Clock::now();
        const double overlayTime = Seconds(start, middle);
        overlaySeconds += overlayTime;
        floorSeconds += Seconds(middle, end);
        state.SetIterationTime(overlayTime);
    }
    if (!bAllDrawn)
        state.SkipWithError("a draw went missing");
    state.counters["vs_screen_draws"] = floorSeconds > 0 ? overlaySeconds / floorSeconds : 0;
}
BENCHMARK(BM_OverlayFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
