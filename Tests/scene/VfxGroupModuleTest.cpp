// The VFX group module on real agents: the attach step gives a group to an
// agent whose set inherits the module set; the group builds one emitter per
// listed emitter set and one child group per listed group set, stands in
// for their settings while its override keys are set, enables them all, at
// random or in turn, and re-triggers them by itself.

#include "ModuleSceneFixture.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/particles/VfxGroup.h"
#include "GameEngine/render/core/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace Keys = ParticleKeys;

static_assert(!std::is_copy_constructible_v<VfxGroup> && !std::is_copy_assignable_v<VfxGroup>,
              "a copy would share the owned emitters and the list links");

constexpr int32_t kEmitterSets = 4;
constexpr int32_t kChildSets = 3;

using SetList = std::vector<std::string>;

DCArray<Handle<PropertySet>> Sets(const SetList& names) {
    DCArray<Handle<PropertySet>> sets;
    for (const std::string& name : names)
        sets.PushBack(Handle<PropertySet>(Symbol(name.c_str())));
    return sets;
}

class VfxGroupModule : public ModuleSceneFixture {
protected:
    void SetUp() override {
        ModuleSceneFixture::SetUp();
        const std::string folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, ParticleEmitter::kModuleSetName,
                                             &ParticleEmitter::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, VfxGroup::kModuleSetName, &VfxGroup::BuildModuleProperties));
        // Emitter i has settings of its own that no override value equals.
        for (int32_t i = 0; i < kEmitterSets + kChildSets; ++i) {
            ASSERT_TRUE(SceneTest::WritePropFile(folder, EmitterSet(i), [i](PropertySet& set) {
                set.AddParent(Parent(ParticleEmitter::kModuleSetName));
                set.SetKeyValue(Keys::kEmitterTimeScale, 0.25f * float(i + 1));
                set.SetKeyValue<int32_t>(Keys::kEmitterRenderLayer, i + 1);
                set.SetKeyValue<int32_t>(Keys::kEmitterMaxParticles, 10 + i);
                set.SetKeyValue(Keys::kEmitterLocalSpace, true);
                set.SetKeyValue(Keys::kEmitterSpawnVolumeOffset, Vector3(1.0f, 0.0f, 0.0f));
                set.SetKeyValue(Keys::kEmitterParticleGroup, Symbol("own"));
                set.SetKeyValue(Keys::kEmitterLightingEnable, i == 1);
            }));
        }
        // Child group k plays emitter set kEmitterSets + k.
        for (int32_t k = 0; k < kChildSets; ++k) {
            ASSERT_TRUE(SceneTest::WritePropFile(folder, ChildSet(k), [k](PropertySet& set) {
                set.AddParent(Parent(VfxGroup::kModuleSetName));
                set.SetKeyValue(Keys::kVFXProperties, Sets({EmitterSet(kEmitterSets + k)}));
            }));
        }
        // A group set that lists itself as its child.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "nested.prop", [](PropertySet& set) {
            set.AddParent(Parent(VfxGroup::kModuleSetName));
            set.SetKeyValue(Keys::kVFXGroupProperties, Sets({"nested.prop"}));
        }));
        Open("sky", {{"fireworks", {VfxGroup::kModuleSetName}, {}, {}, {}}, {"cloud", {}, {}, {}, {}}});
        mpGroup = GroupOf("fireworks");
        ASSERT_NE(mpGroup, nullptr);
    }

    static std::string EmitterSet(int32_t i) { return "burst" + std::to_string(i) + ".prop"; }
    static std::string ChildSet(int32_t k) { return "shower" + std::to_string(k) + ".prop"; }
    static VfxGroup* GroupOf(const char* agent) {
        Agent* const found = AgentNamed(agent);
        return found ? found->GetNode()->GetObjData<VfxGroup>() : nullptr;
    }

    // The group with `emitters` emitter sets and `children` child group sets.
    void Build(int32_t emitters, int32_t children) {
        SetList emitterSets;
        for (int32_t i = 0; i < emitters; ++i)
            emitterSets.push_back(EmitterSet(i));
        SetList childSets;
        for (int32_t k = 0; k < children; ++k)
            childSets.push_back(ChildSet(k));
        SetKey("fireworks", Keys::kVFXProperties, Sets(emitterSets));
        SetKey("fireworks", Keys::kVFXGroupProperties, Sets(childSets));
        ASSERT_EQ(emitters, mpGroup->GetEmitterCount());
        ASSERT_EQ(children, mpGroup->GetChildGroupCount());
    }
    void SetEnableType(int32_t type) {
        EnumEmittersEnableType value;
        value.mVal = type;
        SetKey("fireworks", Keys::kEnableType, value);
    }
    // Bit i: emitter i is on.
    int32_t EnabledEmitters() const {
        int32_t mask = 0;
        for (int32_t i = 0; i < mpGroup->GetEmitterCount(); ++i)
            if (mpGroup->GetEmitter(i) && mpGroup->GetEmitter(i)->IsEnabled())
                mask |= 1 << i;
        return mask;
    }
    // Bit k: the emitter of child group k is on.
    int32_t EnabledChildren() const {
        int32_t mask = 0;
        for (int32_t k = 0; k < mpGroup->GetChildGroupCount(); ++k)
            if (mpGroup->GetChildGroup(k)->GetEmitter(0)->IsEnabled())
                mask |= 1 << k;
        return mask;
    }
    // Off, then on through the group's key.
    void Reenable() {
        SetKey("fireworks", Keys::kEmittersEnabled, false);
        SetKey("fireworks", Keys::kEmittersEnabled, true);
    }

    VfxGroup* mpGroup = nullptr;
};

