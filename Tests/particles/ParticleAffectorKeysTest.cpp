/*
 * Checks that a particle affector mirrors the property set it follows. Each test fills a set from
 * the fixture, lets an affector follow it and reads the result back from the affector's settings
 * or from the particle set's groups. A value present before following is there as soon as
 * following starts, while one set later waits in a queue, so a test must flush the pending
 * callbacks before it looks. The later tests also attach the affector to a scene particle set, to
 * see how a key change reaches group membership and the group's dirty mark.
 */
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/SceneParticleSet.h"

#include "../properties/PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using AffectorKeys = PropertyTest::PropertyFixture;

// Wraps literal names in the value type that the groups key takes. The groups row expects two
// different names to come back as a set of size 2.
Set<Symbol> SymbolSet(std::initializer_list<const char*> names) {
    Set<Symbol> set;
    for (const char* name : names)
        set.insert(Symbol(name));
    return set;
}

// Each row: a key set on the agent's properties, and what the affector
// then holds. The values are delivered when it starts following and again
// when the key changes.
TEST_F(AffectorKeys, AffectorsFollowTheirAgentsKeys) {
    using Settings = ParticleAffectorSettings;
    // The first row's lambda captures this by reference, so it has to be declared before the table
    // and live as long as it.
    EnumParticleAffectorType box;
    box.mVal = EnumParticleAffectorType::eParticleAffector_KillBox;
    // Each row pairs a setter with a predicate, so one loop can serve enum, bool, float, vector
    // and name set keys alike. A row's value must differ from the default: "Affector - Enabled"
    // sets false because a new affector is enabled.
    const struct {
        const char* mpKey;
        std::function<void(PropertySet&, Symbol)> mSet;
        std::function<bool(const ParticleAffector&)> mHolds;
    } cases[] = {
        {"Affector - Type", [&](PropertySet& p, Symbol k) { p.SetKeyValue(k, box); },
         [](const ParticleAffector& a) { return a.GetType() == EnumParticleAffectorType::eParticleAffector_KillBox; }},
        {"Affector - Enabled", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, false); },
         [](const ParticleAffector& a) { return !a.IsEnabled(); }},
        {"Affector - Groups", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, SymbolSet({"wind", "rain"})); },
         [](const ParticleAffector& a) { return a.GetGroupNames().size() == 2; }},
        {"Force - Strength", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 2.5f); },
         [](const ParticleAffector& a) { return a.GetSettings().mForceStrength == 2.5f; }},
        {"Attractor - Strength", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 3.5f); },
         [](const ParticleAffector& a) { return a.GetSettings().mAttractorStrength == 3.5f; }},
        {"Attractor - Life Drain", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 4.0f); },
         [](const ParticleAffector& a) { return a.GetSettings().mAttractorLifeDrain == 4.0f; }},
        {"Attractor - Max Distance", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 6.0f); },
         [](const ParticleAffector& a) { return a.GetSettings().mAttractorMaxDistance == 6.0f; }},
        {"KillVolume - Extents", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, Vector3(1.0f, 2.0f, 3.0f)); },
         [](const ParticleAffector& a) { return a.GetSettings().mKillVolumeExtents == Vector3(1.0f, 2.0f, 3.0f); }},
        {"KillVolume - Kill Inside", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, false); },
         [](const ParticleAffector& a) { return !a.GetSettings().mbKillInside; }},
        {"Collider - Bounce", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 0.5f); },
         [](const ParticleAffector& a) { return a.GetSettings().mColliderBounce == 0.5f; }},
        {"Collider - Life Drain", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 0.25f); },
         [](const ParticleAffector& a) { return a.GetSettings().mColliderLifeDrain == 0.25f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpKey);
        const Symbol key(c.mpKey);
        {
            // Set before following: taken at once.
            PropertySet* const properties = NewSet();
            c.mSet(*properties, key);
            ParticleAffector affector;
            // Without this guard a row whose value equals the default would pass even if the
            // affector ignored the key. A failure here ends the whole test, so the rows after it
            // do not run.
            ASSERT_FALSE(c.mHolds(affector)) << "the default already holds";
            affector.FollowProperties(properties);
            EXPECT_TRUE(c.mHolds(affector));
        }
        {
            // Set while following: taken at the flush.
            PropertySet* const properties = NewSet();
            // A new affector and a new set are needed, since the pair above already holds the
            // value and would hide a missed callback.
            ParticleAffector affector;
            affector.FollowProperties(properties);
            c.mSet(*properties, key);
            // The change is only queued until this call; reading the affector earlier would still
            // show the default.
            PropertySet::ProcessPendingCallbacks();
            EXPECT_TRUE(c.mHolds(affector));
        }
    }
    EXPECT_EQ(Settings(), ParticleAffector().GetSettings());
}

