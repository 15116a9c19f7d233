// A bucket of known particles drawn the whole way: the bucket's frame (step,
// vertex job, draw after the fence), the frame prepared and executed on the
// stand-in device through particle programs of camera-facing quads, and the
// presented picture read back from its PNG. The pixels are worked out by
// hand below.

#include "../render/core/PictureDrawFixture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleBucketRender.h"
#include "GameEngine/particles/ParticleEmitterState.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/K3EffectPack.h"
#include "GameEngine/render/core/RenderDeviceState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "Platform/d3d9/ShaderRecord.h"
#include "../../tools/effectpack/EffectPackWriter.h"

#include <memory>
#include <ostream>
#include <string>

namespace {

// Both particle effects at the features a plain sprite bucket asks for
// (with and without vertex textures): quads turned by the camera block's
// right and up, coloured by the particle's colour.
std::vector<uint8_t> ParticlePack() {
    EffectPackWriter writer;
    d3d9::ShaderRecord quads;
    quads.mStage = d3d9::ShaderStage::Vertex;
    quads.mWorldRegister = 27;
    quads.mCameraAxesRegister = 18;
    const uint64_t inputs = 1u << eVertexSemantic_Position | 1u << eVertexSemantic_Tangent |
                            1u << eVertexSemantic_Color | 1u << eVertexSemantic_TexCoord;
    const int32_t vertex =
        writer.AddShader(eEffectShader_Vertex, {{0, 0, 27}, {3, 27, 9}}, d3d9::WriteShaderRecord(quads), inputs);
    d3d9::ShaderRecord colour;
    colour.mStage = d3d9::ShaderStage::Pixel;
    const int32_t pixel = writer.AddShader(eEffectShader_Pixel, {}, d3d9::WriteShaderRecord(colour));
    EffectPackPassDesc pass;
    pass.mVertexShader = vertex;
    pass.mPixelShader = pixel;
    for (const int32_t type : {int32_t(eEffectKind_Particle), int32_t(eEffectKind_ParticleNoFog)})
        for (uint32_t technique = 0; technique < kEffectPackTechniqueCount; ++technique)
            for (const uint64_t features : {uint64_t(0), FromStaticFeatureBits(0x400)})
                writer.AddProgram(type, features, technique, {pass});
    const std::vector<uint8_t> payload = writer.Build();
    std::vector<uint8_t> stored = {'N', 'C', 'Q', 'B'};
    for (int i = 0; i < 8; ++i)
        stored.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
    stored.insert(stored.end(), payload.begin(), payload.end());
    return stored;
}

// The stream form the device's capabilities choose.
struct Form {
    const char* mpName;
    uint32_t mCapabilities;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.mpName; }

class ParticleBucketPictureTest : public PictureDrawTest, public testing::WithParamInterface<Form> {
protected:
    ParticleBucketPictureTest() { mScratchBytes = 1u << 20; }

    void SetUp() override {
        PictureDrawTest::SetUp();
        StartHandleRegistry();
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(MemoryWith(ParticlePack()), "particles.k3fxpack"));
        mSavedCapabilities = RenderDeviceDetail::State().mCapabilities;
        mSprite.mSpriteSize = Vector2(1.0f, 1.0f);
        mSprite.mBlendMode = BlendMode(eBlendMode_Normal);
        HandleObjectInfoRegistry::Get()->SetObject(mhSprite, ResourceAddress::ConstructFromString(String("spark.sprite")),
                                                   &mSprite, GetMetaClassDescription<ParticleSprite>());
        mSet.SetTimeScale(1.0f);
        // Drawn at every depth: the camera looks down -z, so z 0.5 is depth -0.5.
        mpState = ParticleEmitterState::Create();
        mpState->SetFadeNear(-10.0f, -10.0f);
        mpState->SetFadeFar(10.0f, 10.0f);
        mpState->mGlobalAlpha = 1.0f;
    }

    void TearDown() override {
        mpState = nullptr;
        mhSprite.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        RenderDeviceDetail::State().mCapabilities = mSavedCapabilities;
        StopHandleRegistry();
        PictureDrawTest::TearDown();
    }