// The emitter's effect scale, as the offset of a spawn of size 0 shows it
// once the emitter has updated.
float EffectScaleOf(ParticleEmitter& emitter) {
    emitter.Update(0.0f);
    return emitter.GetSpawnPosition(1.0f).x;
}

TEST_F(VfxGroupModule, AgentsWithTheModuleGetAGroupThatOwnsItsEmitters) {
    EXPECT_EQ(nullptr, GroupOf("cloud"));
    SceneParticleSet* const set = SceneNamed("sky.scene")->FindParticleSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(mpGroup, set->GetVfxGroups().GetHead());

    // A set that does not load gives a null entry, kept in its place.
    SetKey("fireworks", Keys::kVFXProperties, Sets({EmitterSet(0), "missing.prop", EmitterSet(1)}));
    ASSERT_EQ(3, mpGroup->GetEmitterCount());
    EXPECT_NE(nullptr, mpGroup->GetEmitter(0));
    EXPECT_EQ(nullptr, mpGroup->GetEmitter(1));
    EXPECT_EQ(0.5f, mpGroup->GetEmitter(2)->GetState()->mTimeScale) << "bound to its own set";
    EXPECT_EQ(2u, set->GetEmitters().GetCount());
    EXPECT_EQ(AgentNamed("fireworks")->GetNode(), mpGroup->GetEmitter(0)->GetNode());

    // Child groups stand in the set and update by themselves; a set that
    // would nest in itself gets no group below its first.
    SetKey("fireworks", Keys::kVFXGroupProperties, Sets({ChildSet(0), "nested.prop"}));
    ASSERT_EQ(2, mpGroup->GetChildGroupCount());
    EXPECT_EQ(3u, set->GetVfxGroups().GetCount());
    EXPECT_EQ(3u, set->GetEmitters().GetCount());
    VfxGroup* const nested = mpGroup->GetChildGroup(1);
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(1, nested->GetChildGroupCount());
    EXPECT_EQ(nullptr, nested->GetChildGroup(0));

    // A new list replaces every emitter.
    SetKey("fireworks", Keys::kVFXProperties, Sets({EmitterSet(3)}));
    ASSERT_EQ(1, mpGroup->GetEmitterCount());
    EXPECT_EQ(2u, set->GetEmitters().GetCount());

    // The agent going takes the group, its emitters and its child groups with it.
    Delete(*SceneNamed("sky.scene"), "fireworks");
    EXPECT_EQ(0u, set->GetVfxGroups().GetCount());
    EXPECT_EQ(0u, set->GetEmitters().GetCount());
}

