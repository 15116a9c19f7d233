// The boat's paint as write_demo_content writes it, in a whole engine: the
// material set loads with its compiled data and builds its runtime set, and
// a material instance on the boat, owned by the boat's mesh object, turns
// it into the parameter blocks and texture binding the data asks for: the
// paint colour, the colour the pre-shader program fades with time, and the
// boat's texture in the first material sampler.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/app/content/DemoMaterialContent.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Flag = K3MaterialInstance::Flag;

// The effect's id of the first material sampler: texture slot 0.
constexpr int32_t kFirstMaterialSampler = 47;
// Where the boat's mesh would place the pixel block in its effect buffer;
// the floats around it must stay untouched.
constexpr uint32_t kPixelBlockOffset = 8;
constexpr uint32_t kBufferFloats = 24;

class DemoPaint : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ScriptManager::ExecuteText(String("SceneOpen(\"harbour\")"));
        RunFrames(2);
        mpBoat = Agent::FindAgent(Symbol("boat"));
        ASSERT_TRUE(mpBoat);
        mpMesh = static_cast<RenderObject_Mesh*>(
            AgentModules::FindModuleObject(mpBoat.Get(), GetMetaClassDescription<RenderObject_Mesh>()));
        ASSERT_NE(mpMesh, nullptr);
        mhPaint = Handle<PropertySet>(Symbol(DemoMaterial::kBoatPaintName));
        ASSERT_NE(mhPaint.Get(), nullptr);
        // The test's draws come after the engine's frames so far.
        mhBoatTexture = Handle<K3Texture>(Symbol(DemoMaterial::kBoatTextureName));
        ASSERT_NE(mhBoatTexture.Get(), nullptr);
        mFrame = int32_t(mhBoatTexture.Get()->GetLastUsedFrame()) + 10;
    }
    void TearDown() override {
        mInstance.Teardown();
        mInstance.mhPropertySet.Clear();
        mInstance.mhDefaultMaterial.Clear();
        mInstance.mhMaterial.Clear();
        mhPaint.Clear();
        mhBoatTexture.Clear();
        mpBoat = nullptr;
        EngineFixture::TearDown();
    }

    // The instance on the boat's agent set for a quality, with its blocks
    // in storage of their sizes; the agent inherits the material's runtime
    // set, which brings the renamed visibility, from the boat's mesh.
    bool SetUpPaint(int32_t quality) {
        mInstance.Init(mpMesh, Handle<PropertySet>(mpBoat->GetAgentPropertiesHandle()), Symbol("boat_paint"), mhPaint);
        if (!mInstance.Setup({quality, false}))
            return false;
        for (int32_t b = 0; b < kMaterialParameterBlockCount; ++b) {
            mBlocks[b].assign(mInstance.mParameterBlocks[b].mCount, 0.0f);
            mInstance.SetParameterBlock(b, mBlocks[b].data(), b == 1 ? kPixelBlockOffset : 0);
        }
        mInstance.ApplyCurrentValues();
        K3MaterialData* const data = K3MaterialData::FindInSet(*mhPaint.Get());
        PropertySet* const agent = mpBoat->GetAgentProperties();
        // The boat's mesh made the runtime set a parent of the boat's scene
        // set, which the agent inherits; this instance came later and hears
        // the current values now.
        EXPECT_TRUE(agent->IsMyParent(data->mhRuntimeProperties, true)) << "through the boat's mesh";
        agent->CallAllCallbacks(&mInstance);
        PropertySet::ProcessPendingCallbacks();
        return mInstance.mTextureBindings.CreateFromSet(mHeap, Samplers());
    }

    static EffectParameterSet Samplers() {
        EffectParameterSet samplers;
        samplers.Add(kFirstMaterialSampler);
        return samplers;
    }

    // One draw in the next frame at the time: Update, then the frame's
    // uploads applied, here on the main thread, so the render thread is
    // left idle first (it applies the engine's own frames' uploads).
    void Draw(float time) {
        RenderThread::Flush();
        const int32_t frame = ++mFrame;
        RenderFrameContext context(mHeap, frame);
        mInstance.MarkPreShadersDirty();
        mInstance.Update(&context, &mBuffer, {}, time);
        mQueuedBytes = context.GetQueuedBytes(eGFXKind_EffectParameter);
        RenderMemoryShortfall shortfall;
        ASSERT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, frame),
                  RenderFrameContext::eProcess_Done);
    }

    // Bound to the first material sampler and marked used in the last draw.
    void ExpectBoatTextureBound() {
        const int32_t binding = mInstance.mTextureBindings.FindBinding(kFirstMaterialSampler);
        ASSERT_GE(binding, 0);
        EXPECT_EQ(mInstance.mTextureBindings.GetBinding(binding).mKind, eEffectBinding_Object);
        EXPECT_EQ(mInstance.mTextureBindings.GetSlotTexture(binding), mhBoatTexture.Get());
        EXPECT_EQ(mhBoatTexture.Get()->GetLastUsedFrame(), uint32_t(mFrame)) << "stamped while visible";
    }

    // The uploaded buffer: the pixel block's floats at its offset, zero
    // elsewhere.
    void ExpectUploadedPixelBlock(const std::vector<float>& block) const {
        const float* const uploaded = mBuffer.GetCPUData();
        ASSERT_NE(uploaded, nullptr);
        for (uint32_t i = 0; i < kBufferFloats; ++i) {
            const bool bInBlock = i >= kPixelBlockOffset && i < kPixelBlockOffset + block.size();
            EXPECT_EQ(uploaded[i], bInBlock ? block[i - kPixelBlockOffset] : 0.0f) << "float " << i;
        }
    }

    Ptr<Agent> mpBoat;
    RenderObject_Mesh* mpMesh = nullptr;
    Handle<PropertySet> mhPaint;
    Handle<K3Texture> mhBoatTexture;
    int32_t mFrame = 0;
    K3MaterialInstance mInstance;
    std::vector<float> mBlocks[kMaterialParameterBlockCount];
    LinearHeap mHeap{65536};
    K3EffectParameterBuffer mBuffer;
    uint32_t mQueuedBytes = 0;
};

