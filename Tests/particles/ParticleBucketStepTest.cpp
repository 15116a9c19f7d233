// The bucket variants' store and step: the variant choice, how spawn records
// become particles, the step's kill, collision, attractor and integration
// rules, the chain constraints and the bucket's idle life.

#include "ParticleBucketTestFixture.h"

#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using ParticleBucketStep = ParticleBucketFixture;

TEST_F(ParticleBucketStep, VariantFollowsCapabilityGeometryAndFacing) {
    const struct {
        int32_t geometry;
        uint8_t faceDirection;
        bool bVertexTextures;
        int32_t variant;
    } cases[] = {
        {1, 0, true, 0}, {1, 0, false, 1}, {3, 0, true, 2}, {1, 1, false, 3},
        {2, 0, true, 4}, {2, 0, false, 5}, {2, 1, true, 6}, {2, 1, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "geometry " << c.geometry << " face " << int(c.faceDirection));
        ParticleBucketKey key;
        key.mGeometryType = c.geometry;
        key.mbFaceDirection = c.faceDirection;
        EXPECT_EQ(ChooseParticleBucketVariant(key, c.bVertexTextures), c.variant);
        const std::unique_ptr<ParticleBucket> bucket(CreateParticleBucket(key, *mpSet, c.variant));
        EXPECT_EQ(bucket->GetVariant(), c.variant);
        EXPECT_EQ(bucket->IsQuadGeometry(), c.geometry == 2);
    }
}

// The property index: the index itself in odd variants, the texture row
// (index + 0.5) / count in even ones; properties without animations give
// every particle the one row.
TEST_F(ParticleBucketStep, PropertyIndexIsStoredByVariant) {
    const struct {
        int32_t variant;
        int32_t index, animations;
        int32_t storedIndex;
        float storedRow;
    } cases[] = {
        {0, 2, 4, 0, 0.625f}, {2, 0, 4, 0, 0.125f}, {4, 3, 4, 0, 0.875f}, {6, 1, 2, 0, 0.75f},
        {0, 0, 0, 0, 0.5f},   {1, 2, 4, 2, 0.0f},   {3, 3, 4, 3, 0.0f},   {5, 1, 0, 1, 0.0f},
        {7, 0, 4, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " index " << c.index);
        const std::unique_ptr<ParticleBucket> bucket(CreateParticleBucket(ParticleBucketKey(), *mpSet, c.variant));
        ParticleSpawnData record = Record();
        record.mPropertyIndex = c.index;
        ParticlePropertyIndex stored{};
        const auto read = [&](auto& typed) {
            typed.AddParticles(&record, 1, c.animations);
            ASSERT_EQ(typed.GetParticleCount(), 1);
            stored = typed.GetParticles()[0].mPropertyIndex;
        };
        switch (c.variant) {
        case 0: read(static_cast<ParticleBucketImpl<0>&>(*bucket)); break;
        case 1: read(static_cast<ParticleBucketImpl<1>&>(*bucket)); break;
        case 2: read(static_cast<ParticleBucketImpl<2>&>(*bucket)); break;
        case 3: read(static_cast<ParticleBucketImpl<3>&>(*bucket)); break;
        case 4: read(static_cast<ParticleBucketImpl<4>&>(*bucket)); break;
        case 5: read(static_cast<ParticleBucketImpl<5>&>(*bucket)); break;
        case 6: read(static_cast<ParticleBucketImpl<6>&>(*bucket)); break;
        default: read(static_cast<ParticleBucketImpl<7>&>(*bucket)); break;
        }
        if (c.variant & 1)
            EXPECT_EQ(stored.mIndex, c.storedIndex);
        else
            EXPECT_FLOAT_EQ(stored.mRow, c.storedRow);
    }
}

