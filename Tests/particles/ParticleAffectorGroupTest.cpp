/*
 * Checks how affectors placed on scene nodes become the parameter block that particle code reads:
 * a summed force plus arrays of attractors, kill planes and collision planes. Place ties an
 * affector to a node, to named groups and to the fixture's one SceneParticleSet. The set's Update
 * then rebuilds the groups that are marked dirty, so tests place or change affectors first,
 * update, and only then read a group. Kill results come from running IsParticleKilled on the
 * finished block with a scratch copy of the counters. The last tests cover dirty marking, array
 * storage and the stored form of the records.
 */
#include "GameEngine/particles/SceneParticleSet.h"

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The set never looks at its scene.
Scene* const kGroupScene = reinterpret_cast<Scene*>(uintptr_t(0x2000));

// Turns the node's +Z onto the named world axis.
const Quaternion kFacePlusZ{0.0f, 0.0f, 0.0f, 1.0f};
// Components are x, y, z, w, with the sine and cosine of half the angle. A quarter turn has a half
// angle of 45 degrees, so both are sqrt(0.5).
const Quaternion kFacePlusX{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
// A quarter turn about X by the negative angle takes +Z to +Y. The positive angle in the next
// constant takes it to -Y.
const Quaternion kFacePlusY{-std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)};
const Quaternion kFaceMinusY{std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)};

// Kept as plain integers because mType is filled from an int32_t, which also lets a row try values
// such as 9 that name no affector.
constexpr int32_t kForce = EnumParticleAffectorType::eParticleAffector_Force;
constexpr int32_t kAttractor = EnumParticleAffectorType::eParticleAffector_Attractor;
constexpr int32_t kKillPlane = EnumParticleAffectorType::eParticleAffector_KillPlane;
constexpr int32_t kKillBox = EnumParticleAffectorType::eParticleAffector_KillBox;
constexpr int32_t kCollisionPlane = EnumParticleAffectorType::eParticleAffector_CollisionPlane;

struct PlacedAffector {
    // Not explicit and with defaults, so a table row can be as short as {Settings(kForce)}: at the
    // origin, facing +Z.
    PlacedAffector(const ParticleAffectorSettings& settings, const Vector3& position = Vector3(),
                   const Quaternion& rotation = kFacePlusZ)
        : mSettings(settings), mPosition(position), mRotation(rotation) {}

    ParticleAffectorSettings mSettings;
    Vector3 mPosition;
    Quaternion mRotation;
};

// The change is a plain function pointer, so only lambdas without captures fit. Null leaves the
// default settings apart from the type.
ParticleAffectorSettings Settings(int32_t type, void (*change)(ParticleAffectorSettings&) = nullptr) {
    ParticleAffectorSettings settings;
    settings.mType = type;
    if (change)
        change(settings);
    return settings;
}

struct Probe {
    Vector3 mPoint;
    bool mbKilled;
};

class ParticleAffectorGroupTest : public testing::Test {
protected:
    void SetUp() override {
        // Threads and the handle registry must be up before the handle services and the null
        // record. The set is made last and TearDown goes back down the same steps.
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpSet = std::make_unique<SceneParticleSet>(kGroupScene);
    }
    void TearDown() override {
        // Affectors go first because they were attached by raw pointer to both the set and a node,
        // and those must still exist while the affectors are destroyed.
        mAffectors.clear();
        mpSet.reset();
        mNodes.clear();
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }

    // The returned reference stays good when more affectors are placed: the vector may move its
    // unique_ptrs, but the affectors themselves stay where they are.
    ParticleAffector& Place(const PlacedAffector& placed, std::vector<Symbol> groups) {
        mNodes.push_back(Node::Create());
        mNodes.back()->SetLocalPosition(placed.mPosition);
        mNodes.back()->SetLocalRotation(placed.mRotation);
        mAffectors.push_back(std::make_unique<ParticleAffector>());
        ParticleAffector& affector = *mAffectors.back();
        // Settings and group names are given before Attach, so the affector already carries both
        // when it meets the set.
        affector.SetSettings(placed.mSettings);
        affector.SetGroupNames(groups);
        affector.Attach(mNodes.back().Get(), mpSet.get());
        return affector;
    }

