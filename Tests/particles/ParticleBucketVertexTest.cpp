// The bucket variants' vertex jobs: record strides and corners, the vertex
// declaration and its hash (worked out by vertex_reference.py), animation
// frames, fade-depth culling, sort order, the alpha of particles whose
// emitter is gone, and the odd variants' property sampling (against the
// same script).

#include "ParticleBucketTestFixture.h"

#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/render/core/FrameJobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/CommandOutput.h"

namespace {

// State pointers are only compared with null.
ParticleEmitter* const kSomeEmitter = reinterpret_cast<ParticleEmitter*>(uintptr_t(0x40));

constexpr uint8_t kUnwritten = 0xCD;

class ParticleBucketVertices : public ParticleBucketFixture {
protected:
    void SetUp() override {
        ParticleBucketFixture::SetUp();
        mpState->mpEmitter = kSomeEmitter;
        mFence.Init();
    }
    void TearDown() override {
        mFence.Destroy();
        ParticleBucketFixture::TearDown();
    }

    // Runs the bucket's vertex job for one view (identity view: depth is
    // -z) into a buffer of unwritten bytes; the count it published.
    int32_t RunJob(ParticleBucket& bucket, bool bFourCorner = false, const ParticleProperties* properties = nullptr,
                   const ParticleSprite* sprite = nullptr) {
        mVertices.assign(size_t(bucket.GetParticleCount() + 1) * 4 * 92, kUnwritten);
        int32_t count = -1;
        ParticleViewJob job;
        job.mpFence = &mFence;
        job.mpBucket = &bucket;
        job.mpVertices = mVertices.data();
        job.mpCount = &count;
        job.mpProperties = properties;
        job.mpSprite = sprite;
        job.mCameraPosition = Vector3(0.0f, 0.0f, 10.0f);
        job.mbFourCorner = bFourCorner;
        mFence.AddRef();
        bucket.GetVertexJobFunction()(job);
        EXPECT_EQ(mFence.Poll(), 1);
        return count;
    }
    // A float word of vertex `vertex` of stride `stride`.
    float Word(int32_t stride, int32_t vertex, int32_t word) const {
        float value;
        std::memcpy(&value, mVertices.data() + size_t(vertex) * size_t(stride) + size_t(word) * 4, 4);
        return value;
    }
    uint8_t Byte(int32_t stride, int32_t vertex, int32_t word, int32_t byte) const {
        return mVertices[size_t(vertex) * size_t(stride) + size_t(word) * 4 + size_t(byte)];
    }
    // A particle `depth` in front of the view.
    ParticleSpawnData AtDepth(float depth) const { return Record(Vector3(0.0f, 0.0f, -depth)); }

    JobCounter mFence;
    std::vector<uint8_t> mVertices;
};

std::unique_ptr<ParticleBucket> MakeVariant(SceneParticleSet& set, int32_t variant,
                                            const ParticleBucketKey& key = ParticleBucketKey()) {
    return std::unique_ptr<ParticleBucket>(CreateParticleBucket(key, set, variant));
}

// One record per particle, or four per particle each with its corner:
// nothing written past them.
TEST_F(ParticleBucketVertices, StridesAndCorners) {
    const int32_t strides[8] = {52, 52, 68, 68, 68, 68, 84, 84};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t variant = 0; variant < 8; ++variant) {
        for (const bool bFourCorner : {false, true}) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << (bFourCorner ? " four-corner" : ""));
            const auto bucket = MakeVariant(*mpSet, variant);
            const ParticleSpawnData records[2] = {AtDepth(5.0f), AtDepth(6.0f)};
            bucket->AddParticles(records, 2);
            ASSERT_EQ(RunJob(*bucket, bFourCorner), 2);
            const int32_t stride = bFourCorner ? strides[variant] + 8 : strides[variant];
            const int32_t vertices = bFourCorner ? 8 : 2;
            EXPECT_NE(mVertices[size_t(vertices * stride) - 1], kUnwritten);
            EXPECT_EQ(mVertices[size_t(vertices * stride)], kUnwritten);
            if (!bFourCorner)
                continue;
            for (int32_t corner = 0; corner < 4; ++corner) {
                EXPECT_EQ(Word(stride, corner, strides[variant] / 4), corners[corner][0]) << "corner " << corner;
                EXPECT_EQ(Word(stride, corner, strides[variant] / 4 + 1), corners[corner][1]) << "corner " << corner;
                // Every corner repeats the record.
                EXPECT_EQ(std::memcmp(mVertices.data() + size_t(corner * stride), mVertices.data(),
                                      size_t(strides[variant])),
                          0);
            }
        }
    }
}

