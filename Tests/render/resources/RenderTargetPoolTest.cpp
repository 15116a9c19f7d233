// The render-target pool with real textures on the d3d9 stand-in: what each
// usage makes (read from the device's call log), reuse by usage, size and
// mip count, detached targets queued back, trimming by fence age, and the
// debug dump.

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Direct3D.h"

#include "../../support/ConsoleCapture.h"
#include "../core/RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using d3d9::DeviceCallKind;

class RenderTargetPoolTest : public RenderDeviceTestSupport::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        mpDevice = RenderDevice::GetDevice();
        ASSERT_NE(nullptr, GFXPlatformContext::Create(mpDevice));
        InstallRenderTargetTextures();
        mpDevice->ClearCalls();
    }
    void TearDown() override {
        DestroyRenderTargetPool();
        RemoveRenderTargetTextures();
        GFXPlatformContext::Destroy();
        DeviceFixture::TearDown();
    }

    // The textures the device made since the last look.
    std::vector<d3d9::DeviceCall> TakeCreatedTextures() {
        std::vector<d3d9::DeviceCall> made;
        for (const d3d9::DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::CreateTexture)
                made.push_back(call);
        mpDevice->ClearCalls();
        return made;
    }

    static std::string Dump() {
        ConsoleCapture console;
        DumpRenderTargets();
        return console.Text();
    }

    d3d9::IDirect3DDevice9* mpDevice = nullptr;
};

// The fence frame pools stamp their textures with where the stamp does not
// matter: none.
constexpr uint32_t kFence = 0;
constexpr uint32_t kTarget = d3d9::D3DUSAGE_RENDERTARGET;
constexpr uint32_t kDepth = d3d9::D3DUSAGE_DEPTHSTENCIL;
// The default word (wrap, wrap, filtered) with both address modes clamped,
// and the same unfiltered.
constexpr uint32_t kClampFiltered = 0x100;
constexpr uint32_t kClampUnfiltered = 0x000;

// Every usage on the shader-model-3 adapter, which samples depth with
// comparison (D16, D24X8), reads depth as DF16, DF24 and INTZ, and offers
// no R5G6B5 or L16 targets.
TEST_F(RenderTargetPoolTest, EachUsageMakesItsFormatSamplingAndKind) {
    struct UsageCase {
        int32_t mUsage;
        const char* mpName;
        d3d9::D3DFORMAT mFormat;   // D3DFMT_UNKNOWN: nothing is asked of the device
        bool mbMade;               // false: the device refuses the format as a target
        uint32_t mDeviceUsage;
        uint32_t mSampler;
        bool mbSRGB;
        int32_t mKind;
    };
    const UsageCase cases[] = {
        {0, "eRenderTargetUsage_Default", d3d9::D3DFMT_A8R8G8B8, true, kTarget, kClampFiltered, false, 1},
        {1, "eRenderTargetUsage_RGBA8", d3d9::D3DFMT_A8R8G8B8, true, kTarget, kClampFiltered, false, 1},
        {2, "eRenderTargetUsage_sRGBA8", d3d9::D3DFMT_A8R8G8B8, true, kTarget, kClampFiltered, true, 1},
        {3, "eRenderTargetUsage_RGB565", d3d9::D3DFMT_R5G6B5, false, kTarget, kClampFiltered, false, 1},
        {4, "eRenderTargetUsage_RGBA16F", d3d9::D3DFMT_A16B16G16R16F, true, kTarget, kClampFiltered, false, 1},
        {5, "eRenderTargetUsage_RGBA32F", d3d9::D3DFMT_A32B32G32R32F, true, kTarget, kClampFiltered, false, 1},
        {6, "Unknown", d3d9::D3DFMT_UNKNOWN, false, 0, 0, false, 0},
        {7, "Unknown", d3d9::D3DFMT_UNKNOWN, false, 0, 0, false, 0},
        {8, "eRenderTargetUsage_RG16F", d3d9::D3DFMT_G16R16F, true, kTarget, kClampFiltered, false, 1},
        {9, "Unknown", d3d9::D3DFMT_R16F, true, kTarget, kClampUnfiltered, false, 1},
        {10, "Unknown", d3d9::D3DFMT_R32F, true, kTarget, kClampUnfiltered, false, 1},
        {11, "Unknown", d3d9::D3DFMT_A16B16G16R16, true, kTarget, kClampFiltered, false, 1},
        {12, "Unknown", d3d9::D3DFMT_G16R16, true, kTarget, kClampFiltered, false, 1},
        {13, "Unknown", d3d9::D3DFMT_L16, false, kTarget, kClampFiltered, false, 1},
        {14, "eRenderTargetUsage_ShadowMap16", d3d9::D3DFMT_D16, true, kDepth, kClampFiltered, false, 1},
        {15, "eRenderTargetUsage_ShadowMap24", d3d9::D3DFMT_D24X8, true, kDepth, kClampFiltered, false, 1},
        {16, "eRenderTargetUsage_Depth", d3d9::D3DFMT_DF24, true, kDepth, kClampUnfiltered, false, 1},
        {17, "eRenderTargetUsage_DepthStencil", d3d9::D3DFMT_INTZ, true, kDepth, kClampUnfiltered, false, 1},
        {18, "eRenderTargetUsage_WriteOnlyDepthStencil", d3d9::D3DFMT_INTZ, true, kDepth, kClampUnfiltered, false, 2},
        {19, "eRenderTargetUsage_LinearDepth", d3d9::D3DFMT_R32F, true, kTarget, kClampUnfiltered, false, 1},
        {20, "Unknown", d3d9::D3DFMT_A8R8G8B8, true, kTarget, kClampFiltered, false, 1},
        {-1, "eRenderTargetUsage_Unused", d3d9::D3DFMT_UNKNOWN, false, 0, 0, false, 0},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.mpName + std::string(" ") + std::to_string(c.mUsage));
        EXPECT_STREQ(c.mpName, GetRenderTargetUsageName(c.mUsage));
        K3Texture* const texture = AcquireRenderTarget(c.mUsage, 64, 32, "Target", 1);
        const std::vector<d3d9::DeviceCall> made = TakeCreatedTextures();
        if (c.mFormat == d3d9::D3DFMT_UNKNOWN) {
            EXPECT_EQ(nullptr, texture);
            EXPECT_TRUE(made.empty());
            continue;
        }
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(c.mFormat, made[0].mFormat);
        EXPECT_EQ(c.mDeviceUsage, made[0].mValue);
        if (!c.mbMade) {
            EXPECT_EQ(nullptr, texture);
            EXPECT_LT(made[0].mResult, 0);
            continue;
        }
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(d3d9::D3DPOOL_DEFAULT, made[0].mPool);
        EXPECT_EQ(64u, made[0].mWidth);
        EXPECT_EQ(32u, made[0].mHeight);
        EXPECT_EQ(made[0].mpObject, texture->GetDeviceTexture());
        EXPECT_EQ(c.mSampler, texture->mSamplerState.mData);
        EXPECT_EQ(c.mbSRGB, texture->mbSRGBTarget);
        EXPECT_EQ(c.mKind, texture->mTargetKind);
        EXPECT_EQ("Target", std::string(texture->mName.c_str()));
        EXPECT_TRUE(ReleaseRenderTarget(texture));
    }
}