    // Holds the nodes until TearDown, including those whose affectors a test has already cleared,
    // so an affector's node pointer never outlives its node.
    std::vector<Ptr<Node>> mNodes;
    std::unique_ptr<SceneParticleSet> mpSet;
    std::vector<std::unique_ptr<ParticleAffector>> mAffectors;
};

// Rotated directions come from sqrt(0.5) in single precision, so they are compared within 1e-5 and
// not exactly.
void ExpectNear(const Vector3& expected, const Vector3& actual) {
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
}

// A box of half size 1 killing outside.
void UnitBoxOutside(ParticleAffectorSettings& s) {
    // Extents are half sizes: the box reaches from -1 to 1 on each axis.
    s.mKillVolumeExtents = Vector3(1.0f, 1.0f, 1.0f);
    s.mbKillInside = false;
}

// One group of affectors per row: the block its buckets read, and which
// particles its kill planes take.
TEST_F(ParticleAffectorGroupTest, ParamsFollowTheEnabledAffectors) {
    const struct {
        const char* mpWhat;
        std::vector<PlacedAffector> mAffectors;
        // The sum over the enabled forces, each pointing along its node's turned +Z. Strength 2
        // along +X and 3 along +Y give (2, 3, 0).
        Vector3 mForce;
        int32_t mAttractors, mKillPlanes, mCollisionPlanes;
        // Start values of the counters, one for each set of planes that kills together. A lone
        // plane has 0. A box killing outside has six sets of one plane, hence six zeros. A box
        // killing inside has one set of six planes and starts at 5, one less than their number,
        // because a point must be on the tested side of all six.
        std::vector<int32_t> mKillCounters;
        std::vector<Probe> mProbes;
    } cases[] = {
        {"all disabled",
         {{Settings(kForce, [](ParticleAffectorSettings& s) { s.mbEnabled = false; })},
          {Settings(kAttractor, [](ParticleAffectorSettings& s) { s.mbEnabled = false; })},
          {Settings(kKillBox, [](ParticleAffectorSettings& s) { s.mbEnabled = false; })},
          {Settings(kCollisionPlane, [](ParticleAffectorSettings& s) { s.mbEnabled = false; })}},
         Vector3(), 0, 0, 0, {}, {{Vector3(100.0f, 0.0f, 0.0f), false}}},
        {"forces 2 along +X and 3 along +Y",
         {{Settings(kForce, [](ParticleAffectorSettings& s) { s.mForceStrength = 2.0f; }),
           Vector3(5.0f, 5.0f, 5.0f), kFacePlusX},
          {Settings(kForce, [](ParticleAffectorSettings& s) { s.mForceStrength = 3.0f; }),
           Vector3(), kFacePlusY}},
         Vector3(2.0f, 3.0f, 0.0f), 0, 0, 0, {}, {}},
        {"an unknown type adds nothing",
         {{Settings(9)}, {Settings(0)}},
         Vector3(), 0, 0, 0, {}, {}},
        {"two attractors", {{Settings(kAttractor)}, {Settings(kAttractor)}},
         Vector3(), 2, 0, 0, {}, {}},
        {"kill plane at the origin facing +Y",
         {{Settings(kKillPlane), Vector3(), kFacePlusY}},
         Vector3(), 0, 1, 0, {0},
         {{Vector3(0.0f, -1.0f, 0.0f), true}, {Vector3(0.0f, 1.0f, 0.0f), false}, {Vector3(7.0f, -0.5f, 3.0f), true}}},
        {"kill plane away from the origin facing -Y",
         {{Settings(kKillPlane), Vector3(0.0f, 2.0f, 0.0f), kFaceMinusY}},
         Vector3(), 0, 1, 0, {0},
         {{Vector3(0.0f, 3.0f, 0.0f), true}, {Vector3(0.0f, 1.0f, 0.0f), false}}},
        {"unit kill box killing outside",
         {{Settings(kKillBox, UnitBoxOutside)}},
         Vector3(), 0, 6, 0, {0, 0, 0, 0, 0, 0},
         {{Vector3(2.0f, 0.0f, 0.0f), true},
          {Vector3(0.0f, 0.0f, 0.0f), false},
          {Vector3(0.0f, -1.5f, 0.0f), true},
          {Vector3(0.0f, 0.0f, 1.5f), true},
          {Vector3(0.9f, 0.9f, -0.9f), false}}},
        {"unit kill box killing inside",
         {{Settings(kKillBox, [](ParticleAffectorSettings& s) { s.mKillVolumeExtents = Vector3(1.0f, 1.0f, 1.0f); })}},
         Vector3(), 0, 6, 0, {5},
         {{Vector3(2.0f, 0.0f, 0.0f), false},
          {Vector3(0.0f, 0.0f, 0.0f), true},
          {Vector3(0.9f, -0.9f, 0.9f), true},
          {Vector3(0.0f, 0.0f, -1.5f), false}}},
        // A point on a face is on that face plane's tested side.
        {"default box at the origin kills inside -0.5 .. 0.5, faces included",
         {{Settings(kKillBox)}},
         Vector3(), 0, 6, 0, {5},
         {{Vector3(0.0f, 0.0f, 0.0f), true},
          {Vector3(0.5f, 0.5f, 0.5f), true},
          {Vector3(-0.5f, 0.0f, 0.25f), true},
          {Vector3(0.0f, -0.5f, -0.5f), true},
          {Vector3(0.51f, 0.0f, 0.0f), false},
          {Vector3(0.0f, 0.0f, -0.51f), false}}},
        {"turned and moved box of extents 1, 2, 3",
         {{Settings(kKillBox,
                    [](ParticleAffectorSettings& s) {
                        // Turned to face +X and moved to x = 10, the box spans x from 7 to 13 by
                        // its Z extent of 3, y from -2 to 2, and z from -1 to 1 by its X extent.
                        // So 12.5 is inside and 13.5 outside, and z = 1.5 is outside although the
                        // untouched Z extent would have held it.
                        s.mKillVolumeExtents = Vector3(1.0f, 2.0f, 3.0f);
                        s.mbKillInside = false;
                    }),
           Vector3(10.0f, 0.0f, 0.0f), kFacePlusX}},
         Vector3(), 0, 6, 0, {0, 0, 0, 0, 0, 0},
         // The box's Z now runs along world X.
         {{Vector3(12.5f, 0.0f, 0.0f), false},
          {Vector3(13.5f, 0.0f, 0.0f), true},
          {Vector3(10.0f, 1.9f, 0.0f), false},
          {Vector3(10.0f, 2.1f, 0.0f), true},
          {Vector3(10.0f, 0.0f, 1.5f), true}}},
        {"kill plane and inside box keep their own groups",
         {{Settings(kKillPlane), Vector3(0.0f, -5.0f, 0.0f), kFacePlusY},
          {Settings(kKillBox, [](ParticleAffectorSettings& s) { s.mKillVolumeExtents = Vector3(1.0f, 1.0f, 1.0f); })}},
         Vector3(), 0, 7, 0, {0, 5},
         {{Vector3(0.0f, 0.0f, 0.0f), true}, {Vector3(0.0f, -6.0f, 0.0f), true}, {Vector3(3.0f, 0.0f, 0.0f), false}}},
        {"collision plane kills nothing", {{Settings(kCollisionPlane), Vector3(), kFacePlusY}},
         Vector3(), 0, 0, 1, {}, {{Vector3(0.0f, -1.0f, 0.0f), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // Takes the previous row's affectors away. The set is kept for all rows, and naming the
        // group after the row gives each one a group of its own.
        mAffectors.clear();
        const Symbol name(c.mpWhat);
        for (const PlacedAffector& placed : c.mAffectors)
            Place(placed, {name});
        // Placing only marks the group. The block is built here, which the clean flag below
        // confirms.
        mpSet->Update(0.1f);
        ParticleAffectorGroup* const group = mpSet->FindAffectorGroup(name, false);
        ASSERT_NE(group, nullptr);
        EXPECT_FALSE(group->IsDirty());

        const ParticleAffectorParams params = group->GetParams();
        ExpectNear(c.mForce, params.mForce);
        EXPECT_EQ(c.mAttractors, params.mAttractorCount);
        EXPECT_EQ(c.mKillPlanes, params.mKillPlaneCount);
        EXPECT_EQ(c.mCollisionPlanes, params.mCollisionPlaneCount);
        EXPECT_EQ(c.mKillCounters, group->GetKillCounters());
        // An array with no entries is handed out as a null pointer, so a reader can go by either
        // the pointer or the count.
        EXPECT_EQ(c.mAttractors == 0, params.mpAttractors == nullptr);
        EXPECT_EQ(c.mKillPlanes == 0, params.mpKillPlanes == nullptr);
        EXPECT_EQ(c.mCollisionPlanes == 0, params.mpCollisionPlanes == nullptr);
        EXPECT_EQ(c.mKillCounters.empty(), params.mpKillCounters == nullptr);
        EXPECT_EQ(int32_t(c.mKillCounters.size()), params.mKillCounterCount);

        // One scratch array serves all probes of the row, so a result must not depend on what the
        // probe before left in it. In the inside box rows a killed point and a spared one follow
        // each other to show this.
        std::vector<int32_t> counters(c.mKillCounters.size());
        for (const Probe& probe : c.mProbes)
            EXPECT_EQ(probe.mbKilled, IsParticleKilled(params, probe.mPoint, counters.data()))
                << probe.mPoint.x << ", " << probe.mPoint.y << ", " << probe.mPoint.z;
    }
}

// What an attractor and a collision plane carry of their settings.
TEST_F(ParticleAffectorGroupTest, AttractorsAndCollidersCarryTheirKeptSettings) {
    // The reach is stored as its inverse: a distance of 4 gives 0.25. Zero and negative distances
    // have no usable inverse and get 1000000 instead.
    const struct {
        float mMaxDistance;
        float mInverseReach;
    } distances[] = {
        {0.0f, 1000000.0f},
        {-3.0f, 1000000.0f},
        {4.0f, 0.25f},
    };
    for (const auto& d : distances) {
        SCOPED_TRACE(d.mMaxDistance);
        mAffectors.clear();
        const Symbol name("pull");
        ParticleAffectorSettings settings = Settings(kAttractor);
        settings.mAttractorMaxDistance = d.mMaxDistance;
        settings.mAttractorStrength = 7.0f;
        settings.mAttractorLifeDrain = -1.0f;
        Place({settings, Vector3(1.0f, 2.0f, 3.0f)}, {name});
        mpSet->Update(0.1f);
        const ParticleAffectorGroup& group = *mpSet->FindAffectorGroup(name, false);
        // Fatal, because the next line takes element 0.
        ASSERT_EQ(1u, group.GetAttractors().size());
        const ParticleAttractorParams& attractor = group.GetAttractors()[0];
        EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), attractor.mPosition);
        EXPECT_FLOAT_EQ(d.mInverseReach, attractor.mInverseReach);
        EXPECT_EQ(7.0f, attractor.mStrength);
        EXPECT_EQ(0.0f, attractor.mLifeDrain) << "a negative drain is kept at 0";
    }

    const Symbol name("bounce");
    ParticleAffectorSettings settings = Settings(kCollisionPlane);
    // Both values are negative to show that they are kept as 0 in the plane.
    settings.mColliderBounce = -0.5f;
    settings.mColliderLifeDrain = -2.0f;
    // The reference is kept so the same collider can be given new settings after the first build.
    ParticleAffector& collider = Place({settings, Vector3(0.0f, 0.0f, 4.0f)}, {name});
    mpSet->Update(0.1f);
    const ParticleAffectorGroup& group = *mpSet->FindAffectorGroup(name, false);
    ASSERT_EQ(1u, group.GetCollisionPlanes().size());
    const ParticleCollisionPlaneParams& plane = group.GetCollisionPlanes()[0];
    // Facing +Z from z = 4: the plane -z + 4 >= 0.
    EXPECT_EQ(Vector3(0.0f, 0.0f, -1.0f), plane.mNormal);
    // The offset is minus the normal times the position: -(-1 * 4) = 4. A point at z = 5 gives -5
    // + 4 = -1 and lies behind the plane.
    EXPECT_EQ(4.0f, plane.mOffset);
    EXPECT_EQ(0.0f, plane.mBounce);
    EXPECT_EQ(0.0f, plane.mLifeDrain);
    settings.mColliderBounce = 0.75f;
    collider.SetSettings(settings);
    mpSet->Update(0.1f);
    // Read again through the group, since the rebuild emptied and refilled the array that the
    // earlier plane reference points into.
    EXPECT_EQ(0.75f, group.GetCollisionPlanes()[0].mBounce);
}

TEST_F(ParticleAffectorGroupTest, AStrengthChangeMarksOnlyItsGroups) {
    const Symbol wind("wind");
    const Symbol rain("rain");
    const Symbol calm("calm");
    // One affector in two groups, with a second affector alone in a third, so a change to the
    // first must reach exactly two groups.
    ParticleAffector& gust = Place({Settings(kForce), Vector3(), kFacePlusX}, {wind, rain});
    Place({Settings(kForce), Vector3(), kFacePlusY}, {calm});
    // Leaves all three groups clean, so a mark seen later can only come from the change below.
    mpSet->Update(0.1f);
    ParticleAffectorGroup* const groups[3] = {mpSet->FindAffectorGroup(wind, false),
                                              mpSet->FindAffectorGroup(rain, false),
                                              mpSet->FindAffectorGroup(calm, false)};

    ParticleAffectorSettings stronger = gust.GetSettings();
    stronger.mForceStrength = 4.0f;
    gust.SetSettings(stronger);
    // The affector's own Update, not the set's: the set would rebuild the marked groups at once
    // and the flags could not be seen.
    gust.Update();
    EXPECT_TRUE(groups[0]->IsDirty());
    EXPECT_TRUE(groups[1]->IsDirty());
    EXPECT_FALSE(groups[2]->IsDirty());

    mpSet->Update(0.1f);
    for (const ParticleAffectorGroup* const group : {groups[0], groups[1]}) {
        EXPECT_FALSE(group->IsDirty());
        EXPECT_NEAR(4.0f, group->GetForce().x, 1e-5f);
    }
    // The default strength is 1, and this group still shows it along +Y.
    EXPECT_NEAR(1.0f, groups[2]->GetForce().y, 1e-5f);

    // The same settings again change nothing.
    gust.SetSettings(stronger);
    // Setting equal values must not mark the groups, or an unchanged affector would cost a
    // rebuild.
    gust.Update();
    EXPECT_FALSE(groups[0]->IsDirty());
}

TEST_F(ParticleAffectorGroupTest, RemovingAffectorsMarksTheGroupOnlyForMembers) {
    // The affectors here are never attached to a node or to the set. They are put into the group
    // directly, so the group itself is asked for with true.
    ParticleAffectorGroup* const group = mpSet->FindAffectorGroup(Symbol("g"), true);
    ParticleAffector member;
    ParticleAffector stranger;
    group->AddAffector(&member);
    // Adding twice is not filtered: the group then holds two entries for the same affector, as the
    // size of 2 below shows.
    group->AddAffector(&member);
    // Called directly to clear the mark that adding left, so the checks below see only what
    // removal does.
    group->Rebuild();
    ASSERT_FALSE(group->IsDirty());

    group->RemoveAffector(&stranger);
    EXPECT_FALSE(group->IsDirty());
    EXPECT_EQ(2u, group->GetAffectors().size());

    // One call takes out both entries. This also leaves the group, which lives until TearDown,
    // without pointers to these local affectors.
    group->RemoveAffector(&member);
    EXPECT_TRUE(group->IsDirty());
    EXPECT_TRUE(group->GetAffectors().empty()) << "every entry of it goes";
}

// Rebuilding resets the arrays without giving their storage back.
TEST_F(ParticleAffectorGroupTest, ARebuildKeepsTheArrayStorage) {
    const Symbol name("walls");
    ParticleAffector& box = Place({Settings(kKillBox)}, {name});
    mpSet->Update(0.1f);
    const ParticleAffectorGroup& group = *mpSet->FindAffectorGroup(name, false);
    // The address is taken while the box's six planes are stored. Disabling the box empties the
    // array, and enabling it puts six planes back into the same storage, so the address must be
    // equal at the end.
    const ParticleKillPlaneParams* const planes = group.GetKillPlanes().data();
    box.SetEnabled(false);
    mpSet->Update(0.1f);
    EXPECT_TRUE(group.GetKillPlanes().empty());
    box.SetEnabled(true);
    mpSet->Update(0.1f);
    EXPECT_EQ(planes, group.GetKillPlanes().data());
}

// The records go through their arrays' described form field by field.
TEST_F(ParticleAffectorGroupTest, RecordArraysStoreEveryField) {
    // Declared first, so the services are up before the arrays are written or read.
    MetaStreamTest::ContainerServices services;
    ASSERT_TRUE(services.ok);
    DCArray<ParticleAttractorParams> attractors;
    // The values within a record all differ, so two fields swapped or skipped in the stored form
    // would show up below.
    attractors.PushBack({Vector3(1.0f, 2.0f, 3.0f), 0.25f, 4.0f, 5.0f});
    DCArray<ParticleKillPlaneParams> killPlanes;
    killPlanes.PushBack({Vector3(0.0f, -1.0f, 0.0f), 2.0f, 7});
    DCArray<ParticleCollisionPlaneParams> collisionPlanes;
    collisionPlanes.PushBack({Vector3(0.0f, 0.0f, 1.0f), -3.0f, 0.5f, 6.0f});

    // The targets start empty, so what is checked afterwards can only have come from the stream.
    DCArray<ParticleAttractorParams> attractorsRead;
    DCArray<ParticleKillPlaneParams> killPlanesRead;
    DCArray<ParticleCollisionPlaneParams> collisionPlanesRead;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::WriteObject(attractors), attractorsRead));
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::WriteObject(killPlanes), killPlanesRead));
    ASSERT_EQ(eMetaOp_Succeed,
              MetaStreamTest::ReadObject(MetaStreamTest::WriteObject(collisionPlanes), collisionPlanesRead));

    // The sizes are checked fatally before element 0 is read.
    ASSERT_EQ(1, attractorsRead.GetSize());
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), attractorsRead[0].mPosition);
    EXPECT_EQ(0.25f, attractorsRead[0].mInverseReach);
    EXPECT_EQ(4.0f, attractorsRead[0].mStrength);
    EXPECT_EQ(5.0f, attractorsRead[0].mLifeDrain);
    ASSERT_EQ(1, killPlanesRead.GetSize());
    EXPECT_EQ(Vector3(0.0f, -1.0f, 0.0f), killPlanesRead[0].mNormal);
    EXPECT_EQ(2.0f, killPlanesRead[0].mOffset);
    EXPECT_EQ(7, killPlanesRead[0].mCounterIndex);
    ASSERT_EQ(1, collisionPlanesRead.GetSize());
    EXPECT_EQ(Vector3(0.0f, 0.0f, 1.0f), collisionPlanesRead[0].mNormal);
    EXPECT_EQ(-3.0f, collisionPlanesRead[0].mOffset);
    EXPECT_EQ(0.5f, collisionPlanesRead[0].mBounce);
    EXPECT_EQ(6.0f, collisionPlanesRead[0].mLifeDrain);
}

} // namespace
