// The particle records: the enumerations' described values, the new state's
// fades, and the descriptions of the bucket records and affector records.

#include "GameEngine/particles/ParticleAffectorParams.h"
#include "GameEngine/particles/ParticleEmitterState.h"
#include "GameEngine/particles/ParticleEntry.h"
#include "GameEngine/particles/ParticleEnums.h"

#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using EnumValues = std::vector<std::pair<std::string, int32_t>>;

// Each enumeration is reached through its description: the first member, mVal, carries a linked
// chain of name and value pairs. The chain is gathered into a vector and compared whole, so a
// missing, extra or renamed value fails as surely as a wrong number. Every list starts at 1.
TEST(ParticleRecords, EnumerationsListTheirValues) {
    const struct {
        MetaClassDescription* type;
        EnumValues values;
    } cases[] = {
        {GetMetaClassDescription<EnumEmitterSpawnShape>(),
         {{"eEmitterSpawn_Box", 1}, {"eEmitterSpawn_Sphere", 2}, {"eEmitterSpawn_Cylinder", 3}}},
        {GetMetaClassDescription<EnumEmitterColorType>(),
         {{"eEmitterColorType_Constant", 1}, {"eEmitterColorType_Random_Lerp", 2},
          {"eEmitterColorType_Random_Discrete", 3}, {"eEmitterColorType_BurstLife_Lerp", 4}}},
        {GetMetaClassDescription<EnumEmitterTriggerEnable>(),
         {{"eEmitterTriggerEnable_None", 1}, {"eEmitterTriggerEnable_AgentVis", 2},
          {"eEmitterTriggerEnable_AgentVisInvert", 3}, {"eEmitterTriggerEnable_Default", 4}}},
        {GetMetaClassDescription<EnumEmitterConstraintType>(),
         {{"eEmitterConstraintType_None", 1}, {"eEmitterConstraintType_0Point", 2},
          {"eEmitterConstraintType_1Point", 3}, {"eEmitterConstraintType_2Point", 4}}},
        {GetMetaClassDescription<EnumParticleSortMode>(),
         {{"eParticleSortMode_None", 1}, {"eParticleSortMode_ByDistance", 2},
          {"eParticleSortMode_YoungestFirst", 3}, {"eParticleSortMode_OldestFirst", 4}}},
        {GetMetaClassDescription<EnumParticleGeometryType>(),
         {{"eParticleGeometry_Sprite", 1}, {"eParticleGeometry_Quad", 2}, {"eParticleGeometry_Streak", 3}}},
        {GetMetaClassDescription<EnumEmitterSpriteAnimationType>(),
         {{"eEmitterSpriteAnimationType_Linear", 1}, {"eEmitterSpriteAnimationType_Random", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->mpTypeInfoName);
        // Asserted, because the lines below read through this pointer.
        ASSERT_NE(c.type->mpFirstMember, nullptr);
        EXPECT_STREQ(c.type->mpFirstMember->mpName, "mVal");
        EnumValues listed;
        for (const MetaEnumDescription* value = c.type->mpFirstMember->GetEnumDescriptions(); value;
             value = value->mpNext)
            listed.emplace_back(value->mpEnumName, value->mEnumIntValue);
        // The order of the chain is not under test. Sorting by value brings it into the ascending
        // order of the expected lists.
        std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_EQ(listed, c.values);
    }
}

// A fade's factor is 1 / its span, the span never narrower than 0.001.
TEST(ParticleRecords, FadeFactorsFollowTheirSpans) {
    // There is no fixture class here, so the test initializes threading itself before it creates a
    // state.
    Thread::Initialize();
    // Near measures its span as start minus end, far as end minus start. From 1.0 to 0.5 the near
    // span is 0.5, giving 1 / 0.5 = 2, while the far span is -0.5 and is raised to 0.001, giving
    // 1000. Equal ends have a span of zero and take the same floor in both, so nothing divides by
    // zero.
    const struct {
        float start, end, near, far;
    } cases[] = {
        {1.0f, 0.5f, 2.0f, 1000.0f},   // near start above end; far the other way round
        {0.5f, 1.0f, 1000.0f, 2.0f},
        {3.0f, 3.0f, 1000.0f, 1000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
        const Ptr<ParticleEmitterState> state = ParticleEmitterState::Create();
        state->SetFadeNear(c.start, c.end);
        state->SetFadeFar(c.start, c.end);
        EXPECT_FLOAT_EQ(state->mNearFadeFactor, c.near);
        EXPECT_FLOAT_EQ(state->mFarFadeFactor, c.far);
    }
}

// Every bucket and affector record is described by its own name and size,
// and its array's element is that description; copying a particle record
// takes a reference to its state, destroying it drops one.
TEST(ParticleRecords, RecordsAreDescribed) {
    // The bucket records are held to sizeof, so they may grow along with their type. The affector
    // records are held to fixed sizes of 24, 20 and 24 bytes, so a field added to one of them
    // fails here. Names carry the "struct " prefix.
    const struct {
        MetaClassDescription* type;
        MetaClassDescription* arrayElement;
        const char* name;
        uint32_t size;
    } cases[] = {
        {GetMetaClassDescription<ParticleSpriteEntry>(),
         DCArray<ParticleSpriteEntry>().GetElementClassDescription(),
         "struct ParticleSpriteEntry", sizeof(ParticleSpriteEntry)},
        {GetMetaClassDescription<ParticleFacingEntry>(),
         DCArray<ParticleFacingEntry>().GetElementClassDescription(),
         "struct ParticleFacingEntry", sizeof(ParticleFacingEntry)},
        {GetMetaClassDescription<ParticleQuadEntry>(),
         DCArray<ParticleQuadEntry>().GetElementClassDescription(),
         "struct ParticleQuadEntry", sizeof(ParticleQuadEntry)},
        {GetMetaClassDescription<ParticleQuadFacingEntry>(),
         DCArray<ParticleQuadFacingEntry>().GetElementClassDescription(),
         "struct ParticleQuadFacingEntry", sizeof(ParticleQuadFacingEntry)},
        {GetMetaClassDescription<ParticleAttractorParams>(),
         DCArray<ParticleAttractorParams>().GetElementClassDescription(),
         "struct ParticleAttractorParams", 24},
        {GetMetaClassDescription<ParticleKillPlaneParams>(),
         DCArray<ParticleKillPlaneParams>().GetElementClassDescription(),
         "struct ParticleKillPlaneParams", 20},
        {GetMetaClassDescription<ParticleCollisionPlaneParams>(),
         DCArray<ParticleCollisionPlaneParams>().GetElementClassDescription(),
         "struct ParticleCollisionPlaneParams", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.type->mpTypeInfoName, c.name);
        EXPECT_EQ(c.type->mClassSize, c.size);
        // This compares addresses: the array must hand back the very same description object, not
        // an equal one.
        EXPECT_EQ(c.arrayElement, c.type);
    }

    Thread::Initialize();
    const Ptr<ParticleEmitterState> state = ParticleEmitterState::Create();
    MetaClassDescription* const type = GetMetaClassDescription<ParticleQuadFacingEntry>();
    ParticleQuadFacingEntry source;
    source.mpState = state;
    source.mAge = 0.25f;
    // Raw storage, aligned for the record. No constructor or destructor runs on it by itself, so
    // the CopyConstruct and Destroy calls below have to pair up.
    alignas(ParticleQuadFacingEntry) unsigned char copy[sizeof(ParticleQuadFacingEntry)];
    type->CopyConstruct(copy, &source);
    // The references are the local state pointer, the source record and the copy. A copy that only
    // duplicated the bytes would leave the count at 2.
    EXPECT_EQ(state->mRefCount.load(), 3);
    EXPECT_EQ(reinterpret_cast<ParticleQuadFacingEntry*>(copy)->mAge, 0.25f);
    // Destroying the copy gives back its own reference and leaves those of the local pointer and
    // the source.
    type->Destroy(copy);
    EXPECT_EQ(state->mRefCount.load(), 2);
}

// A cleared record: no state, black opaque, identity orientations.
TEST(ParticleRecords, NewRecordsAreCleared) {
    // No initializer is given, so the values checked below come from the type's own defaults.
    const ParticleQuadFacingEntry entry;
    EXPECT_EQ(entry.mpState.Get(), nullptr);
    // The first three floats are zero and the fourth, the opacity, is 1.
    EXPECT_EQ(std::vector<float>(entry.mColor, entry.mColor + 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    // Only w is checked for the two orientations; a quaternion of all zeros would fail here.
    EXPECT_EQ(entry.mOrientation.w, 1.0f);
    EXPECT_EQ(entry.mBaseOrientation.w, 1.0f);
    EXPECT_EQ(entry.mAngularVelocity, Vector3());
    EXPECT_EQ(entry.mSizeX, 0.0f);
}

} // namespace