// Without depth comparison the shadow maps become plain depth, unfiltered;
// this adapter reads no depth format either, so they cannot be made.
TEST_F(RenderTargetPoolTest, ShadowMapsWithoutDepthComparison) {
    RenderDevice::Shutdown();
    d3d9::StandIn::SetAdapterProfile(d3d9::AdapterProfile::ShaderModel2());
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    mpDevice = RenderDevice::GetDevice();
    GFXPlatformContext::Destroy();
    ASSERT_NE(nullptr, GFXPlatformContext::Create(mpDevice));
    ASSERT_FALSE(RenderDevice::HasCapability(RenderDevice::eCap_ShadowDepthTextures));
    mpDevice->ClearCalls();
    for (const int32_t usage : {14, 15}) {
        EXPECT_EQ(nullptr, AcquireRenderTarget(usage, 64, 64, "Shadow", 1));
        EXPECT_TRUE(TakeCreatedTextures().empty());
    }
}

TEST_F(RenderTargetPoolTest, MipCountsAndSizes) {
    struct SizeCase {
        uint32_t mWidth;
        uint32_t mHeight;
        uint32_t mMips;
        uint32_t mMade;   // levels made; 0: nothing is made
    };
    const SizeCase cases[] = {
        {64, 32, 1, 1},
        {64, 32, 3, 3},
        {64, 32, 0, 7},    // the whole chain: 64, 32, 16, 8, 4, 2, 1
        {64, 32, 12, 7},   // cut to the chain
        {1, 1, 0, 1},
        {0, 32, 1, 0},
        {64, 0, 1, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight) + " mips " + std::to_string(c.mMips));
        K3Texture* const texture = AcquireRenderTarget(eRenderTargetUsage_Default, c.mWidth, c.mHeight, "Sized", c.mMips);
        const std::vector<d3d9::DeviceCall> made = TakeCreatedTextures();
        if (c.mMade == 0) {
            EXPECT_EQ(nullptr, texture);
            EXPECT_TRUE(made.empty());
            continue;
        }
        ASSERT_NE(nullptr, texture);
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(c.mMade, made[0].mIndex);
        EXPECT_EQ(c.mMade, texture->mNumMipLevels);
        EXPECT_EQ(c.mWidth, texture->mWidth);
        EXPECT_EQ(c.mHeight, texture->mHeight);
        ReleaseRenderTarget(texture);
    }
}

TEST_F(RenderTargetPoolTest, AReleasedTargetIsReusedOnlyForTheSameRequest) {
    K3Texture* const first = AcquireRenderTarget(eRenderTargetUsage_RGBA16F, 128, 64, "Bloom", 2);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(ReleaseRenderTarget(first));
    EXPECT_FALSE(ReleaseRenderTarget(first)) << "released twice";
    TakeCreatedTextures();

    struct ReuseCase {
        const char* mpName;
        int32_t mUsage;
        uint32_t mWidth;
        uint32_t mHeight;
        uint32_t mMips;
        bool mbReused;
    };
    const ReuseCase cases[] = {
        {"other usage", eRenderTargetUsage_RGBA32F, 128, 64, 2, false},
        {"other width", eRenderTargetUsage_RGBA16F, 64, 64, 2, false},
        {"other height", eRenderTargetUsage_RGBA16F, 128, 32, 2, false},
        {"other mip count", eRenderTargetUsage_RGBA16F, 128, 64, 1, false},
        {"whole chain asked", eRenderTargetUsage_RGBA16F, 128, 64, 0, false},
        {"same request", eRenderTargetUsage_RGBA16F, 128, 64, 2, true},
    };
    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3Texture* const texture = AcquireRenderTarget(c.mUsage, c.mWidth, c.mHeight, c.mpName, c.mMips);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(c.mbReused, texture == first);
        EXPECT_EQ(c.mbReused ? 0u : 1u, TakeCreatedTextures().size());
        EXPECT_EQ(c.mpName, std::string(texture->mName.c_str()));
        // Kept in use, so later rows cannot take it.
    }
}