// A spawn record becomes a particle at half its colour, its sizes times the
// sprite's, the larger one its radius; the array grows once to the larger
// of the needed count and the reserve; idle time starts again.
TEST_F(ParticleBucketStep, SpawnRecordsBecomeParticles) {
    ParticleBucketKey key;
    GiveSprite(key, 2.0f, 3.0f);
    const struct {
        int32_t reserve, count, capacity;
    } growth[] = {{10, 2, 10}, {1, 3, 3}, {0, 1, 1}};
    for (const auto& g : growth) {
        SCOPED_TRACE(testing::Message() << "reserve " << g.reserve << " count " << g.count);
        auto bucket = MakeBucket<0>(key);
        EXPECT_EQ(bucket->GetSpriteSizeX(), 2.0f);
        bucket->AddReserve(g.reserve);
        bucket->AdvanceIdleTime(3.0f);
        std::vector<ParticleSpawnData> records(size_t(g.count), Record(Vector3(1.0f, 2.0f, 3.0f)));
        for (ParticleSpawnData& record : records) {
            record.mColor[0] = 0.5f, record.mColor[3] = 0.25f;
            record.mSizeX = 0.5f, record.mSizeY = 2.0f;
            record.mLifetime = 4.0f, record.mAnimationRate = 7.0f, record.mBounce = 0.3f;
            record.mAnimationIndex = -3;
        }
        bucket->AddParticles(records.data(), g.count);
        EXPECT_EQ(bucket->GetParticles().GetCapacity(), g.capacity);
        EXPECT_EQ(bucket->GetIdleTime(), 0.0f);
        const ParticleSpriteEntry& entry = bucket->GetParticles()[0];
        EXPECT_EQ(entry.mpState.Get(), mpState.Get());
        EXPECT_EQ(std::vector<float>(entry.mColor, entry.mColor + 4),
                  (std::vector<float>{0.25f, 0.5f, 0.5f, 0.125f}));
        EXPECT_EQ(entry.mPosition, Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(entry.mSizeX, 1.0f);
        EXPECT_EQ(entry.mSizeY, 6.0f);
        EXPECT_EQ(entry.mRadius, 6.0f);
        EXPECT_EQ(entry.mLifetime, 4.0f);
        EXPECT_EQ(entry.mAnimationRate, 7.0f);
        EXPECT_EQ(entry.mBounce, 0.3f);
        EXPECT_EQ(entry.mAnimationIndex, -3);
    }
    EXPECT_EQ(mpState->mRefCount.load(), 1);
}

// A particle handed over with an age is moved on by it: along its velocity,
// and turned by its spin (one axis or three).
TEST_F(ParticleBucketStep, InitialAgePreAdvances) {
    ParticleSpawnData record = Record(Vector3(1.0f, 0.0f, 0.0f), Vector3(1.0f, 2.0f, 0.0f));
    record.mInitialAge = 2.0f;
    record.mLifetime = 5.0f;
    record.mRotation = 0.25f;
    record.mRotationSpeed = 0.5f;
    record.mAngularVelocity = Vector3(0.0f, 0.0f, 0.5f);
    auto sprite = MakeBucket<0>();
    sprite->AddParticles(&record, 1);
    EXPECT_EQ(sprite->GetParticles()[0].mPosition, Vector3(3.0f, 4.0f, 0.0f));
    EXPECT_EQ(sprite->GetParticles()[0].mRotation, 1.25f);
    EXPECT_EQ(sprite->GetParticles()[0].mAge, 2.0f);

    auto quad = MakeBucket<4>();
    quad->AddParticles(&record, 1);
    Quaternion expected;
    expected.SetEuler(0.0f, 0.0f, 1.0f);
    const Quaternion& turned = quad->GetParticles()[0].mOrientation;
    EXPECT_NEAR(turned.z, expected.z, 1e-6f);
    EXPECT_NEAR(turned.w, expected.w, 1e-6f);

    // A tiny age does not count.
    record.mInitialAge = 0.0000005f;
    auto still = MakeBucket<0>();
    still->AddParticles(&record, 1);
    EXPECT_EQ(still->GetParticles()[0].mPosition, Vector3(1.0f, 0.0f, 0.0f));
}

// Six planes of the box [-1, 1]^3, their tested sides inside (normals in)
// or outside (normals out), each naming `counter(i)`.
std::vector<ParticleKillPlaneParams> BoxPlanes(bool bInside, const std::function<int32_t(int)>& counter) {
    std::vector<ParticleKillPlaneParams> planes;
    const float sign = bInside ? 1.0f : -1.0f;
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        const Vector3 normal = axes[i / 2] * ((i % 2 ? -1.0f : 1.0f) * sign);
        planes.push_back({normal, sign, counter(i)});
    }
    return planes;
}

