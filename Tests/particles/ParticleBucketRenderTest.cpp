// Particle buckets in the renderer: the render set-up (parameter blocks,
// blend classes, effect features), and the frame: culling by the last
// step's bounds, one draw per seeing view, the update job and the vertex
// jobs behind the frame's fence, and the primitives set after it. The
// bucket here is a small variant whose step and vertex job only record.

#include "../render/core/ImmediateDrawFixture.h"
#include "../support/HandleRegistryFixture.h"
#include "../support/PostEffectTestPack.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleBucketRender.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/RenderDeviceState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// A variant that records: its step adds up dt (and may kill everything),
// its vertex job writes one position per vertex, (i, 0, 0.5) for
// particle i, and publishes the count.
class RecordingBucket final : public ParticleBucket {
public:
    // The declaration and the hash describe the same single attribute, three floats of position,
    // and must change together with what WriteVertices writes. Both are in place before
    // SetUpRender is called.
    RecordingBucket(const ParticleBucketKey& key, SceneParticleSet* set) : ParticleBucket(key, set) {
        mVertexDeclaration.mElements[0][0] = 2;   // three floats
        mVertexDeclaration.mElements[0][1] = eVertexSemantic_Position;
        mVertexDeclaration.mCount = 1;
        const K3MeshAttributeDesc position{2, eVertexSemantic_Position, 0};
        mVertexDeclaration.mHash = DynamicDrawData::ComputeLayoutKey(&position, 1);
        SetUpRender();
    }

    int32_t GetParticleCount() const override { return mCount.load(); }
    // Called from the frame's update job. The vector has no lock, so tests read it after DrawFrame
    // has completed the jobs.
    void Simulate(float dt) override {
        mSimulated.push_back(dt);
        if (mbStepKills)
            mCount = 0;
    }
    // Counts the calls, so a test can tell a bucket that was emptied from one whose step killed
    // its particles.
    void EmptyParticles() override {
        mCount = 0;
        ++mEmptied;
    }
    ParticleVertexJobFunction GetVertexJobFunction() const override { return &WriteVertices; }

    void SetBounds(const Vector3& low, const Vector3& high) {
        mBoundsMin = low;
        mBoundsMax = high;
    }

    // Written by the test and by the step, and read by the vertex job, which may run on another
    // thread.
    std::atomic<int32_t> mCount{0};
    std::vector<float> mSimulated;
    std::atomic<int32_t> mVertexJobs{0};
    int32_t mEmptied = 0;
    bool mbStepKills = false;
    // The acquisition (1 the first) that finds no room.
    int32_t mRefusedAcquisition = 0;

protected:
    bool AcquireViewVertices(RenderView& view, const DynamicDrawRequest& request,
                             DynamicDrawResult& result) override {
        // The counter goes up before the comparison, so the first call is number 1 and the default
        // of 0 refuses none. It runs on over the bucket's whole life, across views and frames.
        if (++mAcquisitions == mRefusedAcquisition)
            return false;
        return ParticleBucket::AcquireViewVertices(view, request, result);
    }

private:
    // Writes three floats per vertex and one or four vertices per particle: three particles take
    // 36 floats with four corners and 9 when instanced. The x value carries the particle's index,
    // so a test can recognise which particle a vertex came from.
    static void WriteVertices(ParticleViewJob& job) {
        // The cast is unchecked; it holds because this function is handed out by RecordingBucket's
        // own GetVertexJobFunction.
        auto& bucket = static_cast<RecordingBucket&>(*job.mpBucket);
        const int32_t count = bucket.GetParticleCount();
        const int32_t corners = job.mbFourCorner ? 4 : 1;
        float* out = reinterpret_cast<float*>(job.mpVertices);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t k = 0; k < corners; ++k) {
                *out++ = float(i);
                *out++ = 0.0f;
                *out++ = 0.5f;
            }
        *job.mpCount = count;
        ++bucket.mVertexJobs;
        // Must come last: whoever waits on the fence reads the published count, and the test the
        // job counter, once it is released.
        job.mpFence->Release(true);
    }

    int32_t mAcquisitions = 0;
};

// A loaded sprite of 4 x 2 cells, 2 x 3 in size, with the blend mode.
class HeldSprite {
public:
    // Registers the address of its own member under the handle, so the object has to outlive the
    // buckets whose keys hold that handle. The tests declare it before the bucket, which is
    // therefore destroyed first.
    explicit HeldSprite(int32_t blendMode) {
        mSprite.mTextureX = 4;
        mSprite.mTextureY = 2;
        mSprite.mSpriteSize = Vector2(2.0f, 3.0f);
        mSprite.mBlendMode = BlendMode(blendMode);
        HandleObjectInfoRegistry::Get()->SetObject(mHandle, ResourceAddress::ConstructFromString(String("spark.sprite")),
                                                   &mSprite, GetMetaClassDescription<ParticleSprite>());
    }
    // Withdraws the registered pointer, which would otherwise dangle for any handle still around.
    ~HeldSprite() { mHandle.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr); }
    Handle<ParticleSprite> Get() const { return Handle<ParticleSprite>(mHandle); }

private:
    ParticleSprite mSprite;
    HandleBase mHandle;
};