    ParticleSpawnData Particle(const Vector3& position, float sizeX, float sizeY, const float (&colour)[4]) const {
        ParticleSpawnData record;
        record.mpState = mpState.Get();
        record.mPosition = position;
        record.mSizeX = sizeX;
        record.mSizeY = sizeY;
        record.mLifetime = 10.0f;
        std::copy(std::begin(colour), std::end(colour), record.mColor);
        return record;
    }

    // The bucket's frame in a scene view onto the back buffer, seen through
    // the default camera, then the frame executed and presented; the PNG
    // the picture leaves of it.
    PngReader::Picture DrawAndRead(ParticleBucket& bucket) {
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateScene(RenderSceneDesc()), RenderViewDesc());
        for (const int32_t type : {ePassType_MainPostShadows, ePassType_MainAlpha}) {
            RenderPassDesc desc;
            desc.mPassType = type;
            desc.mbBackBuffer = true;
            desc.mbClearColor = desc.mbClearDepth = type == ePassType_MainPostShadows;
            view->CreateAndAddPass(desc, mPictureUsage);
        }
        mSet.Update(0.25f);
        RenderObjectViewBlock block;
        block.mpViews[0] = view;
        RenderObjectViews views;
        views.mpFirst = views.mpLast = &block;
        views.mLastCount = 1;
        FrameJobs jobs;
        jobs.Init(mHeap);
        jobs.GetCounter().AddRef();
        const RenderObjectFrameContext context{mpFrame, &jobs, &mPictureUsage, kFrame};
        bucket.Render(context, views);
        EXPECT_TRUE(jobs.Complete());
        jobs.Destroy();

        return PresentAndRead("particle_picture.png");
    }

    uint32_t mSavedCapabilities = 0;
    ParticleSprite mSprite;
    HandleBase mhSprite;
    SceneParticleSet mSet{nullptr};
    Ptr<ParticleEmitterState> mpState;
};

// The default camera maps world x 0..1 onto the 32 columns and y 1..0 onto
// the 18 rows. Each quad spans its size about its centre: the red one,
// centre (0.25, 0.5) and size (0.25, 0.5), covers screen x 4..12 and y
// 4.5..13.5, so columns 4..11 and rows 5..13; the green one, centre
// (0.75, 0.5), columns 20..27 of the same rows. A bucket halves the spawn
// colour, so the spawn colours are 2. Everything else keeps the background.
TEST_P(ParticleBucketPictureTest, KnownParticlesCoverTheWorkedOutPixels) {
    RenderDeviceDetail::State().mCapabilities = GetParam().mCapabilities;
    ParticleBucketKey key;
    key.mhSprite = Handle<ParticleSprite>(mhSprite);
    key.mAlphaMode = eBlendMode_Normal;
    key.mQualityLevel = GetRenderQualityLevel();
    const std::unique_ptr<ParticleBucket> bucket(CreateParticleBucket(key, mSet, 0));
    ASSERT_NE(nullptr, bucket);
    const ParticleSpawnData particles[] = {
        Particle(Vector3(0.25f, 0.5f, 0.5f), 0.25f, 0.5f, {2.0f, 0.0f, 0.0f, 2.0f}),
        Particle(Vector3(0.75f, 0.5f, 0.5f), 0.25f, 0.5f, {0.0f, 2.0f, 0.0f, 2.0f}),
    };
    bucket->AddParticles(particles, 2);
    ExpectPicture(DrawAndRead(*bucket), {
        {"red particle", 4, 5, 11, 13, {255, 0, 0, 255}},
        {"green particle", 20, 5, 27, 13, {0, 255, 0, 255}},
    });
}

INSTANTIATE_TEST_SUITE_P(Forms, ParticleBucketPictureTest,
                         testing::Values(Form{"instanced", 1u << RenderDevice::eCap_VertexShader3},
                                         Form{"four_corners", 0u}),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.mpName); });

} // namespace