TEST_F(RenderTargetPoolTest, DetachedTargetsComeBackThroughTheQueueMostRecentFirst) {
    K3Texture* const a = AcquireRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, "A", 1);
    K3Texture* const b = AcquireRenderTarget(eRenderTargetUsage_RG16F, 32, 16, "B", 1);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    RenderTargetPoolEntry* const entryA = DetachRenderTarget(a);
    RenderTargetPoolEntry* const entryB = DetachRenderTarget(b);
    ASSERT_NE(nullptr, entryA);
    ASSERT_NE(nullptr, entryB);
    EXPECT_EQ(nullptr, DetachRenderTarget(a)) << "no longer in use";
    EXPECT_FALSE(ReleaseRenderTarget(a));
    QueueRenderTargetRelease(entryA);
    QueueRenderTargetRelease(entryB);
    QueueRenderTargetRelease(nullptr);
    EXPECT_EQ("", Dump()) << "queued, not pooled yet";

    // Fence 1: nothing is old enough to be trimmed.
    FlushRenderTargetReleases(1);
    EXPECT_EQ("Render Target eRenderTargetUsage_RG16F (32x16)\n"
              "Render Target eRenderTargetUsage_RGBA8 (16x16)\n",
              Dump());
    TakeCreatedTextures();
    EXPECT_EQ(a, AcquireRenderTarget(eRenderTargetUsage_RGBA8, 16, 16, "A again", 1));
    EXPECT_TRUE(TakeCreatedTextures().empty());
}

TEST_F(RenderTargetPoolTest, PooledTargetsAreTrimmedTenFencesAfterTheirLastUse) {
    struct AgeCase {
        uint32_t mLastUsed;
        uint32_t mFlushFence;
        bool mbKept;
    };
    const AgeCase cases[] = {
        {0, 9, true},
        {0, 10, false},
        {5, 14, true},
        {5, 15, false},
        {5, 4, false},   // a fence before the last use wraps far away
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mLastUsed) + " flushed at " + std::to_string(c.mFlushFence));
        K3Texture* const texture = AcquireRenderTarget(eRenderTargetUsage_Default, 8, 8, "Aged", 1);
        ASSERT_NE(nullptr, texture);
        texture->SetLastUsedFence(c.mLastUsed);
        d3d9::IDirect3DBaseTexture9* const deviceTexture = texture->GetDeviceTexture();
        deviceTexture->AddRef();
        ASSERT_TRUE(ReleaseRenderTarget(texture));
        TakeCreatedTextures();
        FlushRenderTargetReleases(c.mFlushFence);
        // Only this test's reference is left on a destroyed target.
        EXPECT_EQ(c.mbKept ? 2u : 1u, deviceTexture->RefCount());
        deviceTexture->Release();
        EXPECT_EQ(c.mbKept ? "Render Target eRenderTargetUsage_Default (8x8)\n" : "", Dump());
        DestroyRenderTargetPool();
    }
}

// Bound to a shader, a target is stamped with the fence of the frame being
// recorded; trimming keeps it while the GPU has not passed that fence.
TEST_F(RenderTargetPoolTest, ABoundTargetOutlivesItsAgeWhileTheGPUUsesIt) {
    InstallTextureServices();
    EffectTextureService* const binding = Service<EffectTextureService>::Get();
    ASSERT_NE(nullptr, binding);
    K3Texture* const texture = AcquireRenderTarget(eRenderTargetUsage_Default, 8, 8, "Bound", 1);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(texture->GetDeviceTexture(), binding->GetDeviceTexture(*texture));
    EXPECT_NE(nullptr, texture->GetDeviceTexture());

    GFXPlatformContext& context = *GetGFXPlatformContext();
    const uint32_t fence = context.GetNextFence();
    binding->MarkUsed(*texture, 3);
    EXPECT_EQ(fence, texture->GetLastUsedFence());
    d3d9::StandIn::GetFaults().HoldQueries(true);
    context.EndFrame();
    ASSERT_TRUE(ReleaseRenderTarget(texture));

    FlushRenderTargetReleases(fence + kRenderTargetTrimAge);
    EXPECT_EQ("Render Target eRenderTargetUsage_Default (8x8)\n", Dump()) << "the GPU still uses it";
    d3d9::StandIn::GetFaults().HoldQueries(false);
    FlushRenderTargetReleases(fence + kRenderTargetTrimAge);
    EXPECT_EQ("", Dump());
    RemoveTextureServices();
}