// Each override key with a value away from its no-override value reaches
// the emitters the index picks (all for -1), with the emitter key's type;
// back at the no-override value every emitter reads its own set again.
TEST_F(VfxGroupModule, OverridesReachTheIndexedEmittersAndAreRestored) {
    Build(3, 0);
    struct Case {
        const char* mpWhat;
        int32_t mIndex;
        std::function<void()> mSet;
        std::function<void()> mReset;
        std::function<float(ParticleEmitter&)> mRead;
        std::vector<float> mOverridden;
        std::vector<float> mRestored;
    };
    const auto setFloat = [](Symbol key, float value) { return [=] { SetKey("fireworks", key, value); }; };
    const auto setInt = [](Symbol key, int32_t value) { return [=] { SetKey("fireworks", key, value); }; };
    const auto setVector = [](Symbol key, Vector3 value) { return [=] { SetKey("fireworks", key, value); }; };
    const auto timeScale = [](ParticleEmitter& e) { return e.GetState()->mTimeScale; };
    const auto layer = [](ParticleEmitter& e) { return float(e.GetBucketKey().mRenderLayer); };
    const auto localSpace = [](ParticleEmitter& e) { return e.GetBucketKey().mpLocalSpaceState ? 1.0f : 0.0f; };
    const auto spawnZ = [](ParticleEmitter& e) {
        e.Update(0.0f);
        return e.GetSpawnPosition(1.0f).z;
    };
    // The group holds the emitter's own lighting key as a number; the
    // emitter reads it as its flag.
    const auto lit = [](ParticleEmitter& e) { return e.IsLightingEnabled() ? 1.0f : 0.0f; };
    const auto maxParticles = [](ParticleEmitter& e) { return float(e.GetMaxParticles()); };
    const auto tintGreen = [](ParticleEmitter& e) { return e.GetState()->mGlobalTint.g; };
    const auto ownGroup = [](ParticleEmitter& e) {
        const Symbol group = e.GetBucketKey().mParticleGroup;
        return group == Symbol("own") ? 0.0f : group == Symbol("sparks") ? 1.0f : group == Symbol() ? 2.0f : -1.0f;
    };
    const Case cases[] = {
        {"time scale on all", -1, setFloat(Keys::kEmittersTimeScale, 2.0f), setFloat(Keys::kEmittersTimeScale, -1.0f),
         timeScale, {2.0f, 2.0f, 2.0f}, {0.25f, 0.5f, 0.75f}},
        {"time scale on the second", 1, setFloat(Keys::kEmittersTimeScale, 2.0f),
         setFloat(Keys::kEmittersTimeScale, -1.0f), timeScale, {0.25f, 2.0f, 0.75f}, {0.25f, 0.5f, 0.75f}},
        {"any negative is no override", -1, setFloat(Keys::kEmittersTimeScale, -0.5f),
         setFloat(Keys::kEmittersTimeScale, -1.0f), timeScale, {0.25f, 0.5f, 0.75f}, {0.25f, 0.5f, 0.75f}},
        {"an index past the emitters picks none", 5, setFloat(Keys::kEmittersTimeScale, 2.0f),
         setFloat(Keys::kEmittersTimeScale, -1.0f), timeScale, {0.25f, 0.5f, 0.75f}, {0.25f, 0.5f, 0.75f}},
        {"render layer 0 is forwarded", -1, setInt(Keys::kEmittersRenderLayer, 0),
         setInt(Keys::kEmittersRenderLayer, -1), layer, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}},
        {"local space 0 forwards false", -1, setInt(Keys::kEmittersLocalSpace, 0),
         setInt(Keys::kEmittersLocalSpace, -1), localSpace, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {"lighting on the first", 0, setInt(Keys::kEmitterLightingEnable, 1),
         setInt(Keys::kEmitterLightingEnable, -1), lit, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"lighting 0 forwards off", -1, setInt(Keys::kEmitterLightingEnable, 0),
         setInt(Keys::kEmitterLightingEnable, -1), lit, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"max particles on the third", 2, setInt(Keys::kEmittersMaxParticles, 7),
         setInt(Keys::kEmittersMaxParticles, -1), maxParticles, {10.0f, 11.0f, 7.0f}, {10.0f, 11.0f, 12.0f}},
        {"a spawn offset", -1, setVector(Keys::kEmittersSpawnVolumeOffset, Vector3(0.0f, 0.0f, 2.0f)),
         setVector(Keys::kEmittersSpawnVolumeOffset, Vector3()), spawnZ, {2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 0.0f}},
        {"an offset within 1e-8 squared of zero is none", -1,
         setVector(Keys::kEmittersSpawnVolumeOffset, Vector3(0.0f, 0.0f, 0.00001f)),
         setVector(Keys::kEmittersSpawnVolumeOffset, Vector3()), spawnZ, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"a tint", 0, [] { SetKey("fireworks", Keys::kEmittersGlobalTint, Color(1.0f, 0.5f, 1.0f, 1.0f)); },
         [] { SetKey("fireworks", Keys::kEmittersGlobalTint, Color(1.0f, 1.0f, 1.0f, 1.0f)); }, tintGreen,
         {0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {"effect scale", -1, setFloat(Keys::kEmittersEffectScale, 3.0f), setFloat(Keys::kEmittersEffectScale, -1.0f),
         EffectScaleOf, {3.0f, 3.0f, 3.0f}, {1.0f, 1.0f, 1.0f}},
        // No value means no override: an empty name is handed on too.
        {"a particle group", 1, [] { SetKey("fireworks", Keys::kEmittersParticleGroup, Symbol("sparks")); },
         [] { SetKey("fireworks", Keys::kEmittersParticleGroup, Symbol()); }, ownGroup, {0.0f, 1.0f, 0.0f},
         {0.0f, 2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        SetKey("fireworks", Keys::kVFXPropertiesIndex, c.mIndex);
        c.mSet();
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(c.mOverridden[i], c.mRead(*mpGroup->GetEmitter(i))) << "overridden, emitter " << i;
        c.mReset();
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(c.mRestored[i], c.mRead(*mpGroup->GetEmitter(i))) << "restored, emitter " << i;
    }
}

// Child groups take the group's override key itself and hand it to their
// own emitters; an override set before the emitters were built reaches them.
TEST_F(VfxGroupModule, OverridesReachChildGroupsAndNewEmitters) {
    Build(2, 3);
    SetKey("fireworks", Keys::kVFXGroupPropertiesIndex, int32_t(2));
    SetKey("fireworks", Keys::kEmittersTimeScale, 3.0f);
    const float own[kChildSets] = {1.25f, 1.5f, 1.75f};
    for (int32_t k = 0; k < kChildSets; ++k)
        EXPECT_EQ(k == 2 ? 3.0f : own[k], mpGroup->GetChildGroup(k)->GetEmitter(0)->GetState()->mTimeScale) << k;
    EXPECT_EQ(3.0f, mpGroup->GetEmitter(1)->GetState()->mTimeScale);

    // Rebuilt while the override holds: the third child group comes back.
    Build(3, 2);
    Build(3, 3);
    EXPECT_EQ(3.0f, mpGroup->GetEmitter(2)->GetState()->mTimeScale);
    EXPECT_EQ(3.0f, mpGroup->GetChildGroup(2)->GetEmitter(0)->GetState()->mTimeScale);
    EXPECT_EQ(own[0], mpGroup->GetChildGroup(0)->GetEmitter(0)->GetState()->mTimeScale);

    SetKey("fireworks", Keys::kEmittersTimeScale, -1.0f);
    EXPECT_EQ(own[2], mpGroup->GetChildGroup(2)->GetEmitter(0)->GetState()->mTimeScale);
    EXPECT_EQ(0.75f, mpGroup->GetEmitter(2)->GetState()->mTimeScale);
}

// Which members each enabling switches on, by the enable type.
TEST_F(VfxGroupModule, EnableTypesPickTheirMembers) {
    const struct {
        const char* mpWhat;
        int32_t mType;
        int32_t mEmitters;
        int32_t mChildren;
        std::vector<int32_t> mEmitterMasks;  // after each enabling; -1: one, never the last one again
        std::vector<int32_t> mChildMasks;
    } cases[] = {
        {"all", VfxGroup::eEnable_All, 4, 3, {0xF, 0xF, 0xF}, {0x7, 0x7, 0x7}},
        {"in turn; child groups from the second", VfxGroup::eEnable_Sequential, 4, 3,
         {0x1, 0x2, 0x4, 0x8, 0x1, 0x2}, {0x2, 0x4, 0x1, 0x2, 0x4, 0x1}},
        {"at random among one", VfxGroup::eEnable_Random, 1, 1, {0x1, 0x1, 0x1, 0x1}, {0x1, 0x1, 0x1, 0x1}},
        {"at random among several", VfxGroup::eEnable_Random, 3, 2, std::vector<int32_t>(40, -1),
         std::vector<int32_t>(40, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        Build(c.mEmitters, c.mChildren);
        SetEnableType(c.mType);
        int32_t lastEmitters = 0;
        int32_t lastChildren = 0;
        for (size_t step = 0; step < c.mEmitterMasks.size(); ++step) {
            SCOPED_TRACE(testing::Message() << "enabling " << step);
            Reenable();
            const int32_t emitters = EnabledEmitters();
            const int32_t children = EnabledChildren();
            if (c.mEmitterMasks[step] >= 0) {
                EXPECT_EQ(c.mEmitterMasks[step], emitters);
                EXPECT_EQ(c.mChildMasks[step], children);
                continue;
            }
            EXPECT_EQ(1, std::popcount(uint32_t(emitters)));
            EXPECT_EQ(1, std::popcount(uint32_t(children)));
            EXPECT_NE(lastEmitters, emitters);
            EXPECT_NE(lastChildren, children);
            lastEmitters = emitters;
            lastChildren = children;
        }
        SetKey("fireworks", Keys::kEmittersEnabled, false);
        EXPECT_EQ(0, EnabledEmitters() | EnabledChildren()) << "disabling reaches every member";
        SetEnableType(VfxGroup::eEnable_All);
        SetKey("fireworks", Keys::kEmittersEnabled, true);
    }
}

// Each enabling draws one effect scale for every member: scale - rand *
// scale * r with r in [0, 1).
TEST_F(VfxGroupModule, EnablingSharesOneRandomEffectScale) {
    Build(3, 1);
    SetKey("fireworks", Keys::kEmittersEffectScale, 2.0f);
    SetKey("fireworks", Keys::kEmittersEffectScaleRand, 0.5f);
    std::vector<float> drawn;
    for (int32_t step = 0; step < 20; ++step) {
        SCOPED_TRACE(step);
        Reenable();
        const float shared = EffectScaleOf(*mpGroup->GetEmitter(0));
        EXPECT_GT(shared, 1.0f);
        EXPECT_LE(shared, 2.0f);
        EXPECT_FLOAT_EQ(shared, mpGroup->GetAppliedEffectScale());
        for (int32_t i = 1; i < 3; ++i)
            EXPECT_FLOAT_EQ(shared, EffectScaleOf(*mpGroup->GetEmitter(i))) << i;
        EXPECT_FLOAT_EQ(shared, EffectScaleOf(*mpGroup->GetChildGroup(0)->GetEmitter(0))) << "the child group";
        drawn.push_back(shared);
    }
    std::sort(drawn.begin(), drawn.end());
    EXPECT_GT(drawn.back() - drawn.front(), 0.5f) << "fresh draws spread over the range";
}

// With a delay the group re-triggers at its first update and then every
// delay - u seconds, u in [0, random scale x delay); in turn, each
// re-trigger moves to the other emitter.
TEST_F(VfxGroupModule, RetriggersComeWithinTheDelayAndItsSpread) {
    Build(2, 0);
    SetEnableType(VfxGroup::eEnable_Sequential);
    SetKey("fireworks", Keys::kSpawnAutomatic, true);
    SetKey("fireworks", Keys::kSpawnDelay, 2.0f);
    SetKey("fireworks", Keys::kSpawnDelayRandomScale, 0.5f);
    Reenable();
    const float dt = 0.01f;
    int32_t shown = EnabledEmitters();
    mpGroup->Update(dt);
    ASSERT_NE(shown, EnabledEmitters()) << "the first update re-triggers";
    shown = EnabledEmitters();
    std::vector<float> gaps;
    float since = 0.0f;
    for (int32_t frame = 0; frame < 4000; ++frame) {
        mpGroup->Update(dt);
        since += dt;
        if (EnabledEmitters() != shown) {
            shown = EnabledEmitters();
            gaps.push_back(since);
            since = 0.0f;
        }
    }
    ASSERT_GE(gaps.size(), 15u);
    for (const float gap : gaps) {
        EXPECT_GT(gap, 1.0f);
        EXPECT_LE(gap, 2.0f + 1.5f * dt);
    }
}

// Without a delay stopped members are re-triggered at once; a group that is
// off or not automatic leaves them.
TEST_F(VfxGroupModule, OnlyAnEnabledAutomaticGroupRetriggers) {
    const struct {
        const char* mpWhat;
        int32_t mType;
        bool mbEnabled;
        bool mbAutomatic;
        float mDelay;
        int32_t mStopped;    // emitters switched off by hand (bits)
        int32_t mExpected;   // emitters on after an update
    } cases[] = {
        {"all stopped", VfxGroup::eEnable_All, true, true, -1.0f, 0x7, 0x7},
        {"one still on keeps the others off", VfxGroup::eEnable_All, true, true, -1.0f, 0x3, 0x4},
        {"the group is off", VfxGroup::eEnable_All, false, true, -1.0f, 0x7, 0x0},
        {"not automatic", VfxGroup::eEnable_All, true, false, -1.0f, 0x7, 0x0},
        {"not automatic with a delay", VfxGroup::eEnable_All, true, false, 1.0f, 0x7, 0x0},
        {"in turn: the stopped one is followed by the next", VfxGroup::eEnable_Sequential, true, true, -1.0f, 0x1,
         0x2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        Build(3, 0);
        SetEnableType(c.mType);
        SetKey("fireworks", Keys::kSpawnDelay, c.mDelay);
        SetKey("fireworks", Keys::kSpawnAutomatic, c.mbAutomatic);
        Reenable();
        SetKey("fireworks", Keys::kEmittersEnabled, c.mbEnabled);
        for (int32_t i = 0; i < 3; ++i)
            if (c.mStopped & (1 << i))
                mpGroup->GetEmitter(i)->SetEnabled(false);
        for (int32_t frame = 0; frame < 5; ++frame)
            mpGroup->Update(0.25f);
        EXPECT_EQ(c.mExpected, EnabledEmitters());
        SetKey("fireworks", Keys::kEmittersEnabled, true);
        SetKey("fireworks", Keys::kSpawnAutomatic, false);
        SetEnableType(VfxGroup::eEnable_All);
    }
}

} // namespace