TEST_F(ParticleBucketVertices, DeclarationHashMatchesTheScript) {
    std::string text;
    ASSERT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' '" VERTEX_REFERENCE "' hashes", text));
    std::istringstream lines(text);
    int32_t variant, fourCorner, count;
    uint32_t hash;
    int32_t rows = 0;
    while (lines >> variant >> fourCorner >> count >> hash) {
        SCOPED_TRACE(testing::Message() << "variant " << variant << " four-corner " << fourCorner);
        ParticleVertexDeclaration declaration;
        BuildParticleVertexDeclaration(variant, fourCorner != 0, declaration);
        EXPECT_EQ(declaration.mCount, count);
        EXPECT_EQ(declaration.mHash, hash);
        ++rows;
    }
    EXPECT_EQ(rows, 16);
    // A bucket keeps the instanced form's.
    const auto bucket = MakeVariant(*mpSet, 6);
    ParticleVertexDeclaration instanced;
    BuildParticleVertexDeclaration(6, false, instanced);
    EXPECT_EQ(bucket->GetVertexDeclaration().mHash, instanced.mHash);
}

TEST_F(ParticleBucketVertices, AnimationFrames) {
    ParticleSprite sprite;
    sprite.mAnimations.PushBack({Symbol("idle"), 4, 3});
    sprite.mAnimations.PushBack({Symbol("still"), 9, 1});
    const struct {
        const char* name;
        int32_t index;
        float rate, age;
        bool bSprite;
        float frame, next;
    } cases[] = {
        {"a negative index is a fixed frame", -5, 3.0f, 0.5f, true, 5.0f, 5.0f},
        {"between frames", 0, 2.0f, 0.75f, true, 5.5f, 6.0f},
        {"wraps around the animation", 0, 2.0f, 2.0f, true, 5.0f, 6.0f},
        {"the last frame stops short and is followed by the first", 0, 1.0f, 2.999f, true, 6.99f, 4.0f},
        {"one frame keeps frame and next", 1, 3.0f, 0.5f, true, 9.0f, 9.0f},
        {"an index past the animations reads no animation", 2, 3.0f, 0.5f, true, 0.0f, 0.0f},
        {"no sprite reads no animation", 0, 3.0f, 0.5f, false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bucket = MakeVariant(*mpSet, 0);
        ParticleSpawnData record = AtDepth(5.0f);
        record.mAnimationIndex = c.index;
        record.mAnimationRate = c.rate;
        record.mInitialAge = c.age;
        record.mLifetime = 10.0f;
        bucket->AddParticles(&record, 1);
        ASSERT_EQ(RunJob(*bucket, false, nullptr, c.bSprite ? &sprite : nullptr), 1);
        EXPECT_NEAR(Word(52, 0, 10), c.frame, 1e-5f);
        EXPECT_NEAR(Word(52, 0, 11), c.next, 1e-5f);
    }
}

// Only particles of visible emitters strictly between the fade-near end and
// the fade-far end are drawn; a gone emitter's particles at alpha 0.
TEST_F(ParticleBucketVertices, VisibilityAndFades) {
    mpState->SetFadeNear(2.0f, 1.0f);
    mpState->SetFadeFar(8.0f, 10.0f);
    const struct {
        const char* name;
        float depth;
        bool bVisible, bEmitter;
        int32_t drawn;
        uint8_t alpha;
    } cases[] = {
        {"at the near end", 1.0f, true, true, 0, 0},
        {"at the far end", 10.0f, true, true, 0, 0},
        {"inside the near fade", 1.5f, true, true, 1, 63},
        {"between the fades", 5.0f, true, true, 1, 127},
        {"inside the far fade", 9.5f, true, true, 1, 31},
        {"invisible emitter", 5.0f, false, true, 0, 0},
        {"gone emitter", 5.0f, true, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mpState->mbVisible = c.bVisible;
        mpState->mpEmitter = c.bEmitter ? kSomeEmitter : nullptr;
        const auto bucket = MakeVariant(*mpSet, 0);
        const ParticleSpawnData record = AtDepth(c.depth);
        bucket->AddParticles(&record, 1);
        ASSERT_EQ(RunJob(*bucket), c.drawn);
        if (c.drawn)
            EXPECT_EQ(Byte(52, 0, 12, 3), c.alpha);
    }
}

// Largest key first: nearest last by distance, youngest or oldest first by
// age; None keeps the array's order.
TEST_F(ParticleBucketVertices, SortModes) {
    const float depths[4] = {3.0f, 7.0f, 5.0f, 4.0f};
    const float ages[4] = {0.4f, 0.1f, 0.3f, 0.2f};
    const struct {
        int32_t mode;
        float order[4];   // the depths as written
    } cases[] = {
        {1, {3.0f, 7.0f, 5.0f, 4.0f}},
        {2, {7.0f, 5.0f, 4.0f, 3.0f}},
        {3, {7.0f, 4.0f, 5.0f, 3.0f}},
        {4, {3.0f, 5.0f, 4.0f, 7.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sort mode " << c.mode);
        ParticleBucketKey key;
        key.mSortMode = c.mode;
        const auto bucket = MakeVariant(*mpSet, 2, key);
        std::vector<ParticleSpawnData> records;
        for (int i = 0; i < 4; ++i) {
            records.push_back(AtDepth(depths[i]));
            records.back().mInitialAge = ages[i];
        }
        bucket->AddParticles(records.data(), 4);
        ASSERT_EQ(RunJob(*bucket), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(-Word(68, i, 2), c.order[i]) << "vertex " << i;
    }
}

// Long runs sort on their own path: every kept particle is written once,
// keys never rise, whether the keys spread over many powers of two, share
// their high bits, tie in blocks, are all equal or are few, and with
// particles behind the camera or past the far fade culled among them.
TEST_F(ParticleBucketVertices, LongSortsWriteEachParticleOnceByKey) {
    const struct {
        const char* name;
        int32_t mode;
        int32_t count;
        float minDepth, maxDepth;
        int32_t distinct;   // 0: continuous
    } cases[] = {
        {"depths over decades", 2, 3000, 0.5f, 80.0f, 0},
        {"depths sharing high bits", 2, 3000, 16.0f, 16.01f, 0},
        {"depths in tied blocks", 2, 3000, 1.0f, 9.0f, 7},
        {"one depth", 2, 3000, 5.0f, 5.0f, 1},
        {"short run", 2, 100, 0.5f, 80.0f, 0},
        {"youngest first", 3, 3000, 1.0f, 9.0f, 0},
        {"oldest first", 4, 3000, 1.0f, 9.0f, 0},
        {"depths with some culled", 2, 3000, -20.0f, 140.0f, 0},
        {"youngest first with some culled", 3, 3000, -20.0f, 140.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleBucketKey key;
        key.mSortMode = c.mode;
        const auto bucket = MakeVariant(*mpSet, 0, key);
        std::mt19937 random(7u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<ParticleSpawnData> records;
        std::vector<std::pair<float, float>> expected;   // depth, age word
        int32_t kept = 0;
        for (int32_t i = 0; i < c.count; ++i) {
            float depth = c.minDepth + (c.maxDepth - c.minDepth) * unit(random);
            if (c.distinct > 0)
                depth = c.minDepth + float(i % c.distinct);
            records.push_back(AtDepth(depth));
            records.back().mInitialAge = 0.8f * unit(random);
            // The fixture fades between depths 0 and 100.
            kept += depth > 0.0f && depth < 100.0f;
        }
        ASSERT_GT(kept, c.count / 2);
        bucket->AddParticles(records.data(), c.count);
        ASSERT_EQ(RunJob(*bucket), kept);
        EXPECT_EQ(mVertices[size_t(kept) * 52], kUnwritten);
        std::vector<std::pair<float, float>> written;
        for (int32_t i = 0; i < kept; ++i) {
            written.emplace_back(-Word(52, i, 2), Word(52, i, 8));
            if (i == 0)
                continue;
            if (c.mode == 2)
                ASSERT_GE(written[size_t(i) - 1].first, written.back().first) << "vertex " << i;
            else if (c.mode == 3)
                ASSERT_LE(written[size_t(i) - 1].second, written.back().second) << "vertex " << i;
            else
                ASSERT_GE(written[size_t(i) - 1].second, written.back().second) << "vertex " << i;
        }
        // The same particles as written unsorted.
        key.mSortMode = 1;
        const auto unsorted = MakeVariant(*mpSet, 0, key);
        unsorted->AddParticles(records.data(), c.count);
        ASSERT_EQ(RunJob(*unsorted), kept);
        for (int32_t i = 0; i < kept; ++i)
            expected.emplace_back(-Word(52, i, 2), Word(52, i, 8));
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
    }
}

// Every word of one even-variant particle of each geometry form.
TEST_F(ParticleBucketVertices, RecordWords) {
    const float pi = std::numbers::pi_v<float>;
    mpState->mColorCorrection = 0.75f;
    mpState->mGeometryRotation = pi / 2;
    mpState->mGlobalTint = Color(1.0f, 0.5f, 1.0f, 1.0f);
    ParticleBucketKey key;
    GiveSprite(key, 1.0f, 1.0f);
    ParticleSpawnData record = Record(Vector3(1.0f, 2.0f, -3.0f), Vector3(4.0f, 5.0f, 6.0f));
    record.mColor[0] = 1.0f, record.mColor[1] = 1.0f, record.mColor[2] = 0.5f, record.mColor[3] = 1.0f;
    record.mSizeX = 2.0f, record.mSizeY = 3.0f;
    record.mRotation = -pi / 2;
    record.mScaleBySpeed = 0.125f;
    record.mOrientation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    record.mLifetime = 4.0f;
    record.mInitialAge = 0.000001f;
    const struct {
        int32_t variant;
        float matrix[4];
        std::vector<float> tail;
    } cases[] = {
        // Sprites turn by their rotation plus the emitter's.
        {0, {2.0f, 0.0f, 0.0f, 3.0f}, {}},
        // The others by the emitter's alone, mirrored.
        {2, {0.0f, 3.0f, 2.0f, 0.0f}, {4.0f, 5.0f, 6.0f, 0.125f}},
        {4, {0.0f, 3.0f, 2.0f, 0.0f}, {0.0f, 0.6f, 0.0f, 0.8f}},
        {6, {0.0f, 3.0f, 2.0f, 0.0f}, {4.0f, 5.0f, 6.0f, 0.125f, 0.0f, 0.6f, 0.0f, 0.8f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant);
        const auto bucket = MakeVariant(*mpSet, c.variant, key);
        const ParticleSpawnData one = record;
        static_cast<void>(bucket->GetParticleCount());
        bucket->AddParticles(&one, 1);
        ASSERT_EQ(RunJob(*bucket), 1);
        const int32_t stride = 52 + int32_t(c.tail.size()) * 4;
        EXPECT_EQ(Word(stride, 0, 0), 1.0f);
        EXPECT_EQ(Word(stride, 0, 1), 2.0f);
        EXPECT_EQ(Word(stride, 0, 2), -3.0f);
        EXPECT_EQ(Word(stride, 0, 3), 0.75f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Word(stride, 0, 4 + i), c.matrix[i], 1e-6f) << "matrix " << i;
        EXPECT_NEAR(Word(stride, 0, 8), 0.000001f / 4.0f, 1e-9f);
        // No properties: the one row.
        EXPECT_EQ(Word(stride, 0, 9), 0.5f);
        // Half the spawn colour times the tint, alpha through the fades.
        EXPECT_EQ(Byte(stride, 0, 12, 0), 127);
        EXPECT_EQ(Byte(stride, 0, 12, 1), 63);
        EXPECT_EQ(Byte(stride, 0, 12, 2), 63);
        EXPECT_EQ(Byte(stride, 0, 12, 3), 127);
        for (size_t i = 0; i < c.tail.size(); ++i)
            EXPECT_NEAR(Word(stride, 0, 13 + int32_t(i)), c.tail[i], 1e-6f) << "word " << 13 + i;
    }
}

// The odd variants read the particle's property samples at its age and
// apply the offset, the 2 x 2 and the colour; the script reads the same
// table. An index outside the properties reads nothing.
TEST_F(ParticleBucketVertices, OddVariantsSampleLikeTheScript) {
    std::mt19937 random(77u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ParticleProperties properties;
    ParticleProperties::Animation& animation = *properties.mAnimations.AddElement();
    animation.mpSamples = new ParticlePropertySamples;
    ASSERT_TRUE(animation.mpSamples->Resize(5));
    std::ostringstream json;
    json.precision(9);
    json << "{\"samples\":[";
    for (int32_t i = 0; i < 5; ++i) {
        json << (i ? "," : "") << "[";
        for (int k = 0; k < ParticlePropertySample::kFloatCount; ++k) {
            const float value = k < 4 ? unit(random) - 0.5f : unit(random) * 1.5f;
            animation.mpSamples->GetSamples()[i].mValues[k] = value;
            json << (k ? "," : "") << value;
        }
        json << "]";
    }
    json << "],\"particles\":[";
    mpState->mGeometryRotation = 0.3f;
    mpState->mGlobalTint = Color(0.9f, 0.8f, 0.7f, 0.6f);
    const float ages[] = {0.0f, 0.3f, 1.1f, 1.9f, 2.5f, 4.0f};
    bool bFirst = true;
    std::vector<std::vector<float>> expectedWords;
    // Unsorted: the vertices follow the particles.
    ParticleBucketKey unsorted;
    unsorted.mSortMode = 1;
    for (const int32_t variant : {1, 3, 5, 7}) {
        const auto bucket = MakeVariant(*mpSet, variant, unsorted);
        for (const float age : ages) {
            ParticleSpawnData record = AtDepth(2.0f + age);
            record.mPosition.x = unit(random);
            record.mLifetime = 2.5f;
            record.mInitialAge = age;
            record.mSizeX = 0.5f + unit(random), record.mSizeY = 0.5f + unit(random);
            record.mRotation = unit(random) * 3.0f;
            for (float& channel : record.mColor)
                channel = unit(random) * 2.0f;
            record.mVelocity = Vector3();
            bucket->AddParticles(&record, 1);
        }
        // Through the bucket's records: the pre-advance has spun them.
        int32_t index = 0;
        const auto describe = [&](const auto& typed) {
            for (const auto& entry : typed.GetParticles()) {
                float rotation = 0.0f;
                if constexpr (requires { entry.mRotation; })
                    rotation = entry.mRotation;
                json << (bFirst ? "" : ",") << "{\"age\":" << entry.mAge << ",\"lifetime\":" << entry.mLifetime
                     << ",\"facing\":" << ((variant & 6) ? "true" : "false") << ",\"rotation\":" << rotation
                     << ",\"geometryRotation\":" << 0.3f << ",\"size\":[" << entry.mSizeX << "," << entry.mSizeY
                     << "],\"position\":[" << entry.mPosition.x << "," << entry.mPosition.y << ","
                     << entry.mPosition.z << "],\"color\":[" << entry.mColor[0] << "," << entry.mColor[1] << ","
                     << entry.mColor[2] << "," << entry.mColor[3] << "],\"tint\":[0.9,0.8,0.7,0.6]}";
                bFirst = false;
                ++index;
            }
        };
        switch (variant) {
        case 1: describe(static_cast<ParticleBucketImpl<1>&>(*bucket)); break;
        case 3: describe(static_cast<ParticleBucketImpl<3>&>(*bucket)); break;
        case 5: describe(static_cast<ParticleBucketImpl<5>&>(*bucket)); break;
        default: describe(static_cast<ParticleBucketImpl<7>&>(*bucket)); break;
        }
        ASSERT_EQ(RunJob(*bucket, false, &properties), int32_t(std::size(ages)));
        const int32_t stride = variant == 1 ? 52 : variant == 7 ? 84 : 68;
        for (int32_t i = 0; i < index; ++i) {
            std::vector<float> words;
            for (int w = 0; w < 8; ++w)
                if (w != 3)
                    words.push_back(Word(stride, i, w));
            for (int b = 0; b < 4; ++b)
                words.push_back(float(Byte(stride, i, 12, b)));
            expectedWords.push_back(words);
            // Nothing in the life and row words.
            EXPECT_EQ(Word(stride, i, 8), 0.0f);
            EXPECT_EQ(Word(stride, i, 9), 0.0f);
        }
    }
    json << "]}";
    const std::string input = testing::TempDir() + "vertex_samples.json";
    std::ofstream(input) << json.str();
    std::string text;
    ASSERT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' '" VERTEX_REFERENCE "' samples '" + input + "'", text));
    std::istringstream lines(text);
    for (size_t i = 0; i < expectedWords.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "particle " << i);
        for (size_t k = 0; k < expectedWords[i].size(); ++k) {
            float reference = 0.0f;
            ASSERT_TRUE(lines >> reference);
            const float tolerance = k >= 7 ? 1.0f : 1e-5f;
            EXPECT_NEAR(expectedWords[i][k], reference, tolerance) << "value " << k;
        }
    }

    // Outside the properties: no offset, the plain matrix, the plain colour.
    ParticleBucketKey sized;
    GiveSprite(sized, 1.0f, 1.0f);
    const auto bucket = MakeVariant(*mpSet, 1, sized);
    ParticleSpawnData record = AtDepth(3.0f);
    record.mPropertyIndex = 1;
    bucket->AddParticles(&record, 1);
    ASSERT_EQ(RunJob(*bucket, false, &properties), 1);
    EXPECT_EQ(Word(52, 0, 0), 0.0f);
    EXPECT_NEAR(Word(52, 0, 4), std::cos(0.3f), 1e-6f);
    EXPECT_EQ(Byte(52, 0, 12, 0), uint8_t(0.9f * 0.5f * 255.0f));
}

// Many particles in one job write exactly what each writes alone: lanes,
// tails shorter than a group, culled particles between kept ones, runs that
// change emitter state, a hidden state and an angle past the quick sine's
// range, for every variant and form, in array order and sorted by depth.
// Long runs have whole groups with every lane kept and runs that end on,
// just before and just after a group's edge.
TEST_F(ParticleBucketVertices, ManyParticlesMatchEachAlone) {
    const int32_t strides[8] = {52, 52, 68, 68, 68, 68, 84, 84};
    Ptr<ParticleEmitterState> states[3] = {mpState, ParticleEmitterState::Create(), ParticleEmitterState::Create()};
    for (int32_t s = 1; s < 3; ++s) {
        states[s]->mpEmitter = kSomeEmitter;
        states[s]->SetFadeNear(1.0f, 2.0f);
        states[s]->SetFadeFar(8.0f, 10.0f);
        states[s]->mGlobalAlpha = 0.75f;
        states[s]->mGeometryRotation = 0.5f * float(s);
        states[s]->mColorCorrection = 0.25f;
        states[s]->mGlobalTint = Color(0.5f, 0.75f, 1.0f, 0.875f);
    }
    states[2]->mbVisible = false;
    const struct {
        const char* name;
        size_t count;
        int32_t longestRun;
        // Runs this long lead, so that each edge of a group is met.
        std::vector<int32_t> leading;
        // The depth step from one particle to the next.
        float step;
        size_t leastKept, mostKept;
    } shapes[] = {
        {"short runs", 61, 11, {}, 0.2f, 21, 49},
        {"long runs", 190, 26, {8, 7, 9, 16, 15, 17, 24}, 0.05f, 60, 150},
    };
    for (const auto& shape : shapes) {
        std::mt19937 random(7u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<ParticleSpawnData> records;
        // Runs of 1 to longestRun particles of one state, count in all.
        for (int32_t run = 0; records.size() < shape.count; ++run) {
            const int32_t length = size_t(run) < shape.leading.size()
                                       ? shape.leading[size_t(run)]
                                       : 1 + int32_t(random() % uint32_t(shape.longestRun));
            for (int32_t k = 0; k < length && records.size() < shape.count; ++k) {
                ParticleSpawnData record =
                    Record(Vector3(unit(random) * 4 - 2, unit(random) * 4 - 2,
                                   -(float(records.size()) * shape.step - 0.5f + unit(random) * 0.1f)));
                record.mpState = states[run % 5 == 4 ? 2 : run % 2].Get();
                record.mVelocity = Vector3(unit(random), unit(random), unit(random));
                for (float& c : record.mColor)
                    c = unit(random) * 1.5f;
                record.mRotation = records.size() == 17 ? 3e5f : unit(random) * 40 - 20;
                record.mSizeX = 0.5f + unit(random), record.mSizeY = 0.5f + unit(random);
                record.mLifetime = 1.0f + unit(random);
                record.mInitialAge = unit(random);
                record.mAnimationIndex = -int32_t(random() % 3);
                record.mScaleBySpeed = unit(random);
                record.mOrientation = Quaternion(unit(random), unit(random), unit(random), unit(random));
                records.push_back(record);
            }
        }
        for (int32_t variant = 0; variant < 8; ++variant) {
            for (const bool bFourCorner : {false, true}) {
                for (const int32_t mode : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << shape.name << ", variant " << variant
                                                    << (bFourCorner ? " four-corner" : "") << " sort mode " << mode);
                    const size_t bytes = size_t(bFourCorner ? 4 * (strides[variant] + 8) : strides[variant]);
                    ParticleBucketKey key;
                    key.mSortMode = mode;
                    // Each alone, with its depth (the identity view's -z) for the
                    // sorted order.
                    std::vector<std::pair<float, std::vector<uint8_t>>> alone;
                    for (const ParticleSpawnData& record : records) {
                        const auto bucket = MakeVariant(*mpSet, variant, key);
                        bucket->AddParticles(&record, 1);
                        if (RunJob(*bucket, bFourCorner) == 1)
                            alone.emplace_back(
                                -Word(strides[variant], 0, 2),
                                std::vector<uint8_t>(mVertices.begin(), mVertices.begin() + ptrdiff_t(bytes)));
                    }
                    if (mode == 2)
                        std::stable_sort(alone.begin(), alone.end(),
                                         [](const auto& a, const auto& b) { return a.first > b.first; });
                    const auto bucket = MakeVariant(*mpSet, variant, key);
                    bucket->AddParticles(records.data(), int32_t(records.size()));
                    ASSERT_EQ(RunJob(*bucket, bFourCorner), int32_t(alone.size()));
                    ASSERT_GE(alone.size(), shape.leastKept);
                    ASSERT_LE(alone.size(), shape.mostKept);
                    for (size_t i = 0; i < alone.size(); ++i)
                        EXPECT_EQ(std::memcmp(mVertices.data() + i * bytes, alone[i].second.data(), bytes), 0)
                            << "particle " << i;
                    EXPECT_EQ(mVertices[alone.size() * bytes], kUnwritten);
                }
            }
        }
    }
}

} // namespace

namespace {

// Long sorted runs write, byte for byte, what the unsorted job writes for
// the same particles, put in a stable order by key: keys spread so that the
// sort takes one, two or three passes of narrow or wide digits (runs short
// and long enough for the widest) over the keys as they are or, where a
// close spread straddles a power of two, over the keys less the least;
// ties, culled particles (some at a NaN or
// infinite distance) and runs of two emitter states among them, for every
// key, on the even variants' path and the odd ones', one vertex a particle
// and four.
TEST_F(ParticleBucketVertices, LongSortsWriteTheUnsortedBytesInStableKeyOrder) {
    Ptr<ParticleEmitterState> other = ParticleEmitterState::Create();
    other->mpEmitter = kSomeEmitter;
    other->SetFadeNear(0.5f, 0.0f);
    other->SetFadeFar(90.0f, 100.0f);
    other->mGlobalAlpha = 0.5f;
    other->mGeometryRotation = 0.25f;
    const struct {
        const char* name;
        float minDepth, maxDepth;
        int32_t distinct;   // 0: continuous
    } spreads[] = {
        {"a few float steps apart", 16.0f, 16.0002f, 0},
        {"sharing their high bits", 16.0f, 16.01f, 0},
        {"within half a unit", 16.0f, 16.5f, 0},
        {"across one power of two", 15.0f, 25.0f, 0},
        {"close, straddling a power of two", 15.999f, 16.001f, 0},
        {"over decades", 0.5f, 80.0f, 0},
        {"tied in blocks", 1.0f, 9.0f, 5},
        {"some culled", -20.0f, 140.0f, 0},
        {"some not finite", 15.0f, 25.0f, -1},
    };
    const float notFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    for (const auto& spread : spreads)
    for (const int32_t count : {1000, 3000}) {
        std::mt19937 random(11u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<ParticleSpawnData> records;
        for (int32_t i = 0; i < count; ++i) {
            float depth = spread.minDepth + (spread.maxDepth - spread.minDepth) * unit(random);
            if (spread.distinct > 0)
                depth = spread.minDepth + float(random() % uint32_t(spread.distinct));
            if (spread.distinct < 0 && i % 13 == 0)
                depth = notFinite[i / 13 % 3];
            ParticleSpawnData record = AtDepth(depth);
            record.mRotation = unit(random) * 6.0f;
            // Ages repeat, so that the age keys tie too; x is the age, so
            // that every variant's vertices show it.
            record.mInitialAge = 0.01f + float(random() % 400) / 512.0f;
            record.mPosition.x = record.mInitialAge;
            record.mLifetime = 1.0f;
            record.mpState = (i / 7) % 3 == 2 ? other.Get() : mpState.Get();
            records.push_back(record);
        }
        // An odd variant sorts its records on the general path.
        for (const int32_t variant : {0, 1, 2})
        for (const bool bFourCorner : {false, true}) {
            const int32_t stride = (variant < 2 ? 52 : 68) + (bFourCorner ? 8 : 0);
            const int32_t bytes = bFourCorner ? 4 * stride : stride;
            ParticleBucketKey key;
            key.mSortMode = 1;
            const auto unsorted = MakeVariant(*mpSet, variant, key);
            unsorted->AddParticles(records.data(), int32_t(records.size()));
            const int32_t kept = RunJob(*unsorted, bFourCorner);
            ASSERT_GT(kept, count / 3);
            struct Written {
                float mDepth;
                float mAge;
                std::vector<uint8_t> mBytes;
            };
            std::vector<Written> written;
            for (int32_t i = 0; i < kept; ++i)
                written.push_back({-Word(bytes, i, 2), Word(bytes, i, 0),
                                   std::vector<uint8_t>(mVertices.begin() + ptrdiff_t(i * bytes),
                                                        mVertices.begin() + ptrdiff_t((i + 1) * bytes))});
            for (const int32_t mode : {2, 3, 4})
            for (const bool bShortScratch : {false, true}) {
                SCOPED_TRACE(testing::Message() << spread.name << ", " << count << " particles, variant " << variant
                                                << (bFourCorner ? ", four corners" : "") << ", sort mode " << mode
                                                << (bShortScratch ? ", short scratch" : ""));
                std::vector<Written> expected = written;
                std::stable_sort(expected.begin(), expected.end(), [mode](const Written& a, const Written& b) {
                    return mode == 2 ? a.mDepth > b.mDepth : mode == 3 ? a.mAge < b.mAge : a.mAge > b.mAge;
                });
                key.mSortMode = mode;
                const auto sorted = MakeVariant(*mpSet, variant, key);
                sorted->AddParticles(records.data(), int32_t(records.size()));
                // Short: room for the sort's keys, places and counts, not for
                // a copy of the vertices.
                const uint32_t mark = ThreadTempHeap::GetMark();
                const uint32_t room = uint32_t(count) * 32u + 33000u;
                if (bShortScratch)
                    ASSERT_NE(ThreadTempHeap::Alloc(ThreadTempHeap::GetFree() - room, 4), nullptr);
                const int32_t sortedKept = RunJob(*sorted, bFourCorner);
                ThreadTempHeap::SetMark(mark);
                ASSERT_EQ(sortedKept, kept);
                for (int32_t i = 0; i < kept; ++i)
                    ASSERT_EQ(std::memcmp(mVertices.data() + size_t(i * bytes), expected[size_t(i)].mBytes.data(),
                                          size_t(bytes)),
                              0)
                        << "particle " << i;
                EXPECT_EQ(mVertices[size_t(kept * bytes)], kUnwritten);
            }
        }
    }
}

} // namespace