// A frame's table gives each target a pooled texture as its description at
// the level says (1280 x 720 back buffer), keeps it until the last use ends
// and gives every texture back when the frame is done; the next frame takes
// the same textures again.
TEST_F(RenderTargetPoolTest, TheFrameTableResolvesTargetsToPooledTexturesPerLevel) {
    struct LevelCase {
        int32_t mLevel;
        bool mbFloat;
        int32_t mId;
        d3d9::D3DFORMAT mFormat;
        uint32_t mWidth, mHeight;
    };
    const LevelCase cases[] = {
        {0, true, eRenderTargetID_BackBufferHDR, d3d9::D3DFMT_A16B16G16R16F, 1280, 720},
        {1, false, eRenderTargetID_BackBufferHDR, d3d9::D3DFMT_A8R8G8B8, 1280, 720},
        {1, true, eRenderTargetID_Occlusion, d3d9::D3DFMT_A8R8G8B8, 1280, 720},
        {0, true, eRenderTargetID_GlowBlur4x, d3d9::D3DFMT_A16B16G16R16F, 80, 45},
        {0, true, eRenderTargetID_DepthBuffer, d3d9::D3DFMT_INTZ, 1280, 720},
        {0, true, eRenderTargetID_LinearDepthQuarter, d3d9::D3DFMT_R32F, 640, 360},
        {1, true, eRenderTargetID_LinearDepthQuarter, d3d9::D3DFMT_R16F, 640, 360},
        {1, true, eRenderTargetID_NewDofFarV2x, d3d9::D3DFMT_A8R8G8B8, 320, 180},
        {0, true, eRenderTargetID_NewDofFarH2x, d3d9::D3DFMT_A8R8G8B8, 320, 360},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mId) + " at level " + std::to_string(c.mLevel));
        SetFloatingPointRenderTargets(c.mbFloat);
        BuildRenderTargetTable(c.mLevel);
        LinearHeap heap(65536);
        K3RenderTargetUsage usage(heap, 1280, 720);
        usage.AddUse(c.mId);
        usage.AddUse(c.mId);
        RenderFrame frame(heap, 1, nullptr);
        frame.Prepare(usage);
        K3RenderTargetPool& table = frame.mTargetPool;
        K3Texture* const texture = table.ResolveTexture(c.mId, kFence);
        ASSERT_NE(nullptr, texture);
        const std::vector<d3d9::DeviceCall> made = TakeCreatedTextures();
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(c.mFormat, made[0].mFormat);
        EXPECT_EQ(c.mWidth, made[0].mWidth);
        EXPECT_EQ(c.mHeight, made[0].mHeight);
        EXPECT_STREQ(GetRenderTargetDescriptor(c.mId)->mpName, texture->mName.c_str());
        EXPECT_EQ(texture, table.ResolveTexture(c.mId, kFence)) << "held for the frame";
        table.Release(c.mId);
        EXPECT_EQ(texture, table.GetTexture(c.mId)) << "a use is left";
        EXPECT_EQ("", Dump());
        table.Release(c.mId);
        EXPECT_EQ(nullptr, table.GetTexture(c.mId)) << "the last use ended";
        EXPECT_NE("", Dump());

        RenderFrame next(heap, 2, nullptr);
        next.Prepare(usage);
        EXPECT_EQ(texture, next.mTargetPool.ResolveTexture(c.mId, kFence));
        EXPECT_TRUE(TakeCreatedTextures().empty());
        next.mTargetPool.EndFrame();
        EXPECT_EQ(nullptr, next.mTargetPool.GetTexture(c.mId));
        DestroyRenderTargetPool();
    }
    SetFloatingPointRenderTargets(true);
    BuildRenderTargetTable(0);
}

// Temporary targets take their own usage and size; unknown ids and the window
// of a table never prepared resolve to nothing.
TEST_F(RenderTargetPoolTest, TemporaryTargetsResolveWithTheirOwnDescription) {
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    const int32_t shadow = usage.AddTemporary(eRenderTargetUsage_ShadowMap16, 256, 256, RenderClearValues());
    const int32_t unnamed = usage.AddTemporary(eRenderTargetUsage_RG16F, 100, 50, RenderClearValues());
    usage.SetTemporaryName(shadow, "Shadow Page %d", 0);
    usage.AddUse(shadow);
    RenderFrame frame(heap, 1, nullptr);
    frame.Prepare(usage);
    K3Texture* const page = frame.mTargetPool.ResolveTexture(shadow, kFence);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Shadow Page 0", std::string(page->mName.c_str()));
    EXPECT_EQ(256u, page->mWidth);
    K3Texture* const other = frame.mTargetPool.ResolveTexture(unnamed, kFence);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(100u, other->mWidth);
    EXPECT_EQ(50u, other->mHeight);
    EXPECT_EQ(nullptr, frame.mTargetPool.ResolveTexture(unnamed + 1, kFence));
    EXPECT_EQ(nullptr, frame.mTargetPool.ResolveTexture(-1, kFence));
    EXPECT_EQ(nullptr, K3RenderTargetPool().ResolveTexture(eRenderTargetID_GlowBlur1x, kFence));
    frame.mTargetPool.EndFrame();
}

// What the renderer does around a reset: the pooled targets go, the ones in
// use lose their device textures so the device can be reset, and get new
// ones of the same size afterwards. A frame's table keeps its textures.
class TargetsAcrossReset final : public RenderDevice::ResetListener {
public:
    void OnDeviceLost() override {
        ReleaseRenderTargetDeviceObjects();
        GetGFXPlatformContext()->ReleaseDeviceObjects();
    }
    void OnDeviceReset() override {
        GetGFXPlatformContext()->RecreateDeviceObjects();
        RecreateRenderTargets();
    }
};