// The count is in bytes and must be a multiple of four, since that many bytes are copied into
// count / 4 words. Copying avoids any alignment demand on the source.
std::vector<uint32_t> Words(const uint8_t* bytes, uint32_t count) {
    std::vector<uint32_t> words(count / 4);
    std::memcpy(words.data(), bytes, count);
    return words;
}

// ---- Render set-up ----

class ParticleBucketSetUpTest : public HandleRegistryFixture {
protected:
    // Declared in the fixture so that it outlives the buckets, which are locals of the test bodies
    // and hold a pointer to it.
    SceneParticleSet mSet{nullptr};
};

TEST_F(ParticleBucketSetUpTest, BatchAndPivotBlocksHoldTheKeyAndSpriteValues) {
    HeldSprite sprite(eBlendMode_Alpha);
    ParticleBucketKey key;
    key.mhSprite = sprite.Get();
    key.mAlphaRef = 0.25f;
    key.mPivotX = 0.5f;
    key.mPivotY = -0.25f;
    RecordingBucket bucket(key, &mSet);
    const ParticleBucketRenderData& data = bucket.GetRenderData();
    // The bit pattern of 1.0f. Comparing words instead of floats checks the exact layout, integers
    // included. 0x3E800000 further down is 0.25, the key's alpha reference.
    const uint32_t one = 0x3F800000;
    const std::vector<uint32_t> batch = {one, one, 0, 0, one, one, 0, 0, one, one, 0, 0, one, one, 0, 0,
                                         one, one, 0, 0, one, one, 0, 0, 0,   0x3E800000, 0};
    EXPECT_EQ(batch, Words(data.mParameterData + ParticleBucketRenderData::kBatchOffset, kParticleBatchBytes));
    // The sprite's cell counts 4 and 2 are stored as integers, while the pivots 0.5 and -0.25
    // beside them are float bit patterns.
    const std::vector<uint32_t> pivot = {4, 2, 0x3F000000, 0xBE800000};
    EXPECT_EQ(pivot, Words(data.mParameterData + ParticleBucketRenderData::kPivotOffset, kParticlePivotBytes));
    EXPECT_EQ(2.0f, bucket.GetSpriteSizeX());
    EXPECT_EQ(3.0f, bucket.GetSpriteSizeY());
}