struct StepCase {
    const char* name;
    std::function<void(ParticleTestAffectors&, ParticleSpawnData&, ParticleEmitterState&)> setUp;
    bool bLives;
    Vector3 position;   // checked when it lives
    Vector3 velocity;
    bool bLocalSpace = false;
    float dt = 0.5f;
    float spriteSize = 1.0f;
};

TEST_F(ParticleBucketStep, StepCases) {
    const auto inside = [](int) { return 0; };
    const auto perPlane = [](int i) { return i; };
    const StepCase cases[] = {
        {"kill box inside kills inside",
         [&](ParticleTestAffectors& a, ParticleSpawnData&, ParticleEmitterState&) {
             a.mKillPlanes = BoxPlanes(true, inside), a.mCounters = {5};
         },
         false, {}, {}},
        {"kill box inside spares outside",
         [&](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState&) {
             a.mKillPlanes = BoxPlanes(true, inside), a.mCounters = {5}, r.mPosition = Vector3(2, 0, 0);
         },
         true, {2, 0, 0}, {}},
        {"kill box outside kills outside",
         [&](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState&) {
             a.mKillPlanes = BoxPlanes(false, perPlane), a.mCounters = {0, 0, 0, 0, 0, 0};
             r.mPosition = Vector3(0, 0, 2);
         },
         false, {}, {}},
        {"kill box outside spares inside",
         [&](ParticleTestAffectors& a, ParticleSpawnData&, ParticleEmitterState&) {
             a.mKillPlanes = BoxPlanes(false, perPlane), a.mCounters = {0, 0, 0, 0, 0, 0};
         },
         true, {}, {}},
        {"a plane naming no counter does not kill",
         [&](ParticleTestAffectors& a, ParticleSpawnData&, ParticleEmitterState&) {
             a.mKillPlanes = {{Vector3(0, 1, 0), 1.0f, 7}}, a.mCounters = {0};
         },
         true, {}, {}},
        {"ageing to the lifetime kills",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState&) { r.mInitialAge = 0.5f; },
         false, {}, {}},
        {"life update scales ageing",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState& s) {
             r.mInitialAge = 0.5f, s.mGlobalLifeUpdate = 0.5f;
         },
         true, {}, {}},
        {"kill particles ends every particle",
         [](ParticleTestAffectors&, ParticleSpawnData&, ParticleEmitterState& s) { s.mbKillParticles = true; },
         false, {}, {}},
        {"still particle behind a plane dies",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState&) {
             a.mCollisionPlanes = {{Vector3(0, 1, 0), 0.0f, 1.0f, 0.0f}}, r.mPosition = Vector3(0, 0.5f, 0);
         },
         false, {}, {}},
        {"still particle on a plane lives",
         [](ParticleTestAffectors& a, ParticleSpawnData&, ParticleEmitterState&) {
             a.mCollisionPlanes = {{Vector3(0, 1, 0), 0.0f, 1.0f, 0.0f}};
         },
         true, {}, {}},
        {"moving along a plane on its tested side dies",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState&) {
             a.mCollisionPlanes = {{Vector3(0, 1, 0), 0.0f, 1.0f, 0.0f}};
             r.mPosition = Vector3(0, 0.05f, 0), r.mVelocity = Vector3(1, 0, 0);
         },
         false, {}, {}},
        {"shallow collision pushes back and reflects with the bounce product",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             a.mCollisionPlanes = {{Vector3(0, 1, 0), 0.0f, 0.5f, 0.0f}};
             r.mPosition = Vector3(0, 0.05f, 0), r.mVelocity = Vector3(0, 1, 0), r.mBounce = 0.5f;
             s.mGlobalBounce = 2.0f;
         },
         true, {0, 0.05f - (0.05f * 1.01f + 0.001f) - 0.25f, 0}, {0, -0.5f, 0}},
        {"collision drain to exactly the lifetime lives",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             a.mCollisionPlanes = {{Vector3(0, 1, 0), 0.0f, 1.0f, 1.0f}};
             r.mInitialAge = 0.5f, s.mGlobalLifeUpdate = 0.0f;
         },
         true, {}, {}},
        {"collision drain past the lifetime dies",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             a.mCollisionPlanes = {{Vector3(0, 1, 0), 0.0f, 1.0f, 1.2f}};
             r.mInitialAge = 0.5f, s.mGlobalLifeUpdate = 0.0f;
         },
         false, {}, {}},
        {"attractor drain to exactly the lifetime lives",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             a.mAttractors = {{Vector3(0, 0, 0), 0.5f, 0.0f, 1.0f}};
             r.mPosition = Vector3(1, 0, 0), r.mInitialAge = 0.75f, s.mGlobalLifeUpdate = 0.0f;
         },
         true, {1, 0, 0}, {}},
        {"attractor drain past the lifetime dies",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             a.mAttractors = {{Vector3(0, 0, 0), 0.5f, 0.0f, 1.0f}};
             r.mPosition = Vector3(1, 0, 0), r.mInitialAge = 0.8f, s.mGlobalLifeUpdate = 0.0f;
         },
         false, {}, {}},
        {"attractor pulls by strength and fall-off times attraction",
         [](ParticleTestAffectors& a, ParticleSpawnData&, ParticleEmitterState& s) {
             a.mAttractors = {{Vector3(2, 0, 0), 0.25f, 4.0f, 0.0f}}, s.mGlobalAttraction = 0.5f;
         },
         true, {}, {0.5f, 0, 0}},
        {"integration moves with the starting velocity",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             a.mForce = Vector3(0, 0, 4), r.mVelocity = Vector3(1, 0, 0), s.mGlobalAcceleration = Vector3(0, -10, 0);
             s.mGlobalForce = 0.5f, s.mGlobalSpeedWeight = 2.0f;
         },
         true, {1, 0, 0}, {1, -5, 1}},
        {"time scale scales the step",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState& s) {
             r.mVelocity = Vector3(1, 0, 0), s.mTimeScale = 0.5f;
         },
         true, {0.25f, 0, 0}, {1, 0, 0}},
        {"teleport moves world-space particles",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState& s) {
             r.mVelocity = Vector3(1, 0, 0), s.mTeleportOffset = Vector3(3, 0, 0);
         },
         true, {3.5f, 0, 0}, {1, 0, 0}},
        {"teleport leaves local-space particles",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState& s) {
             r.mVelocity = Vector3(1, 0, 0), s.mTeleportOffset = Vector3(3, 0, 0);
         },
         true, {0.5f, 0, 0}, {1, 0, 0}, true},
        {"a local-space bucket reads planes in its emitter's space",
         [](ParticleTestAffectors& a, ParticleSpawnData& r, ParticleEmitterState& s) {
             // The emitter stands at x = 10; the plane kills from x = 10 in the world.
             s.mWorldMatrix.m[12] = 10.0f, s.mInverseWorldMatrix.m[12] = -10.0f;
             a.mKillPlanes = {{Vector3(1, 0, 0), -10.0f, 0}}, a.mCounters = {0};
             r.mPosition = Vector3(0.5f, 0, 0);
         },
         false, {}, {}, true},
        {"a local-space bucket is pulled toward attractors in its emitter's space",
         [](ParticleTestAffectors& a, ParticleSpawnData&, ParticleEmitterState& s) {
             s.mWorldMatrix.m[12] = 10.0f, s.mInverseWorldMatrix.m[12] = -10.0f;
             a.mAttractors = {{Vector3(12, 0, 0), 0.25f, 4.0f, 0.0f}};
         },
         true, {}, {1, 0, 0}, true},
        {"drag slows by drag time over radius",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState& s) {
             r.mVelocity = Vector3(1, 0, 0), r.mSizeX = 2.0f, s.mGlobalDrag = 1.0f;
         },
         true, {0.5f, 0, 0}, {0.75f, 0, 0}},
        {"drag is skipped without a radius",
         [](ParticleTestAffectors&, ParticleSpawnData& r, ParticleEmitterState& s) {
             r.mVelocity = Vector3(1, 0, 0), s.mGlobalDrag = 1.0f;
         },
         true, {0.5f, 0, 0}, {1, 0, 0}, false, 0.5f, 0.0f},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        mpState = ParticleEmitterState::Create();
        ParticleBucketKey key;
        GiveSprite(key, c.spriteSize, c.spriteSize);
        if (c.bLocalSpace)
            key.mpLocalSpaceState = mpState;
        auto bucket = MakeBucket<0>(key);
        ParticleTestAffectors affectors;
        ParticleSpawnData record = Record();
        c.setUp(affectors, record, *mpState);
        bucket->AddParticles(&record, 1);
        ++mpState->mLiveParticleCount;
        bucket->Simulate(c.dt, affectors.Block());
        ASSERT_EQ(bucket->GetParticleCount(), c.bLives ? 1 : 0);
        EXPECT_EQ(mpState->mLiveParticleCount, c.bLives ? 1 : 0);
        if (!c.bLives)
            continue;
        const ParticleSpriteEntry& entry = bucket->GetParticles()[0];
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&entry.mPosition.x)[axis], (&c.position.x)[axis], 1e-6f) << "axis " << axis;
            EXPECT_NEAR((&entry.mVelocity.x)[axis], (&c.velocity.x)[axis], 1e-6f) << "axis " << axis;
        }
    }
}

