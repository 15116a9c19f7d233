#pragma once

// A frame being built with one view and its "Main_Alpha" pass, the simple
// effects of the fx_simple pack (or another), and the renderer's built-in
// geometry with the dynamic draw pool over its shared quad list: what
// immediate draws need.

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "Platform/d3d9/Device.h"
#include "../../platform/d3d9/StandInFixture.h"
#include "EffectPackFixtures.h"

#include <cstring>

#include <gtest/gtest.h>

#include <vector>

class ImmediateDrawTest : public d3d9test::StandInTest {
protected:
    static constexpr int32_t kFrame = 7;
    static constexpr int32_t kWidth = 1000;
    static constexpr int32_t kHeight = 500;

    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        JobScheduler::Get()->SetDeviceJobLimit(2);
        ASSERT_TRUE(AsyncHeap::Initialize());
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        MakeDevice(false, mDeviceParameters);
        ASSERT_NE(GFXPlatformContext::Create(mpDevice), nullptr);
        InitEffectCatalog();
        K3EffectCache::Create();
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(MemoryWith(EffectPackTest::FixtureBytes(mpPackName)), mpPackName));
        CreateBuiltInRenderResources();
        ASSERT_TRUE(DynamicDrawData::PoolExists());
        mpContext = new RenderFrameContext(mHeap, kFrame);
        mpFrame = new RenderFrame(mHeap, kFrame, mpContext);
        mpUsage = new K3RenderTargetUsage(mHeap, kWidth, kHeight);
        mpView = mpFrame->CreateView(mpFrame->CreateOverlayScene(), {});
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        mpPass = mpView->CreateAndAddPass(desc, *mpUsage);
        mSettings.mTargetWidth = kWidth;
        mSettings.mTargetHeight = kHeight;
        mWasGammaCorrect = RenderDevice::GetRenderPrefs().mbGammaCorrect;
    }
    void TearDown() override {
        RenderDevice::GetRenderPrefs().mbGammaCorrect = mWasGammaCorrect;
        Process();
        DynamicDrawData::ReleaseUsed(mpContext->GetDynamicDrawList());
        delete mpUsage;
        delete mpFrame;
        delete mpContext;
        ReleaseBuiltInRenderResources();
        K3EffectCache::Shutdown();
        GFXPlatformContext::Destroy();
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
        StandInTest::TearDown();
    }

    // Runs the frame's uploads and program jobs as the render thread would.
    void Process() {
        RenderMemoryShortfall shortfall;
        for (int32_t round = 0; round < 8; ++round) {
            if (mpContext->ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, kFrame) !=
                RenderFrameContext::eProcess_Failed)
                return;
            mpContext->RequeueJobFinishes();
        }
    }

    // A pass's draws in the order they were added.
    static std::vector<RenderInst*> DrawsOf(const RenderPass& pass) {
        std::vector<RenderInst*> draws;
        for (RenderInst* draw = pass.mDraws.GetHead(); draw; draw = draw->mpNext)
            draws.insert(draws.begin(), draw);
        return draws;
    }
    std::vector<RenderInst*> Draws() const { return DrawsOf(*mpPass); }

    // The pack's feature words of the draw's program.
    static void ExpectVariant(const RenderInst* draw, int32_t type, uint32_t staticMask, uint32_t dynamicMask) {
        const K3EffectProgram* program = draw->mpProgram;
        ASSERT_NE(nullptr, program);
        EXPECT_EQ(type, program->mpBucket->mEffectType);
        EXPECT_EQ(staticMask, program->mpBucket->mKey.mStaticFeatures);
        EXPECT_EQ(dynamicMask, program->mDynamicMask);
    }

    // A built-in shape; frames only rise, so frame 0 marks nothing.
    static const K3MeshVertexState* Mesh(int32_t slot) { return GetBuiltInVertexState(slot, 0); }

    // The floats bound to a block of the draw's own group.
    static const float* Block(const RenderInst* draw, int32_t id) {
        return draw->mParameterGroups.GetFirst()->GetPointer(id);
    }

    // The same draw twice over: its fields, its group's binding words, the
    // floats of every block it points at and the texture it binds.
    static void ExpectSameDraw(const RenderInst& expected, const RenderInst& actual) {
        EXPECT_EQ(expected.mpLabel, actual.mpLabel);
        EXPECT_EQ(expected.mSortKey, actual.mSortKey);
        EXPECT_EQ(expected.mpProgram, actual.mpProgram);
        EXPECT_EQ(0, std::memcmp(&expected.mRenderState, &actual.mRenderState, sizeof(K3RenderStateBlock)));
        EXPECT_EQ(expected.mpVertexState, actual.mpVertexState);
        EXPECT_EQ(expected.mBaseVertex, actual.mBaseVertex);
        EXPECT_EQ(expected.mMinVertexIndex, actual.mMinVertexIndex);
        EXPECT_EQ(expected.mMaxVertexIndex, actual.mMaxVertexIndex);
        EXPECT_EQ(expected.mPrimitiveType, actual.mPrimitiveType);
        EXPECT_EQ(expected.mStartIndex, actual.mStartIndex);
        EXPECT_EQ(expected.mPrimitiveCount, actual.mPrimitiveCount);
        EXPECT_EQ(expected.mInstanceCount, actual.mInstanceCount);
        const K3EffectParameterGroup* const a = expected.mParameterGroups.GetFirst();
        const K3EffectParameterGroup* const b = actual.mParameterGroups.GetFirst();
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        ASSERT_EQ(a->mBlockWords, b->mBlockWords);
        ASSERT_EQ(a->mBindingCount, b->mBindingCount);
        for (int32_t i = 0; i < a->mBindingCount; ++i) {
            SCOPED_TRACE(i);
            const K3EffectParameterBinding binding = a->GetBinding(i);
            EXPECT_EQ(a->mpBlock[i], b->mpBlock[i]) << "binding word";
            if (binding.mKind == eEffectBinding_External) {
                const uint32_t count = a->GetSlotCount(i);
                ASSERT_EQ(count, b->GetSlotCount(i));
                EXPECT_EQ(0, std::memcmp(a->GetSlotAddress(i), b->GetSlotAddress(i), count * sizeof(float)))
                    << "block of parameter " << int32_t(binding.mParameter);
            } else if (binding.mKind == eEffectBinding_Object) {
                EXPECT_EQ(a->GetSlotTexture(i), b->GetSlotTexture(i));
            } else {
                EXPECT_EQ(a->GetSlotValue(i), b->GetSlotValue(i));
            }
        }
    }

    static uint32_t GroupMask(const RenderInst* draw) {
        const K3EffectParameterGroup* group = draw->mParameterGroups.GetFirst();
        uint32_t mask = 0;
        for (int32_t i = 0; i < group->mBindingCount; ++i)
            mask |= 1u << group->GetBinding(i).mParameter;
        return mask;
    }

    // Runs the frame's program jobs and uploads, then the draw inside a
    // scene as the render thread submits it; the device's call log holds
    // only the draw's calls afterwards.
    bool RunOnDevice(const RenderInst& draw, d3d9::DeviceDrawObserver* observer = nullptr) {
        Process();
        EffectParameterBinder binder(*GetGFXPlatformContext());
        RenderDrawContext context;
        context.mpContext = GetGFXPlatformContext();
        context.mpBinder = &binder;
        context.mFrame = kFrame;
        mpDevice->SetDrawObserver(observer);
        bool bDrawn = false;
        if (mpDevice->BeginScene() == d3d9::D3D_OK) {
            mpDevice->ClearCalls();
            bDrawn = draw.Draw(context);
            mpDevice->EndScene();
        }
        mpDevice->SetDrawObserver(nullptr);
        return bDrawn;
    }

    // What the device was asked to draw.
    std::vector<d3d9::DrawCall> DrawOnDevice(const RenderInst& draw) {
        class Recorder final : public d3d9::DeviceDrawObserver {
        public:
            void OnClear(const d3d9::DeviceState&, const d3d9::ClearCall&) override {}
            void OnDraw(const d3d9::DeviceState&, const d3d9::DrawCall& call) override { mDraws.push_back(call); }
            void OnPresent(const d3d9::DeviceState&, const d3d9::IDirect3DSurface9&) override {}
            std::vector<d3d9::DrawCall> mDraws;
        } recorder;
        RunOnDevice(draw, &recorder);
        return recorder.mDraws;
    }

    // The device calls the draw made; the draw must succeed.
    std::vector<d3d9::DeviceCall> DeviceCallsOf(const RenderInst& draw) {
        EXPECT_TRUE(RunOnDevice(draw));
        return mpDevice->Calls();
    }

    // The bytes the draw's vertices left in the stand-in's vertex buffer.
    const uint8_t* UploadedVertices(const RenderInst* draw) {
        Process();
        const auto* state = static_cast<const K3MeshVertexState*>(draw->mpVertexState);
        return state->GetVertexBuffer(0)->GetPlatformBuffer()->mpVertexBuffer->Bytes();
    }

    // A test that draws other effects, or onto another back buffer, sets
    // these in its constructor.
    const char* mpPackName = "fx_simple.k3fxpack";
    d3d9::D3DPRESENT_PARAMETERS mDeviceParameters = d3d9test::WindowedParameters();
    LinearHeap mHeap{RenderThread::kSlotHeapPageSize};
    RenderFrameContext* mpContext = nullptr;
    RenderFrame* mpFrame = nullptr;
    K3RenderTargetUsage* mpUsage = nullptr;
    RenderView* mpView = nullptr;
    RenderPass* mpPass = nullptr;
    DrawSettings2D mSettings;
    bool mWasGammaCorrect = false;
};