TEST_F(ParticleBucketSetUpTest, BlendClassesChooseThePassAndTheState) {
    // The first five values after the name are inputs and the rest are expectations. Category 4
    // goes with opaque, 5 with blended and 8 with blended at low resolution. The mode comes from
    // the key unless that is -1, then from the sprite; Normal, Default and a number past the last
    // mode all end as opaque.
    const struct {
        const char* mpName;
        int32_t mKeyMode;
        int32_t mSpriteMode;
        uint8_t mbLowResolution;
        uint8_t mbSoftDepthTest;
        uint8_t mbDepthTest;
        int32_t mCategory;
        uint32_t mZWrite, mZEnable, mColorWrite, mSeparateAlpha, mDestBlendAlpha;
        uint32_t mBlendFlags;
        bool mbSoftDepthBit;
    } cases[] = {
        {"key -1 takes the sprite's Normal: opaque", -1, eBlendMode_Normal, 0, 0, 1, 4, 1, 1, 15, 0, 0, 0, false},
        {"key and sprite Default: opaque", -1, eBlendMode_Default, 0, 0, 0, 4, 1, 0, 15, 0, 0, 0, false},
        {"key -1 takes the sprite's Add: blended", -1, eBlendMode_Add, 0, 0, 1, 5, 0, 1, 7, 0, 0, 0, false},
        {"the key's mode wins over the sprite's", eBlendMode_Alpha, eBlendMode_Normal, 0, 0, 0, 5, 0, 0, 7, 0, 0,
         kBlendFlag_Alpha, false},
        {"alpha test flags", eBlendMode_AlphaAlphaTest, eBlendMode_Alpha, 0, 0, 1, 5, 0, 1, 7, 0, 0,
         kBlendFlag_Alpha | kBlendFlag_AlphaTest, false},
        {"low resolution", eBlendMode_Alpha, eBlendMode_Alpha, 1, 0, 1, 8, 0, 0, 15, 1, eBlendFactor_InverseSourceAlpha,
         kBlendFlag_Alpha, false},
        {"low resolution is for blended modes only", eBlendMode_Normal, eBlendMode_Alpha, 1, 0, 1, 4, 1, 1, 15, 0, 0, 0,
         false},
        {"beyond the last mode: opaque", 15, eBlendMode_Alpha, 0, 0, 1, 4, 1, 1, 15, 0, 0, 0, false},
        {"soft depth test", eBlendMode_Alpha, eBlendMode_Alpha, 0, 1, 1, 5, 0, 1, 7, 0, 0, kBlendFlag_Alpha, true},
        {"soft at low resolution keeps the bit off", eBlendMode_Alpha, eBlendMode_Alpha, 1, 1, 1, 8, 0, 0, 15, 1,
         eBlendFactor_InverseSourceAlpha, kBlendFlag_Alpha, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        HeldSprite sprite(c.mSpriteMode);
        ParticleBucketKey key;
        key.mhSprite = sprite.Get();
        key.mAlphaMode = c.mKeyMode;
        key.mbLowResolution = c.mbLowResolution;
        key.mbSoftDepthTest = c.mbSoftDepthTest;
        key.mbDepthTest = c.mbDepthTest;
        RecordingBucket bucket(key, &mSet);
        const ParticleBucketRenderData& data = bucket.GetRenderData();
        const K3RenderStateBlock& state = data.mRenderState;
        EXPECT_EQ(c.mCategory, data.mPassCategory);
        EXPECT_EQ(c.mZWrite, state.GetValue(eRenderState_ZWrite));
        EXPECT_EQ(c.mZEnable, state.GetValue(eRenderState_ZEnable));
        // 15 writes all four channels and 7 leaves the target's alpha alone. Blended particles at
        // full resolution use 7; at low resolution alpha is written as well, with a separate blend
        // of its own.
        EXPECT_EQ(c.mColorWrite, state.GetValue(eRenderState_ColorWrite));
        EXPECT_EQ(c.mSeparateAlpha, state.GetValue(eRenderState_SeparateAlphaBlend));
        EXPECT_EQ(c.mDestBlendAlpha, state.GetValue(eRenderState_DestBlendAlpha));
        EXPECT_EQ(0u, state.GetValue(eRenderState_CullMode));
        EXPECT_EQ(c.mBlendFlags, data.mBlendFlags);
        // The soft depth test shows up as bit 0x2 of the category flags. It stays off at low
        // resolution even when the key asks for it, where ZEnable is also 0 although the key wants
        // a depth test.
        EXPECT_EQ(c.mbSoftDepthBit, (bucket.GetCategoryFlags() & 0x2) != 0);
    }
}

TEST_F(ParticleBucketSetUpTest, EffectFeaturesFollowTheKey) {
    // Expected masks for the colour and the depth effect. The bits add up: the last row joins
    // 0x180 for streaks, 0x200 for smooth animation and 0x40 for soft depth into 0x3C0, and the
    // depth effect lacks the 0x40, which leaves 0x380.
    const struct {
        const char* mpName;
        int32_t mGeometry;
        uint8_t mbSmooth, mbSoft, mbLowResolution, mbFaceDirection;
        uint32_t mColour, mDepth;
    } cases[] = {
        {"plain sprite", 1, 0, 0, 0, 0, 0, 0},
        {"smooth animation in both", 1, 1, 0, 0, 0, 0x200, 0x200},
        {"soft depth in the colour pass only", 1, 0, 1, 0, 0, 0x40, 0},
        {"low resolution fetches depth too", 1, 0, 0, 1, 0, 0x40, 0},
        {"streaks face in 3D", 3, 0, 0, 0, 0, 0x180, 0x180},
        {"streaks ignore the face-direction byte", 3, 0, 0, 0, 1, 0x180, 0x180},
        {"quads rotate in 3D, without a rotation texture", 2, 0, 0, 0, 1, 0x800, 0x800},
        {"sprites facing their direction", 1, 0, 0, 0, 1, 0x80, 0x80},
        {"everything at once", 3, 1, 1, 0, 0, 0x3C0, 0x380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        ParticleBucketKey key;
        key.mGeometryType = c.mGeometry;
        key.mbSmoothAnimation = c.mbSmooth;
        key.mbSoftDepthTest = c.mbSoft;
        key.mbLowResolution = c.mbLowResolution;
        key.mbFaceDirection = c.mbFaceDirection;
        RecordingBucket bucket(key, &mSet);
        // A new bucket starts with its features marked dirty. UpdateEffectVariant works out both
        // masks and clears the mark, so the masks are to be read after that call.
        ASSERT_TRUE(bucket.GetRenderDirty() & RenderObjectInterface::eDirty_ShaderFeatures);
        bucket.UpdateEffectVariant();
        EXPECT_EQ(c.mColour, bucket.GetRenderData().mEffectFeatures[0]);
        EXPECT_EQ(c.mDepth, bucket.GetRenderData().mEffectFeatures[1]);
        EXPECT_FALSE(bucket.GetRenderDirty() & RenderObjectInterface::eDirty_ShaderFeatures);
    }
}

TEST_F(ParticleBucketSetUpTest, ANamedParticleGroupIsTheSetsGroupOfThatName) {
    ParticleBucketKey key;
    key.mParticleGroup = Symbol("sparks");
    RecordingBucket bucket(key, &mSet);
    EXPECT_EQ(mSet.FindAffectorGroup(Symbol("sparks"), false), bucket.GetRenderData().mpAffectorGroup);
    // Needed beside the comparison above, which two null pointers would also pass.
    EXPECT_NE(nullptr, bucket.GetRenderData().mpAffectorGroup);
    RecordingBucket plain(ParticleBucketKey(), &mSet);
    EXPECT_EQ(nullptr, plain.GetRenderData().mpAffectorGroup);
}

// ---- After the fence ----

TEST(ParticleBucketFinishDraw, PrimitivesComeFromThePublishedCount) {
    // With four corners each particle has its own four vertices: 3 particles make 12, so the
    // highest index is 11, with 6 triangles in one instance. Instanced, the quad's indices 0 to 3
    // and its 2 triangles stay fixed and the particle count becomes the instance count. A count of
    // zero leaves type 0 and no triangles in both forms.
    const struct {
        bool mbFourCorner;
        int32_t mCount;
        uint16_t mType, mMax, mPrimitives, mInstances;
    } cases[] = {
        {true, 3, ePrimitive_TriangleList, 11, 6, 1},
        {true, 1, ePrimitive_TriangleList, 3, 2, 1},
        {false, 3, ePrimitive_TriangleList, 3, 2, 3},
        {false, 1000, ePrimitive_TriangleList, 3, 2, 1000},
        {true, 0, 0, RenderInst::kNoMaxVertexIndex, 0, 0},
        {false, 0, 0, RenderInst::kNoMaxVertexIndex, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mbFourCorner << " " << c.mCount);
        RenderInst colour;
        RenderInst depth;
        // The first round has no depth draw and checks that a null one is accepted; the second
        // fills both. The colour draw is set twice with the same values, so both can be checked
        // together afterwards.
        for (const bool bDepth : {false, true}) {
            ParticleDrawRecord record;
            record.mpColorDraw = &colour;
            record.mpDepthDraw = bDepth ? &depth : nullptr;
            record.mCount = c.mCount;
            record.mbFourCorner = c.mbFourCorner;
            ParticleBucket::FinishDraw(record);
        }
        for (const RenderInst* const draw : {&colour, &depth}) {
            EXPECT_EQ(c.mType, draw->mPrimitiveType);
            EXPECT_EQ(0, draw->mMinVertexIndex);
            EXPECT_EQ(c.mMax, draw->mMaxVertexIndex);
            EXPECT_EQ(0, draw->mStartIndex);
            EXPECT_EQ(c.mPrimitives, draw->mPrimitiveCount);
            EXPECT_EQ(c.mInstances, draw->mInstanceCount);
        }
    }
}

// ---- The frame ----

// Views with the passes the case asks for, seeing through the unit cube
// (identity camera: x and y in -1..1, z in 0..1), the particle set's frame
// time, the frame's jobs, and a sprite.
class ParticleBucketFrameJobs : public ImmediateDrawTest {
protected:
    // The registry has to run before the sprite is made, because HeldSprite registers itself
    // there. The device capabilities are saved because they are global state that a test may
    // overwrite.
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        mpSprite = std::make_unique<HeldSprite>(eBlendMode_Alpha);
        mSavedCapabilities = RenderDeviceDetail::State().mCapabilities;
        mSet.SetTimeScale(1.0f);
    }
    // Undoes SetUp in reverse. The sprite must go before the registry stops, as its destructor
    // still reaches through the handle to its registry entry.
    void TearDown() override {
        RenderDeviceDetail::State().mCapabilities = mSavedCapabilities;
        mpSprite.reset();
        StopHandleRegistry();
        ImmediateDrawTest::TearDown();
    }

    // A key whose bucket can be drawn: it needs a sprite and the current quality level, since
    // without either the bucket is emptied instead.
    ParticleBucketKey Key() const {
        ParticleBucketKey key;
        key.mhSprite = mpSprite->Get();
        key.mQualityLevel = GetRenderQualityLevel();
        return key;
    }

    // Makes the view in a scene of its own, with just the passes listed, and adds it to the views
    // that DrawFrame shows the bucket to. Views pile up across calls, so tests that loop over
    // cases clear mViews first.
    RenderView* AddView(std::initializer_list<int32_t> passTypes) {
        RenderViewDesc desc;
        desc.mpCameraState = &mCamera;
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateScene(RenderSceneDesc()), desc);
        for (const int32_t type : passTypes) {
            RenderPassDesc pass;
            pass.mPassType = type;
            view->CreateAndAddPass(pass, *mpUsage);
        }
        mViews.push_back(view);
        return view;
    }

    // The set's update of 0.25 s (unless the scene is hidden), the bucket's
    // render slot with every view made so far, then the frame's jobs
    // completed as the frame build does.
    void DrawFrame(ParticleBucket& bucket, bool bSetUpdated = true) {
        // Without this update the bucket sees no new frame time and does not step.
        if (bSetUpdated)
            mSet.Update(0.25f);
        RenderObjectViewBlock block;
        RenderObjectViews views;
        // With no views the list stays empty, as for a bucket that nothing sees. Otherwise one
        // block serves as both first and last, so the views must fit into a single block.
        if (!mViews.empty()) {
            for (size_t i = 0; i < mViews.size(); ++i)
                block.mpViews[i] = mViews[i];
            views.mpFirst = views.mpLast = &block;
            views.mLastCount = int32_t(mViews.size());
        }
        FrameJobs jobs;
        jobs.Init(mHeap);
        // The counter is referenced before Render gets the chance to add jobs to it.
        jobs.GetCounter().AddRef();
        const RenderObjectFrameContext context{mpFrame, &jobs, mpUsage, kFrame};
        bucket.Render(context, views);
        // Primitive counts are set once the vertex jobs have released the fence, so a draw is not
        // finished until this has returned.
        EXPECT_TRUE(jobs.Complete());
        jobs.Destroy();
    }

    // The particles, and the bounds their last step left well inside the view.
    static void PutInView(RecordingBucket& bucket, int32_t count) {
        // The recording step computes no bounds, so they are set by hand. Without them the result
        // of culling would not be under the test's control.
        bucket.mCount = count;
        bucket.SetBounds({0.0f, 0.0f, 0.5f}, {0.1f, 0.1f, 0.6f});
    }

    // A view without the pass and a view whose pass is empty both give an empty list.
    static std::vector<RenderInst*> DrawsIn(const RenderView* view, int32_t type) {
        const RenderPass* const pass = view->GetPass(type);
        return pass ? DrawsOf(*pass) : std::vector<RenderInst*>();
    }

    RenderCameraState mCamera;
    std::vector<RenderView*> mViews;
    SceneParticleSet mSet{nullptr};
    std::unique_ptr<HeldSprite> mpSprite;
    uint32_t mSavedCapabilities = 0;
};

