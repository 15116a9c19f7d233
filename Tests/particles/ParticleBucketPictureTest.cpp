// A bucket of known particles drawn the whole way: the bucket's frame (step,
// vertex job, draw after the fence), the frame prepared and executed on the
// stand-in device through particle programs of camera-facing quads, and the
// presented picture read back from its PNG. The pixels are worked out by
// hand below.

#include "../platform/d3d9/PngReader.h"
#include "../render/core/ImmediateDrawFixture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/ThreadTempHeap.h"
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
#include "Platform/d3d9/PictureObserver.h"
#include "Platform/d3d9/ShaderRecord.h"
#include "../../tools/effectpack/EffectPackWriter.h"

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr uint32_t kPictureWidth = 32;
constexpr uint32_t kPictureHeight = 18;

using Pixel = std::array<uint8_t, 4>;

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

class ParticleBucketPictureTest : public ImmediateDrawTest, public testing::WithParamInterface<Form> {
protected:
    ParticleBucketPictureTest() {
        mpPackName = "fx_scene.k3fxpack";
        mDeviceParameters = d3d9test::WindowedParameters(kPictureWidth, kPictureHeight);
    }

    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(MemoryWith(ParticlePack()), "particles.k3fxpack"));
        RenderDevice::TargetBindingDevice binding;
        binding.mpDevice = mpDevice;
        binding.mpBackBuffer = mpDevice->BackBuffer();
        binding.mpDepthSurface = mpDevice->AutoDepthStencil();
        RenderDevice::AttachTargetBinding(binding);
        mObserver.SetKeepLastFrame(true);
        mpDevice->SetDrawObserver(&mObserver);
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
        mBackgroundBefore = GetBackgroundColor();
        SetBackgroundColor(Color(0.0f, 0.2f, 0.4f, 1.0f));
        ThreadTempHeap::Create(1u << 20);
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
        ThreadTempHeap::Destroy();
        SetBackgroundColor(mBackgroundBefore);
        mpDevice->SetDrawObserver(nullptr);
        RenderDevice::DetachTargetBinding();
        StopHandleRegistry();
        ImmediateDrawTest::TearDown();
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

        Process();
        mpFrame->Prepare(mPictureUsage);
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->BeginScene());
        EXPECT_TRUE(mpFrame->Execute(nullptr));
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->EndScene());
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
        const std::string path = testing::TempDir() + "particle_picture.png";
        EXPECT_TRUE(mObserver.WriteLastPresentedPng(path));
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        PngReader::Picture picture;
        EXPECT_EQ("", PngReader::Read(bytes, picture));
        return picture;
    }

    K3RenderTargetUsage mPictureUsage{mHeap, int32_t(kPictureWidth), int32_t(kPictureHeight)};
    d3d9::PictureObserver mObserver;
    Color mBackgroundBefore;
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
    const PngReader::Picture picture = DrawAndRead(*bucket);
    ASSERT_EQ(kPictureWidth, picture.width);
    ASSERT_EQ(kPictureHeight, picture.height);
    struct Region {
        const char* mName;
        uint32_t mLeft, mTop, mRight, mBottom;   // inclusive
        Pixel mColour;
    };
    const Region regions[] = {
        {"red particle", 4, 5, 11, 13, {255, 0, 0, 255}},
        {"green particle", 20, 5, 27, 13, {0, 255, 0, 255}},
    };
    const Pixel background = {0, 51, 102, 255};
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const char* where = "background";
            Pixel expected = background;
            for (const Region& region : regions) {
                if (x >= region.mLeft && x <= region.mRight && y >= region.mTop && y <= region.mBottom) {
                    where = region.mName;
                    expected = region.mColour;
                }
            }
            const Pixel seen = picture.At(x, y);
            if (seen != expected && ++wrong <= 8)
                ADD_FAILURE() << where << " pixel (" << x << ", " << y << ") is " << int(seen[0]) << " "
                              << int(seen[1]) << " " << int(seen[2]);
        }
    }
    EXPECT_EQ(0u, wrong) << "pixels unlike the worked-out picture";
    EXPECT_EQ(0u, mObserver.Report().mOutlinedDraws) << mObserver.Report().mLastOutlineReason;
}

INSTANTIATE_TEST_SUITE_P(Forms, ParticleBucketPictureTest,
                         testing::Values(Form{"instanced", 1u << RenderDevice::eCap_VertexShader3},
                                         Form{"four_corners", 0u}),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.mpName); });

} // namespace