TEST_F(RenderTargetPoolTest, TargetsInUseAreMadeAgainAfterADeviceReset) {
    // Without the extended device a reset fails while default-pool textures live.
    RenderDevice::Shutdown();
    GFXPlatformContext::Destroy();
    d3d9::StandIn::SetExtendedFactoryPresent(false);
    ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
    mpDevice = RenderDevice::GetDevice();
    ASSERT_FALSE(RenderDevice::HasCapability(RenderDevice::eCap_Extended));
    ASSERT_NE(nullptr, GFXPlatformContext::Create(mpDevice));
    TargetsAcrossReset listener;
    RenderDevice::AddResetListener(&listener);
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    usage.AddUse(eRenderTargetID_GlowBlur1x);
    RenderFrame frame(heap, 1, nullptr);
    frame.Prepare(usage);
    K3Texture* const glow = frame.mTargetPool.ResolveTexture(eRenderTargetID_GlowBlur1x, kFence);
    ASSERT_NE(nullptr, glow);
    K3Texture* const pooled = AcquireRenderTarget(eRenderTargetUsage_Depth, 64, 64, "Pooled", 1);
    ASSERT_NE(nullptr, pooled);
    ASSERT_TRUE(ReleaseRenderTarget(pooled));
    mpDevice->ClearCalls();

    RenderDevice::ForceReset();
    std::vector<d3d9::DeviceCall> resets;
    for (const d3d9::DeviceCall& call : mpDevice->Calls())
        if (call.mKind == DeviceCallKind::Reset)
            resets.push_back(call);
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ(d3d9::D3D_OK, resets[0].mResult) << "no target blocked the reset";

    // The same texture of the frame's table, with a device texture made
    // after the reset.
    EXPECT_EQ(glow, frame.mTargetPool.GetTexture(eRenderTargetID_GlowBlur1x));
    EXPECT_EQ(640u, glow->mWidth);
    EXPECT_EQ(360u, glow->mHeight);
    const std::vector<d3d9::DeviceCall> made = TakeCreatedTextures();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(d3d9::D3DFMT_A8R8G8B8, made.back().mFormat);
    EXPECT_EQ(640u, made.back().mWidth);
    EXPECT_EQ(360u, made.back().mHeight);
    EXPECT_EQ(made.back().mpObject, glow->GetDeviceTexture());
    EXPECT_EQ("", Dump()) << "the pooled target was destroyed";
    frame.mTargetPool.EndFrame();
    RenderDevice::RemoveResetListener(&listener);
    d3d9::StandIn::SetExtendedFactoryPresent(true);
}

// Executed, a pass binds the pooled texture of its target at the target's
// size and clears it; the frame gives the texture back when it is done.
class ClearRecorder final : public d3d9::DeviceDrawObserver {
public:
    void OnClear(const d3d9::DeviceState& state, const d3d9::ClearCall& clear) override {
        mTargets.push_back(state.mpRenderTargets[0]);
        mColors.push_back(clear.mColour);
    }
    void OnDraw(const d3d9::DeviceState&, const d3d9::DrawCall&) override {}
    void OnPresent(const d3d9::DeviceState&, const d3d9::IDirect3DSurface9&) override {}
    std::vector<const d3d9::IDirect3DSurface9*> mTargets;
    std::vector<d3d9::D3DCOLOR> mColors;
};

// A frame of one overlay view over a 1280 x 720 window, executed with the
// texture layer's services in place.
class ExecutedFrameTest : public RenderTargetPoolTest {
protected:
    void SetUp() override {
        RenderTargetPoolTest::SetUp();
        InstallTextureServices();
        mpView = mFrame.CreateView(mFrame.CreateOverlayScene(), {});
    }
    void TearDown() override {
        DestroyRenderTargetPool();
        RemoveTextureServices();
        RenderTargetPoolTest::TearDown();
    }

    // The colour target bound at each clear of the executed frame.
    std::vector<const d3d9::IDirect3DSurface9*> ExecuteRecordingClears() { return ExecuteRecording().mTargets; }
    ClearRecorder ExecuteRecording() {
        mFrame.Prepare(mUsage);
        ClearRecorder recorder;
        mpDevice->SetDrawObserver(&recorder);
        mFrame.Execute(nullptr);
        mpDevice->SetDrawObserver(nullptr);
        return recorder;
    }

    LinearHeap mHeap{65536};
    K3RenderTargetUsage mUsage{mHeap, 1280, 720};
    RenderFrame mFrame{mHeap, 1, nullptr};
    RenderView* mpView = nullptr;
};

TEST_F(ExecutedFrameTest, APassDrawsIntoItsPooledTarget) {
    RenderPassDesc desc;
    desc.mTargets.mColor[0].mId = eRenderTargetID_GlowBlur2x;
    desc.mbClearColor = true;
    const RenderPass* const pass = mpView->CreateAndAddPass(desc, mUsage);
    EXPECT_EQ(320, pass->mTargetWidth);
    EXPECT_EQ(180, pass->mTargetHeight);
    const std::vector<const d3d9::IDirect3DSurface9*> cleared = ExecuteRecordingClears();

    const std::vector<d3d9::DeviceCall> made = TakeCreatedTextures();
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(320u, made[0].mWidth);
    EXPECT_EQ(180u, made[0].mHeight);
    ASSERT_EQ(1u, cleared.size());
    d3d9::IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(d3d9::D3D_OK, static_cast<d3d9::IDirect3DTexture9*>(const_cast<d3d9::DeviceObject*>(made[0].mpObject))
                                ->GetSurfaceLevel(0, &level));
    EXPECT_EQ(level, cleared[0]);
    level->Release();
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA16F (320x180)\n", Dump()) << "back in the pool";
}