std::vector<float> ColorFloats(const Color& color, float scale = 1.0f) {
    return {color.r * scale, color.g * scale, color.b * scale, color.a * scale};
}

// A pixel block of the paint: its colours, then the texture transform at
// rest (the identity matrix, no move).
std::vector<float> PixelBlock(std::vector<float> colors) {
    colors.resize(DemoMaterial::kTransformMatrixOffset, 0.0f);
    colors.insert(colors.end(), {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    return colors;
}

TEST_F(DemoPaint, ThePaintLoadsWithItsCompiledDataAndRuntimeSet) {
    K3MaterialData* const data = K3MaterialData::FindInSet(*mhPaint.Get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mVersion, K3MaterialData::kVersion);
    EXPECT_EQ(data->mMaterialName, Symbol("boat_paint"));
    EXPECT_EQ(data->GetRuntimeName(Symbol("Material - Visible"), true),
              Symbol(DemoMaterial::kVisibleRuntimeKey));
    PropertySet* const runtime = data->mhRuntimeProperties.IsEmpty() ? nullptr : data->mhRuntimeProperties.Get();
    ASSERT_NE(runtime, nullptr);
    bool bVisible = false;
    EXPECT_TRUE(runtime->GetKeyValue(Symbol(DemoMaterial::kVisibleRuntimeKey), bVisible, 0));
    EXPECT_TRUE(bVisible);

    // The faded entry and the plain one, both with the texture transform.
    const struct {
        int32_t mQuality;
        int32_t mPreShaders;
        uint32_t mPixelFloats;
        uint32_t mPreShaderFloats;
    } entries[] = {{0, 1, DemoMaterial::kTransformPixelBlockFloats, DemoMaterial::kPreShaderBlockFloats},
                   {1, 0, DemoMaterial::kTransformPixelBlockFloats, 0}};
    for (const auto& row : entries) {
        SCOPED_TRACE(row.mQuality);
        const K3MaterialCompiledData* const entry = data->GetCompiledData(row.mQuality);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mParameters.GetSize(), 1);
        ASSERT_EQ(entry->mTextures.GetSize(), 1);
        EXPECT_EQ(entry->mTextures[0].mTextureName, Symbol(DemoMaterial::kBoatTextureName));
        EXPECT_EQ(entry->mPreShaders.GetSize(), row.mPreShaders);
        EXPECT_EQ(entry->mParameterBufferScalarSize[eMaterialShaderStage_Pixel], row.mPixelFloats);
        EXPECT_EQ(entry->mPreShaderParameterBufferScalarSize, row.mPreShaderFloats);
        ASSERT_EQ(entry->mPasses.GetSize(), 1);
        EXPECT_EQ(entry->mPasses[0].mPassType, eMaterialPass_Main);
    }
}

// The colour stays at 0 of the pixel block; the pre-shader program writes
// colour * (1 - saturate(time / 4)) at 4, worked out here by hand.
TEST_F(DemoPaint, UpdateFadesThePaintWithTimeAndBindsTheBoatTexture) {
    ASSERT_TRUE(SetUpPaint(0));
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_Visible) << "through the runtime set";
    mBuffer.SetSize(kBufferFloats, 1);
    const Color paint = DemoMaterial::kPaintColor;
    const struct {
        float mTime;
        float mRemaining;
    } draws[] = {{1.0f, 0.75f}, {2.0f, 0.5f}, {6.0f, 0.0f}};
    for (const auto& draw : draws) {
        SCOPED_TRACE(draw.mTime);
        Draw(draw.mTime);
        std::vector<float> colors = ColorFloats(paint);
        const std::vector<float> faded = ColorFloats(paint, draw.mRemaining);
        colors.insert(colors.end(), faded.begin(), faded.end());
        const std::vector<float> expected = PixelBlock(colors);
        EXPECT_EQ(mBlocks[1], expected);
        EXPECT_EQ(mBlocks[2], ColorFloats(paint)) << "the program's input";
        EXPECT_EQ(mQueuedBytes, DemoMaterial::kTransformPixelBlockFloats * sizeof(float));
        ExpectUploadedPixelBlock(expected);
        EXPECT_EQ(mInstance.mFlags & Flag::eFlag_RebuildAll, 0u);
        ExpectBoatTextureBound();
    }
}

// The lower quality has no program: the colour alone, at every time.
TEST_F(DemoPaint, TheLowerQualityDrawsThePaintUnfaded) {
    ASSERT_TRUE(SetUpPaint(1));
    EXPECT_EQ(mInstance.mParameterBlocks[2].mCount, 0u);
    mBuffer.SetSize(kBufferFloats, 1);
    Draw(2.0f);
    EXPECT_EQ(mBlocks[1], PixelBlock(ColorFloats(DemoMaterial::kPaintColor)));
    ExpectUploadedPixelBlock(PixelBlock(ColorFloats(DemoMaterial::kPaintColor)));
    ExpectBoatTextureBound();
}

} // namespace