// A dying particle's place takes the last one, which is stepped in the same
// step; the survivor alone makes the bounds.
TEST_F(ParticleBucketStep, DyingParticlesMakeRoomForTheLast) {
    auto bucket = MakeBucket<2>();
    ParticleSpawnData records[3] = {Record(Vector3(9, 0, 0)), Record(Vector3(1, 2, 3), Vector3(2, 0, 0)),
                                    Record(Vector3(-9, 0, 0))};
    records[0].mLifetime = records[2].mLifetime = 0.1f;
    bucket->AddParticles(records, 3);
    mpState->mLiveParticleCount = 3;
    EXPECT_EQ(mpState->mRefCount.load(), 4);
    bucket->Simulate(0.5f, ParticleAffectorParams());
    ASSERT_EQ(bucket->GetParticleCount(), 1);
    EXPECT_EQ(bucket->GetParticles()[0].mPosition, Vector3(2, 2, 3));
    EXPECT_EQ(mpState->mLiveParticleCount, 1);
    EXPECT_EQ(mpState->mRefCount.load(), 2);
    // No sprite: the radius is 0 and the box is the point.
    EXPECT_EQ(bucket->GetBoundsMin(), Vector3(2, 2, 3));
    EXPECT_EQ(bucket->GetBoundsMax(), Vector3(2, 2, 3));

    // Emptying drops the states but not the emitters' counts.
    bucket->EmptyParticles();
    EXPECT_EQ(bucket->GetParticleCount(), 0);
    EXPECT_EQ(mpState->mRefCount.load(), 1);
    EXPECT_EQ(mpState->mLiveParticleCount, 1);
}