// A pass that reads a target it writes draws into a second texture; once
// the target is finished that texture is what the target holds and the
// first one is pooled. Samplers read the held texture meanwhile.
TEST_F(RenderTargetPoolTest, APassNeverSamplesTheTextureItDrawsInto) {
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    usage.AddUse(eRenderTargetID_GlowBlur1x);
    RenderFrame frame(heap, 1, nullptr);
    frame.Prepare(usage);
    K3RenderTargetPool& table = frame.mTargetPool;
    K3Texture* const first = table.ResolveWriteTexture(eRenderTargetID_GlowBlur1x, false, kFence);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, table.ResolveTexture(eRenderTargetID_GlowBlur1x, kFence));
    K3Texture* const second = table.ResolveWriteTexture(eRenderTargetID_GlowBlur1x, true, kFence);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second, table.ResolveWriteTexture(eRenderTargetID_GlowBlur1x, false, kFence)) << "written until finished";
    EXPECT_EQ(first, table.ResolveTexture(eRenderTargetID_GlowBlur1x, kFence)) << "what samplers read";
    EXPECT_EQ("", Dump());
    table.FinishTarget(eRenderTargetID_GlowBlur1x);
    EXPECT_EQ(second, table.ResolveTexture(eRenderTargetID_GlowBlur1x, kFence));
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (640x360)\n", Dump()) << "the first is pooled";
    table.FinishTarget(eRenderTargetID_GlowBlur1x);
    EXPECT_EQ(second, table.ResolveTexture(eRenderTargetID_GlowBlur1x, kFence)) << "nothing more to finish";
    table.Release(eRenderTargetID_GlowBlur1x);
    EXPECT_EQ(nullptr, table.GetTexture(eRenderTargetID_GlowBlur1x));
}

// The frame pool's own calls: a promoted texture stays what is read while
// the next acquire takes a fresh one to write; both go back at the last use.
TEST_F(RenderTargetPoolTest, PromotedTexturesAreReadWhileANewOneIsWritten) {
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    usage.AddUse(eRenderTargetID_Outline);
    RenderFrame frame(heap, 1, nullptr);
    frame.Prepare(usage);
    K3RenderTargetPool& pool = frame.mTargetPool;
    K3Texture* const first = pool.AcquireTexture(eRenderTargetID_Outline, kFence);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, pool.AcquireTexture(eRenderTargetID_Outline, kFence)) << "one texture until promoted";
    pool.Promote(eRenderTargetID_Outline);
    EXPECT_EQ(first, pool.GetTexture(eRenderTargetID_Outline));
    EXPECT_EQ(nullptr, pool.GetEntry(eRenderTargetID_Outline)->mpTexture);
    K3Texture* const second = pool.AcquireTexture(eRenderTargetID_Outline, kFence);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, pool.GetTexture(eRenderTargetID_Outline)) << "still the promoted one";
    EXPECT_EQ(2u, TakeCreatedTextures().size());
    pool.Promote(eRenderTargetID_Outline);
    EXPECT_EQ(second, pool.GetTexture(eRenderTargetID_Outline));
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (640x360)\n", Dump()) << "the old promoted one is back";
    pool.Release(eRenderTargetID_Outline);
    EXPECT_EQ(nullptr, pool.GetTexture(eRenderTargetID_Outline));
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (640x360)\n"
              "Render Target eRenderTargetUsage_RGBA8 (640x360)\n",
              Dump());
}

// Temporaries nobody uses get an entry and no texture; a target used by two
// passes goes back to the cache after the second has released it.
TEST_F(RenderTargetPoolTest, TexturesAreMadeOnlyForWhatPassesUse) {
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    RenderFrame frame(heap, 1, nullptr);
    const int32_t unused = usage.AddTemporary(eRenderTargetUsage_RGBA8, 128, 128, RenderClearValues());
    RenderView* const view = frame.CreateView(frame.CreateScene({}), {});
    RenderPassDesc desc;
    desc.mTargets.mColor[0].mId = eRenderTargetID_Outline;
    const RenderPass* const first = view->CreateAndAddPass(desc, usage);
    const RenderPass* const second = view->CreateAndAddPass(desc, usage);
    frame.Prepare(usage);
    K3RenderTargetPool& pool = frame.mTargetPool;
    EXPECT_EQ(2, pool.GetUseCount(eRenderTargetID_Outline));
    ASSERT_NE(nullptr, pool.AcquireTexture(eRenderTargetID_Outline, kFence));
    first->ReleaseTargets(pool);
    EXPECT_EQ("", Dump()) << "the second pass still uses it";
    second->ReleaseTargets(pool);
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (640x360)\n", Dump());
    ASSERT_NE(nullptr, pool.GetEntry(unused));
    EXPECT_EQ(nullptr, pool.GetTexture(unused));
    pool.EndFrame();
    const std::vector<d3d9::DeviceCall> made = TakeCreatedTextures();
    ASSERT_EQ(1u, made.size()) << "nothing for the unused temporary";
    EXPECT_EQ(640u, made[0].mWidth);
}