// Culling has to use the bounds of the step before, because this frame's step runs later in a job.
TEST_F(ParticleBucketFrameJobs, ViewsCullByTheLastStepsBounds) {
    // The camera sees x up to 1. Bounds from 0.5 to 3 cross that plane and are drawn; those
    // starting at exactly 1 share no more than a face with the view and are culled.
    const struct {
        const char* mpName;
        Vector3 mLow, mHigh;
        bool mbSeen;
    } cases[] = {
        {"inside", {-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}, true},
        {"across the right plane", {0.5f, 0.0f, 0.2f}, {3.0f, 0.2f, 0.4f}, true},
        {"beyond the right plane", {1.5f, 0.0f, 0.2f}, {3.0f, 0.2f, 0.4f}, false},
        {"touching the right plane from outside", {1.0f, 0.0f, 0.2f}, {2.0f, 0.2f, 0.4f}, false},
        {"behind the near plane", {-0.5f, -0.5f, -2.0f}, {0.5f, 0.5f, -1.0f}, false},
        {"beyond the far plane", {-0.5f, -0.5f, 1.5f}, {0.5f, 0.5f, 2.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        mViews.clear();
        RenderView* const view = AddView({ePassType_MainAlpha});
        // A new bucket for each case, so counters, recorded steps and dirty bits start afresh.
        RecordingBucket bucket(Key(), &mSet);
        bucket.mCount = 3;
        bucket.SetBounds(c.mLow, c.mHigh);
        DrawFrame(bucket);
        const std::vector<RenderInst*> draws = DrawsIn(view, ePassType_MainAlpha);
        ASSERT_EQ(c.mbSeen ? 1u : 0u, draws.size());
        EXPECT_EQ(c.mbSeen ? 1 : 0, bucket.mVertexJobs.load());
        // Seen or not, the particles step.
        EXPECT_EQ(std::vector<float>{0.25f}, bucket.mSimulated);
        if (c.mbSeen) {
            // Two triangles for each of the three particles, which is the four-corner form; an
            // instanced draw would have 2 here.
            EXPECT_EQ(6, draws[0]->mPrimitiveCount);
            EXPECT_FALSE(bucket.GetRenderDirty()) << "a frame that drew clears every dirty bit";
        } else {
            // A culled frame leaves the dirty bits set, so the pending changes are still there for
            // the first frame that draws.
            EXPECT_TRUE(bucket.GetRenderDirty());
        }
    }
}

// The sprite's Alpha mode puts the bucket in the main alpha pass. The second view has both passes,
// which shows that the bucket picks its own and does not join each pass it finds. One view draws,
// so one vertex job runs.
TEST_F(ParticleBucketFrameJobs, OnlyViewsWithTheBucketsPassDrawIt) {
    RenderView* const opaque = AddView({ePassType_MainPostShadows});
    RenderView* const blended = AddView({ePassType_MainAlpha, ePassType_MainPostShadows});
    RecordingBucket bucket(Key(), &mSet);
    PutInView(bucket, 2);
    DrawFrame(bucket);
    EXPECT_TRUE(DrawsIn(opaque, ePassType_MainPostShadows).empty());
    EXPECT_TRUE(DrawsIn(blended, ePassType_MainPostShadows).empty());
    ASSERT_EQ(1u, DrawsIn(blended, ePassType_MainAlpha).size());
    EXPECT_EQ(1, bucket.mVertexJobs.load());
}

// Vertex memory is acquired for each view separately, so a refusal takes away one view's draw and
// vertex job and leaves the other's alone.
TEST_F(ParticleBucketFrameJobs, ARefusedBufferDropsOnlyThatView) {
    for (const int32_t refused : {1, 2}) {
        SCOPED_TRACE(refused);
        mViews.clear();
        RenderView* const views[2] = {AddView({ePassType_MainAlpha}), AddView({ePassType_MainAlpha})};
        RecordingBucket bucket(Key(), &mSet);
        PutInView(bucket, 5);
        bucket.mRefusedAcquisition = refused;
        DrawFrame(bucket);
        for (int32_t v = 0; v < 2; ++v) {
            const std::vector<RenderInst*> draws = DrawsIn(views[v], ePassType_MainAlpha);
            // Acquisitions are numbered from 1 in view order, so refusing number 2 removes the
            // draw of view index 1. The remaining draw has 5 particles times 2 triangles.
            ASSERT_EQ(v + 1 == refused ? 0u : 1u, draws.size()) << "view " << v;
            if (!draws.empty())
                EXPECT_EQ(10, draws[0]->mPrimitiveCount);
        }
        EXPECT_EQ(1, bucket.mVertexJobs.load());
    }
}

TEST_F(ParticleBucketFrameJobs, BothFormsSetTheirPrimitivesAfterTheFence) {
    // The float counts follow from the vertex job: 3 particles times 4 corners times 3 floats is
    // 36, and with one vertex per particle it is 9.
    const struct {
        const char* mpName;
        bool mbInstancing;
        uint16_t mMax, mPrimitives, mInstances;
        uint32_t mVertexFloats;   // written for the three particles
    } cases[] = {
        {"four corners per particle", false, 11, 6, 1, 36},
        {"instanced", true, 3, 2, 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // This capability bit decides the form: with it particles are drawn as instances, without
        // it as four corners each. TearDown restores the saved value.
        RenderDeviceDetail::State().mCapabilities = c.mbInstancing ? 1u << RenderDevice::eCap_VertexShader3 : 0u;
        mViews.clear();
        RenderView* const view = AddView({ePassType_MainAlpha});
        RecordingBucket bucket(Key(), &mSet);
        PutInView(bucket, 3);
        DrawFrame(bucket);
        const std::vector<RenderInst*> draws = DrawsIn(view, ePassType_MainAlpha);
        ASSERT_EQ(1u, draws.size());
        const RenderInst& draw = *draws[0];
        EXPECT_EQ(ePrimitive_TriangleList, draw.mPrimitiveType);
        EXPECT_EQ(c.mMax, draw.mMaxVertexIndex);
        EXPECT_EQ(c.mPrimitives, draw.mPrimitiveCount);
        EXPECT_EQ(c.mInstances, draw.mInstanceCount);
        ASSERT_NE(nullptr, draw.mpVertexState);
        // The job's records reached the view's vertex stream.
        const auto* vertices = reinterpret_cast<const float*>(UploadedVertices(&draw));
        // Looks at the last vertex, so the whole stream must have arrived. With 36 floats these
        // are elements 33 and 35: x is 2, the index of the third particle, and z is 0.5.
        EXPECT_EQ(2.0f, vertices[c.mVertexFloats - 3]);
        EXPECT_EQ(0.5f, vertices[c.mVertexFloats - 1]);
    }
}

TEST_F(ParticleBucketFrameJobs, TheStepRunsAtTheScaledFrameTimeAndAPausedSceneStillDraws) {
    // The set advances by 0.25 s, so a scale of 2 gives one step of 0.5. A scale of 0, or a set
    // that was not updated, gives no step at all, yet the particles are still written and drawn.
    const struct {
        float mTimeScale;
        bool mbSetUpdated;   // a hidden scene's set is not
        std::vector<float> mSteps;
    } cases[] = {
        {2.0f, true, {0.5f}},
        {0.0f, true, {}},
        {1.0f, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mTimeScale << " " << c.mbSetUpdated);
        mViews.clear();
        mSet.SetTimeScale(c.mTimeScale);
        RecordingBucket bucket(Key(), &mSet);
        PutInView(bucket, 4);
        // A frame before, seen by no view: the bucket takes the set's
        // updates up to here.
        DrawFrame(bucket);
        // Drops the step of the warm-up frame. The vertex job counter needs no such reset, because
        // a frame without views starts no vertex job.
        bucket.mSimulated.clear();
        RenderView* const view = AddView({ePassType_MainAlpha});
        DrawFrame(bucket, c.mbSetUpdated);
        EXPECT_EQ(c.mSteps, bucket.mSimulated);
        EXPECT_EQ(1, bucket.mVertexJobs.load());
        const std::vector<RenderInst*> draws = DrawsIn(view, ePassType_MainAlpha);
        ASSERT_EQ(1u, draws.size());
        EXPECT_EQ(8, draws[0]->mPrimitiveCount);
    }
}

// The draw is added while the bucket still has 4 particles; the step then removes them inside the
// job. The vertex job is skipped, and the draw is finished with a count of 0, which leaves its
// type at 0.
TEST_F(ParticleBucketFrameJobs, ABucketEmptiedByItsStepStartsNoVertexJob) {
    RenderView* const view = AddView({ePassType_MainAlpha});
    RecordingBucket bucket(Key(), &mSet);
    PutInView(bucket, 4);
    bucket.mbStepKills = true;
    DrawFrame(bucket);
    EXPECT_EQ(0, bucket.mVertexJobs.load());
    const std::vector<RenderInst*> draws = DrawsIn(view, ePassType_MainAlpha);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(0, draws[0]->mPrimitiveType) << "the draw stays without primitives";
}

TEST_F(ParticleBucketFrameJobs, BucketsThatCannotDrawAreEmptied) {
    // Each failing row breaks one condition of an otherwise drawable key, and the particles are
    // dropped instead of being kept for a bucket that cannot show them.
    const struct {
        const char* mpName;
        bool mbOtherQuality;
        bool mbSprite;
        bool mbEmptied;
    } cases[] = {
        {"drawn", false, true, false},
        {"made at another quality level", true, true, true},
        {"without a sprite", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        mViews.clear();
        RenderView* const view = AddView({ePassType_MainAlpha});
        ParticleBucketKey key = Key();
        if (c.mbOtherQuality)
            key.mQualityLevel += 1;
        if (!c.mbSprite)
            key.mhSprite.Clear();
        RecordingBucket bucket(key, &mSet);
        PutInView(bucket, 2);
        DrawFrame(bucket);
        EXPECT_EQ(c.mbEmptied ? 1 : 0, bucket.mEmptied);
        EXPECT_EQ(c.mbEmptied ? 0u : 1u, DrawsIn(view, ePassType_MainAlpha).size());
    }
}

// The bucket starts with no particles. Two updated frames add 0.25 s each, hence 0.5, while the
// third has no update and adds nothing. No step runs and no draw is made, although a view with the
// right pass is there.
TEST_F(ParticleBucketFrameJobs, AnEmptyBucketOnlyGathersIdleTime) {
    AddView({ePassType_MainAlpha});
    RecordingBucket bucket(Key(), &mSet);
    DrawFrame(bucket);
    DrawFrame(bucket);
    DrawFrame(bucket, false);
    EXPECT_FLOAT_EQ(0.5f, bucket.GetIdleTime()) << "a frame without the set's update adds nothing";
    EXPECT_TRUE(bucket.mSimulated.empty());
    EXPECT_TRUE(DrawsIn(mViews[0], ePassType_MainAlpha).empty());
}

TEST_F(ParticleBucketFrameJobs, TheObjectBlockPlacesLocalSpaceBucketsByTheirEmitter) {
    const struct {
        const char* mpName;
        bool mbLocal;
        float mTranslation[3];
    } cases[] = {
        {"world space: identity", false, {0.0f, 0.0f, 0.0f}},
        {"local space: the emitter's placement", true, {0.25f, -0.5f, 0.125f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        mViews.clear();
        RenderView* const view = AddView({ePassType_MainAlpha});
        ParticleBucketKey key = Key();
        if (c.mbLocal) {
            // The state is made and placed before the bucket is constructed from the key, which
            // carries the pointer to it.
            key.mpLocalSpaceState = ParticleEmitterState::Create();
            key.mpLocalSpaceState->mWorldMatrix.SetTranslation(
                Vector3(c.mTranslation[0], c.mTranslation[1], c.mTranslation[2]));
        }
        RecordingBucket bucket(key, &mSet);
        PutInView(bucket, 1);
        DrawFrame(bucket);
        const std::vector<RenderInst*> draws = DrawsIn(view, ePassType_MainAlpha);
        ASSERT_EQ(1u, draws.size());
        const float* const object = Block(draws[0], kParticleObjectParameter);
        ASSERT_NE(nullptr, object);
        // The block holds the matrix with its translation in the fourth element of each row of
        // four, at 3, 7 and 11. Element 0 stays 1, as the emitter is moved but not scaled.
        EXPECT_EQ(c.mTranslation[0], object[3]);
        EXPECT_EQ(c.mTranslation[1], object[7]);
        EXPECT_EQ(c.mTranslation[2], object[11]);
        EXPECT_EQ(1.0f, object[0]);
        // The batch and pivot blocks are the bucket's.
        const float* const pivot = Block(draws[0], kParticlePivotParameter);
        ASSERT_NE(nullptr, pivot);
        // Compared byte for byte, because the first two values are integers and would mean nothing
        // when read as floats.
        EXPECT_EQ(0, std::memcmp(pivot, bucket.GetRenderData().mParameterData + ParticleBucketRenderData::kPivotOffset,
                                 kParticlePivotBytes));
    }
}

TEST_F(ParticleBucketFrameJobs, TheLinearDepthDrawNeedsTheKeyTheFrameAndThePass) {
    // After the row that satisfies everything, each row takes away one of the three conditions, so
    // each is shown to be necessary on its own.
    const struct {
        const char* mpName;
        uint8_t mbForce;
        bool mbFrameDepth;
        bool mbPass;
        bool mbDrawn;
    } cases[] = {
        {"all three", 1, true, true, true},
        {"not forced", 0, true, true, false},
        {"a frame without linear depth", 1, false, true, false},
        {"no linear-depth pass", 1, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        mViews.clear();
        // The flag is negative: it is set when the frame has no linear depth. The frame is shared
        // by all cases, so each one writes the flags again, and they are cleared after the loop.
        mpFrame->mFlags = c.mbFrameDepth ? 0u : uint32_t(RenderFrame::kFlagNoLinearDepth);
        RenderView* const view = c.mbPass ? AddView({ePassType_MainAlpha, ePassType_ForceLinearDepth})
                                          : AddView({ePassType_MainAlpha});
        ParticleBucketKey key = Key();
        key.mbForceLinearDepthWrite = c.mbForce;
        RecordingBucket bucket(key, &mSet);
        PutInView(bucket, 2);
        DrawFrame(bucket);
        const std::vector<RenderInst*> depth = DrawsIn(view, ePassType_ForceLinearDepth);
        ASSERT_EQ(c.mbDrawn ? 1u : 0u, depth.size());
        if (!c.mbDrawn)
            continue;
        // The depth draw shares the colour draw's particle count, 2 particles giving 4 triangles,
        // but has its own render state: blending is off even though the sprite's mode is Alpha.
        EXPECT_EQ(4, depth[0]->mPrimitiveCount) << "set from the same count";
        EXPECT_EQ(0u, depth[0]->mRenderState.GetValue(eRenderState_ZWrite));
        EXPECT_EQ(0u, depth[0]->mRenderState.GetValue(eRenderState_BlendEnable));
        EXPECT_EQ(eRenderCompare_LessEqual, depth[0]->mRenderState.GetValue(eRenderState_ZFunc));
    }
    mpFrame->mFlags = 0;
}

// The colour draw takes the particle effect's program, the linear-depth
// draw the second particle effect's with the depth pass's feature; both at
// the key's static features.
TEST_F(ParticleBucketFrameJobs, DrawsUseTheProgramsOfBothParticleEffects) {
    // The same number, 0x200, stands for two different features here: smooth animation among the
    // static bits and the alpha test among the dynamic ones.
    const uint64_t smooth = FromStaticFeatureBits(0x200);
    // The depth pass with and without the alpha test the blend flags may bring.
    const uint64_t depthPass = FromDynamicFeatureBits(0x20000);
    const uint64_t alphaTest = FromDynamicFeatureBits(0x200);
    // Loaded before the frame, because the draws look up their programs while the bucket renders.
    // The pack offers the depth effect with and without the alpha test, so either choice finds a
    // program.
    ASSERT_TRUE(GetEffectCache()->LoadEffectPack(
        MemoryWith(PostEffectTestPack::Build(1, {16},
                                             {{eEffectKind_Particle, smooth},
                                              {eEffectKind_ParticleNoFog, smooth | depthPass},
                                              {eEffectKind_ParticleNoFog, smooth | depthPass | alphaTest}})),
        "particles.k3fxpack"));
    RenderView* const view = AddView({ePassType_MainAlpha, ePassType_ForceLinearDepth});
    ParticleBucketKey key = Key();
    key.mbSmoothAnimation = 1;
    key.mbForceLinearDepthWrite = 1;
    RecordingBucket bucket(key, &mSet);
    PutInView(bucket, 2);
    DrawFrame(bucket);
    const std::vector<RenderInst*> colour = DrawsIn(view, ePassType_MainAlpha);
    const std::vector<RenderInst*> depth = DrawsIn(view, ePassType_ForceLinearDepth);
    ASSERT_EQ(1u, colour.size());
    ASSERT_EQ(1u, depth.size());
    // The blend mode's alpha flag is not a feature of the particle effects.
    // (Both effects are named "Particle": they share their variants.)
    ASSERT_NE(nullptr, colour[0]->mpProgram);
    EXPECT_EQ(0x200u, colour[0]->mpProgram->mpBucket->mKey.mStaticFeatures);
    // The key's Alpha mode sets a blend flag, and a zero mask shows that the flag was not passed
    // on as a dynamic feature.
    EXPECT_EQ(0u, colour[0]->mpProgram->mDynamicMask);
    ASSERT_NE(nullptr, depth[0]->mpProgram);
    EXPECT_EQ(0x200u, depth[0]->mpProgram->mpBucket->mKey.mStaticFeatures);
    // Masked to the depth-pass bit, so the check holds whether or not the variant also has the
    // alpha test.
    EXPECT_EQ(0x20000u, depth[0]->mpProgram->mDynamicMask & 0x20000u);
}

// The device draws what the draw was given: two triangles a particle.
TEST_F(ParticleBucketFrameJobs, TheDeviceDrawsTwoTrianglesAParticle) {
    RenderView* const view = AddView({ePassType_MainAlpha});
    RecordingBucket bucket(Key(), &mSet);
    PutInView(bucket, 3);
    DrawFrame(bucket);
    const std::vector<RenderInst*> draws = DrawsIn(view, ePassType_MainAlpha);
    ASSERT_EQ(1u, draws.size());
    // The test pack has no particle programs: a simple one draws the stream.
    draws[0]->mpProgram = SelectDrawEffect(*view->GetPass(ePassType_MainAlpha), kEffectType_SceneSimple, 0, 0);
    ASSERT_NE(nullptr, draws[0]->mpProgram);
    // The program is put in by hand before this call; the vertex stream, indices and primitive
    // counts are still those the bucket's frame produced.
    const std::vector<d3d9::DrawCall> calls = DrawOnDevice(*draws[0]);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(d3d9::D3DPT_TRIANGLELIST, calls[0].mType);
    EXPECT_TRUE(calls[0].mbIndexed);
    // Three particles give 6 triangles over 12 vertices. Two separate triangles per particle would
    // need 18, so the 12 show that the corners are shared through the index buffer.
    EXPECT_EQ(6u, calls[0].mPrimitiveCount);
    EXPECT_EQ(12u, calls[0].mVertexCount);
}

} // namespace