// A bucket's own step reads the affector group its key names, as the set
// rebuilt it; a bucket naming no group, or one the set lacks, steps with
// no force.
TEST_F(ParticleBucketStep, TheStepReadsTheGroupTheKeyNames) {
    const Ptr<Node> node = Node::Create();
    ParticleAffector push;
    ParticleAffectorSettings settings;
    settings.mType = EnumParticleAffectorType::eParticleAffector_Force;
    settings.mForceStrength = 2.0f;
    push.SetSettings(settings);
    push.SetGroupNames({Symbol("wind")});
    push.Attach(node.Get(), mpSet);
    mpSet->Update(0.0f);
    const struct {
        const char* group;
        float velocityZ;
    } cases[] = {{"wind", 2.0f}, {"", 0.0f}, {"calm", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        ParticleBucketKey key;
        key.mParticleGroup = Symbol(c.group);
        auto bucket = MakeBucket<0>(key);
        const ParticleSpawnData record = Record();
        bucket->AddParticles(&record, 1);
        bucket->Simulate(0.5f);
        ASSERT_EQ(bucket->GetParticleCount(), 1);
        EXPECT_FLOAT_EQ(bucket->GetParticles()[0].mVelocity.z, c.velocityZ * 0.5f);
    }
    push.Detach();
}

// A paused step moves and ages nothing.
TEST_F(ParticleBucketStep, ZeroStepChangesNothing) {
    auto bucket = MakeBucket<4>();
    ParticleSpawnData record = Record(Vector3(1, 2, 3), Vector3(4, 5, 6));
    record.mAngularVelocity = Vector3(1, 1, 1);
    record.mInitialAge = 0.25f;
    bucket->AddParticles(&record, 1);
    const ParticleQuadEntry before = bucket->GetParticles()[0];
    mpState->mGlobalAcceleration = Vector3(0, -10, 0);
    bucket->Simulate(0.0f, ParticleAffectorParams());
    const ParticleQuadEntry& after = bucket->GetParticles()[0];
    EXPECT_EQ(after.mPosition, before.mPosition);
    EXPECT_EQ(after.mVelocity, before.mVelocity);
    EXPECT_EQ(after.mAge, before.mAge);
    EXPECT_EQ(after.mOrientation.w, before.mOrientation.w);
}

TEST_F(ParticleBucketStep, ChainConstraints) {
    constexpr int32_t kCount = 5;
    const float pi = std::numbers::pi_v<float>;
    const struct {
        const char* name;
        int32_t type;
        float targetX;   // the emitter stands at the origin
        float length;
        std::function<Vector3(int32_t, const Vector3& before)> expected;
    } cases[] = {
        {"2Point farther than its length hangs straight", 4, 4.0f, 2.0f,
         [](int32_t i, const Vector3&) { return Vector3(4.0f * float(i) / (kCount - 1), 0, 0); }},
        {"2Point shorter than its length sags", 4, 1.0f, 2.0f,
         [pi](int32_t i, const Vector3&) {
             const float v = float(i) / (kCount - 1);
             return Vector3(v, -2.0f * 0.5f * std::sin(v * pi), 0);
         }},
        {"1Point pins the first and keeps links of length over count", 3, 0.0f, 5.0f,
         [](int32_t i, const Vector3&) { return Vector3(float(i), 0, 0); }},
        {"0Point keeps the first where it was", 2, 0.0f, 5.0f,
         [](int32_t i, const Vector3&) { return Vector3(10.0f + float(i), 0, 0); }},
        {"None leaves the particles", 1, 0.0f, 5.0f,
         [](int32_t, const Vector3& before) { return before; }},
    };
    FixedTarget target;
    ScopedService<ParticleAgentPositionService> installed(target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mpState->mConstraintType.mVal = c.type;
        mpState->mConstraintLength = c.length;
        mpState->mEmitterVelocity = Vector3(0, 7, 0);
        target.mPosition = Vector3(c.targetX, 0, 0);
        auto bucket = MakeBucket<2>();
        std::vector<ParticleSpawnData> records;
        for (int32_t i = 0; i < kCount; ++i)
            records.push_back(Record(Vector3(10.0f + 3.0f * float(i), 0, 0)));
        bucket->AddParticles(records.data(), kCount);
        bucket->ApplyConstraint();
        for (int32_t i = 0; i < kCount; ++i) {
            const Vector3 expected = c.expected(i, records[size_t(i)].mPosition);
            const Vector3& actual = bucket->GetParticles()[i].mPosition;
            EXPECT_NEAR(actual.x, expected.x, 1e-5f) << "particle " << i;
            EXPECT_NEAR(actual.y, expected.y, 1e-5f) << "particle " << i;
        }
        if (c.type == 3)
            EXPECT_EQ(bucket->GetParticles()[0].mVelocity, Vector3(0, 7, 0));
    }
}

TEST_F(ParticleBucketStep, UnusedBucketIsDestroyedAfterFiveIdleSeconds) {
    auto bucket = MakeBucket<1>();
    const struct {
        int32_t emitters;
        float idle;
        bool bDestroyed;
    } cases[] = {{0, 5.0f, false}, {0, 5.01f, true}, {1, 6.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.emitters << " emitters, " << c.idle << " s");
        bucket = MakeBucket<1>();
        for (int32_t i = 0; i < c.emitters; ++i)
            bucket->AddEmitterRef();
        bucket->AdvanceIdleTime(c.idle);
        EXPECT_EQ(bucket->CanBeDestroyed(), c.bDestroyed);
    }
    const ParticleSpawnData record = Record();
    bucket = MakeBucket<1>();
    bucket->AdvanceIdleTime(6.0f);
    bucket->AddParticles(&record, 1);
    EXPECT_FALSE(bucket->CanBeDestroyed());
}

} // namespace