// At the end of the frame a handed-out target's finished texture leaves the
// cache for its holder, who pools it again when done with it.
TEST_F(RenderTargetPoolTest, HandedOutTargetsLeaveTheCacheForTheirHolder) {
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    RenderTargetHandOut holder;
    const int32_t id = usage.AddHandedOutTemporary(holder, eRenderTargetUsage_RGBA8, 256, 128, RenderClearValues());
    usage.SetTemporaryName(id, "Render Texture %s", "Mirror");
    RenderFrame frame(heap, 1, nullptr);
    frame.Prepare(usage);
    K3RenderTargetPool& pool = frame.mTargetPool;
    K3Texture* const drawn = pool.AcquireTexture(id, kFence);
    ASSERT_NE(nullptr, drawn);
    pool.Promote(id);
    ASSERT_NE(nullptr, pool.AcquireTexture(id, kFence)) << "written after the promote";
    EXPECT_EQ(1, holder.mPending.load());
    pool.EndFrame();
    EXPECT_EQ(0, holder.mPending.load());
    ASSERT_NE(nullptr, holder.mpNode);
    EXPECT_EQ(drawn, holder.mpNode->mpTexture) << "the promoted texture is the finished one";
    EXPECT_EQ("Render Texture Mirror", std::string(drawn->mName.c_str()));
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (256x128)\n", Dump()) << "only the written one is pooled";
    EXPECT_FALSE(ReleaseRenderTarget(drawn)) << "no longer in the cache's use";
    QueueRenderTargetRelease(holder.mpNode);
    FlushRenderTargetReleases(0);
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (256x128)\n"
              "Render Target eRenderTargetUsage_RGBA8 (256x128)\n",
              Dump());
}

// Executed: a blur of the glow target into itself clears (and would draw)
// into a texture other than the one the pass before it wrote.
TEST_F(ExecutedFrameTest, PassesReadingTheirTargetWriteASecondTexture) {
    RenderPassDesc desc;
    desc.mTargets.mColor[0].mId = eRenderTargetID_GlowBlur1x;
    desc.mbClearColor = true;
    desc.mbFinishReusedInputs = true;
    mpView->CreateAndAddPass(desc, mUsage);
    RenderPass* const blur = mpView->CreateAndAddPass(desc, mUsage);
    blur->ReleaseAfter(mUsage, eRenderTargetID_GlowBlur1x);
    const std::vector<const d3d9::IDirect3DSurface9*> cleared = ExecuteRecordingClears();
    ASSERT_EQ(2u, cleared.size());
    EXPECT_NE(cleared[0], cleared[1]);
    EXPECT_EQ(2u, TakeCreatedTextures().size());
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA8 (640x360)\n"
              "Render Target eRenderTargetUsage_RGBA8 (640x360)\n",
              Dump());
}

// A pass's set binds each target's write texture at its mip level and the
// depth target's texture at the pass's size, and takes the targets' clear
// values: the last colour target's colour (ids 0 and 1 the background), the
// depth target's depth and stencil. Targets outside the pool leave what was
// there.
TEST_F(RenderTargetPoolTest, BindingASetTakesTheTexturesAndTheTargetsClearValues) {
    LinearHeap heap(65536);
    K3RenderTargetUsage usage(heap, 1280, 720);
    RenderClearValues paleClear;
    std::copy_n(std::begin({0.25f, 0.5f, 0.75f, 1.0f}), 4, paleClear.mColor);
    paleClear.mDepth = 0.5f;
    paleClear.mStencil = 7;
    const int32_t pale = usage.AddTemporary(eRenderTargetUsage_RGBA8, 64, 32, paleClear);
    RenderClearValues depthClear;
    depthClear.mDepth = 0.25f;
    depthClear.mStencil = 3;
    const int32_t depth = usage.AddTemporary(eRenderTargetUsage_DepthStencil, 64, 32, depthClear);
    const int32_t none = eRenderTargetID_None;

    struct BindCase {
        const char* mpName;
        int32_t mColor[RenderTargetSet::kColorCount];
        int32_t mMip;
        int32_t mDepth;
        float mColorExpected[4];
        float mDepthExpected;
        uint32_t mStencilExpected;
    };
    constexpr float kUntouched = 9.0f;
    const BindCase cases[] = {
        {"a temporary's own", {pale, none, none, none}, 0, none, {0.25f, 0.5f, 0.75f, 1.0f}, kUntouched, 9},
        {"the background", {eRenderTargetID_BackBufferHDR, none, none, none}, 0, eRenderTargetID_DepthBuffer,
         {0.1f, 0.2f, 0.3f, 0.0f}, 1.0f, 0},
        {"the last colour wins", {pale, eRenderTargetID_BackBufferQuarter, none, none}, 1, depth,
         {0.0f, 0.0f, 0.0f, 1.0f}, 0.25f, 3},
        {"a gap before the last", {eRenderTargetID_BackBufferQuarter, none, pale, none}, 0, none,
         {0.25f, 0.5f, 0.75f, 1.0f}, kUntouched, 9},
        {"nothing in the pool", {none, depth + 1, none, none}, 0, depth + 1,
         {kUntouched, kUntouched, kUntouched, kUntouched}, kUntouched, 9},
    };
    RenderFrame frame(heap, 1, nullptr);
    RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), {});
    std::vector<RenderPass*> passes;
    for (const BindCase& c : cases) {
        RenderPassDesc desc;
        for (int32_t slot = 0; slot < RenderTargetSet::kColorCount; ++slot) {
            desc.mTargets.mColor[slot].mId = c.mColor[slot];
            desc.mTargets.mColor[slot].mSlice = c.mMip;
        }
        desc.mTargets.mDepthId = c.mDepth;
        passes.push_back(view->CreateAndAddPass(desc, usage));
    }
    const float background[3] = {0.1f, 0.2f, 0.3f};
    K3RenderTargetPool pool;
    ASSERT_TRUE(pool.Initialize(heap, usage, background));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const BindCase& c = cases[i];
        SCOPED_TRACE(c.mpName);
        RenderClearValues clear;
        std::fill(std::begin(clear.mColor), std::end(clear.mColor), kUntouched);
        clear.mDepth = kUntouched;
        clear.mStencil = 9;
        const RenderTextureView bound = pool.BindSet(*passes[i], clear, kFence);
        for (int32_t slot = 0; slot < RenderTargetSet::kColorCount; ++slot) {
            EXPECT_EQ(pool.GetTexture(c.mColor[slot]), bound.mColor[slot].mpTexture) << slot;
            EXPECT_EQ(pool.GetEntry(c.mColor[slot]) != nullptr, bound.mColor[slot].mpTexture != nullptr) << slot;
            EXPECT_EQ(c.mMip, bound.mColor[slot].mMipLevel);
        }
        EXPECT_EQ(pool.GetTexture(c.mDepth), bound.mpDepth);
        EXPECT_EQ(pool.GetEntry(c.mDepth) != nullptr, bound.mpDepth != nullptr);
        EXPECT_EQ(passes[i]->mTargetWidth, bound.mWidth);
        EXPECT_EQ(passes[i]->mTargetHeight, bound.mHeight);
        for (int32_t channel = 0; channel < 4; ++channel)
            EXPECT_FLOAT_EQ(c.mColorExpected[channel], clear.mColor[channel]) << channel;
        EXPECT_FLOAT_EQ(c.mDepthExpected, clear.mDepth);
        EXPECT_EQ(c.mStencilExpected, clear.mStencil);
    }
    pool.EndFrame();
}