// The module's default set brings an affector of other settings back to the
// defaults it is made with.
TEST_F(AffectorKeys, TheModuleSetHoldsTheAffectorsDefaults) {
    PropertySet* const properties = NewSet();
    ParticleAffector::BuildModuleProperties(*properties);
    // A key absent from the module set would leave its field at the value given here. For example,
    // mbKillInside would stay false while the default is true, and the comparison at the end would
    // fail. A field added to the settings needs a non-default value here too, or its key goes
    // unchecked.
    ParticleAffectorSettings other;
    other.mType = EnumParticleAffectorType::eParticleAffector_Force;
    other.mbEnabled = false;
    other.mForceStrength = 2.0f;
    other.mAttractorStrength = 3.0f;
    other.mAttractorLifeDrain = 4.0f;
    other.mAttractorMaxDistance = 5.0f;
    other.mKillVolumeExtents = Vector3(6.0f, 7.0f, 8.0f);
    other.mbKillInside = false;
    other.mColliderBounce = 9.0f;
    other.mColliderLifeDrain = 10.0f;
    ParticleAffector affector;
    // This has to precede following, because following is what overwrites the settings. In the
    // other order these values would replace the ones just delivered.
    affector.SetSettings(other);
    affector.FollowProperties(properties);
    EXPECT_EQ(ParticleAffectorSettings(), affector.GetSettings());
}

// Each row: a new "KillVolume - Extents" after (0.5, 0.5, 0.5), and whether
// the affector takes it and marks its group.
TEST_F(AffectorKeys, TinyExtentMovesAreIgnored) {
    // The rows bracket the tolerance: a component that moves by 0.00005 is ignored and one that
    // moves by 0.0002 is taken. The third row moves two components in opposite directions and is
    // still ignored; the fourth shows that a single component is enough.
    const struct {
        Vector3 mExtents;
        bool mbTaken;
    } cases[] = {
        {Vector3(0.5f, 0.5f, 0.5f), false},
        {Vector3(0.50005f, 0.5f, 0.5f), false},
        {Vector3(0.5f, 0.49995f, 0.50005f), false},
        {Vector3(0.5f, 0.5f, 0.5002f), true},
        {Vector3(1.0f, 2.0f, 3.0f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mExtents.x << ", " << c.mExtents.y << ", " << c.mExtents.z);
        // Declared before the affector, so it is destroyed after it and the affector never
        // outlives the set it is attached to.
        SceneParticleSet particles(nullptr);
        PropertySet* const properties = NewSet();
        properties->SetKeyValue(ParticleKeys::kAffectorGroups, SymbolSet({"box"}));
        ParticleAffector affector;
        affector.FollowProperties(properties);
        affector.Attach(nullptr, &particles);
        // Runs one frame so the group starts clean. Any mark left over from attaching would
        // otherwise look like the effect of the new extents.
        particles.Update(0.1f);
        ParticleAffectorGroup* const group = particles.FindAffectorGroup(Symbol("box"), false);
        ASSERT_NE(nullptr, group);
        ASSERT_FALSE(group->IsDirty());

        // The starting extents of 0.5 are never set in this test; they are the affector's own
        // defaults.
        properties->SetKeyValue(ParticleKeys::kKillVolumeExtents, c.mExtents);
        PropertySet::ProcessPendingCallbacks();
        // The new value arrives in the flush and the affector's update comes after it, so the
        // group is asked only once both have run.
        affector.Update();
        EXPECT_EQ(c.mbTaken, group->IsDirty());
        // A refused move must also leave the stored extents at exactly 0.5, so 0.50005 may not
        // slip in without the group being marked.
        EXPECT_EQ(c.mbTaken ? c.mExtents : Vector3(0.5f, 0.5f, 0.5f), affector.GetSettings().mKillVolumeExtents);
    }
}

// Takes one affector through a change of group, a change of followed set and its destruction,
// checking after each step that nothing of it stays behind in the place it left.
TEST_F(AffectorKeys, AGroupsKeyMovesTheAffectorAndDestructionLeavesTheSet) {
    SceneParticleSet particles(nullptr);
    PropertySet* const properties = NewSet();
    properties->SetKeyValue(Symbol("Affector - Groups"), SymbolSet({"wind"}));
    // Held by pointer so that it can be destroyed in mid-test, while the particle set and both
    // property sets still exist to be inspected.
    auto affector = std::make_unique<ParticleAffector>();
    affector->FollowProperties(properties);
    affector->Attach(nullptr, &particles);
    ASSERT_EQ(1u, particles.FindAffectorGroup(Symbol("wind"), false)->GetAffectors().size());

    properties->SetKeyValue(Symbol("Affector - Groups"), SymbolSet({"snow"}));
    PropertySet::ProcessPendingCallbacks();
    // The old group is still found after its last member has moved away; only its list is empty.
    EXPECT_TRUE(particles.FindAffectorGroup(Symbol("wind"), false)->GetAffectors().empty());
    ASSERT_NE(nullptr, particles.FindAffectorGroup(Symbol("snow"), false));
    EXPECT_EQ(1u, particles.FindAffectorGroup(Symbol("snow"), false)->GetAffectors().size());

    // Following another set, or nothing, leaves the first one.
    PropertySet* const other = NewSet();
    affector->FollowProperties(other);
    EXPECT_FALSE(properties->HasKeyCallback(Symbol("Affector - Groups"), nullptr));
    // The test gives this key no value in the second set, yet a callback is there: the affector
    // registers for keys before they are set.
    EXPECT_TRUE(other->HasKeyCallback(Symbol("Force - Strength"), nullptr));
    affector.reset();
    EXPECT_FALSE(other->HasKeyCallback(Symbol("Force - Strength"), nullptr));
    EXPECT_TRUE(particles.FindAffectorGroup(Symbol("snow"), false)->GetAffectors().empty());
}

} // namespace