// Executed, a clearing pass clears to its target's own colour unless the
// pass brings its own.
TEST_F(ExecutedFrameTest, PassesClearToTheirTargetsColourUnlessTheyBringTheirOwn) {
    RenderClearValues paleClear;
    std::copy_n(std::begin({0.25f, 0.5f, 0.75f, 1.0f}), 4, paleClear.mColor);
    struct ClearCase {
        bool mbOwnValues;
        d3d9::D3DCOLOR mExpected;
    };
    const ClearCase cases[] = {
        {false, d3d9::D3DCOLOR_ARGB(255, 63, 127, 191)},
        {true, d3d9::D3DCOLOR_ARGB(255, 255, 0, 0)},
    };
    for (const ClearCase& c : cases) {
        RenderPassDesc desc;
        desc.mTargets.mColor[0].mId = mUsage.AddTemporary(eRenderTargetUsage_RGBA8, 64, 32, paleClear);
        desc.mbClearColor = true;
        desc.mbOwnClearValues = c.mbOwnValues;
        std::copy_n(std::begin({1.0f, 0.0f, 0.0f, 1.0f}), 4, desc.mClearColor);
        mpView->CreateAndAddPass(desc, mUsage);
    }
    const ClearRecorder recorder = ExecuteRecording();
    ASSERT_EQ(std::size(cases), recorder.mColors.size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].mExpected, recorder.mColors[i]) << i;
}

// A texture the frame pool takes is stamped with the tag, the fence of the
// frame that draws it, so a target only ever written (never sampled) stays
// pooled for the trim age after that frame instead of being destroyed at
// the next flush.
TEST_F(RenderTargetPoolTest, ATakenTargetIsKeptForTheTrimAgeAfterItsTag) {
    struct TagCase {
        uint32_t mFlushAfter;
        bool mbKept;
    };
    const TagCase cases[] = {
        {kRenderTargetTrimAge - 1, true},
        {kRenderTargetTrimAge, false},
    };
    constexpr uint32_t kTag = 40;
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.mFlushAfter);
        LinearHeap heap(65536);
        K3RenderTargetUsage usage(heap, 1280, 720);
        usage.AddUse(eRenderTargetID_Outline);
        RenderFrame frame(heap, 1, nullptr);
        frame.Prepare(usage);
        K3Texture* const texture = frame.mTargetPool.AcquireTexture(eRenderTargetID_Outline, kTag);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(kTag, texture->GetLastUsedFence());
        frame.mTargetPool.Release(eRenderTargetID_Outline);
        FlushRenderTargetReleases(kTag + c.mFlushAfter);
        EXPECT_EQ(c.mbKept ? "Render Target eRenderTargetUsage_RGBA8 (640x360)\n" : "", Dump());
        DestroyRenderTargetPool();
    }
}

// Executed frames stamp their targets with the device's next fence, so a
// written target outlives the flushes of the frames that follow.
TEST_F(ExecutedFrameTest, ExecutedTargetsAreStampedWithTheFramesFence) {
    GFXPlatformContext& context = *GetGFXPlatformContext();
    while (context.GetNextFence() <= kRenderTargetTrimAge)
        context.EndFrame();
    const uint32_t fence = context.GetNextFence();
    RenderPassDesc desc;
    desc.mTargets.mColor[0].mId = eRenderTargetID_GlowBlur2x;
    desc.mbClearColor = true;
    mpView->CreateAndAddPass(desc, mUsage);
    ExecuteRecording();
    FlushRenderTargetReleases(fence + kRenderTargetTrimAge - 1);
    EXPECT_EQ("Render Target eRenderTargetUsage_RGBA16F (320x180)\n", Dump());
}

} // namespace
