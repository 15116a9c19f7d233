// The default sets of the particle affector and VFX group modules as the
// engine writes them: every key of the module, of its type, at its default.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../properties/KeyNames.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleEnums.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/scene/AgentModules.h"

#include <functional>
#include <set>
#include <string>

namespace {

namespace K = ParticleKeys;

using ParticleModuleSets = EngineTest::EngineFixture;

// A key's expected value, read back as its own type only.
struct KeyDefault {
    // Refers to the key constant instead of copying it, so a row has to name a Symbol that
    // outlives the table; a temporary would leave it dangling.
    const Symbol& mKey;
    std::function<bool(PropertySet&, Symbol)> mHolds;
};

// Builds a check for one value. The expected value is captured by copy, because the returned
// function runs long after this call has ended. T is also the type the key is read as: Holds(1.0f)
// asks for a float and Holds(true) for a bool, so the literal in a table row matters as much as
// its value.
template <class T>
std::function<bool(PropertySet&, Symbol)> Holds(T expected) {
    return [expected](PropertySet& set, Symbol key) {
        T value{};
        // The result of the read has to count as well. With an expected false or 0.0f, the fresh
        // value already equals it, and a failed read could pass on the comparison alone.
        return set.GetKeyValue<T>(key, value) && value == expected;
    };
}

// Enum can't be deduced from the plain number, so each row names it. The key is read as that enum
// type and compared through mVal.
template <class Enum>
std::function<bool(PropertySet&, Symbol)> HoldsEnum(int32_t expected) {
    return [expected](PropertySet& set, Symbol key) {
        Enum value;
        // A start value that differs from kAll and kTriggerDefault, so a read that reports success
        // without writing anything still fails.
        value.mVal = -100;
        return set.GetKeyValue<Enum>(key, value) && value.mVal == expected;
    };
}

std::function<bool(PropertySet&, Symbol)> HoldsNoSets() {
    return [](PropertySet& set, Symbol key) {
        DCArray<Handle<PropertySet>> value;
        // Starts the array at size 1. Only a read that really replaces the contents brings it to
        // 0; an untouched array would otherwise look like the expected empty one.
        value.PushBack(Handle<PropertySet>());
        return set.GetKeyValue(key, value) && value.GetSize() == 0;
    };
}

// The module's own key list as a set, so it can be compared with other key sets whatever order
// they were filled in.
std::set<Symbol> ListedKeys(K::Group group) {
    std::set<Symbol> keys;
    for (const K::Name& name : K::GetNames(group))
        keys.insert(*name.mpKey);
    return keys;
}

// Returns null when the location has no such file. The handle belongs to the caller, so it stays
// around for as long as the returned raw pointer is used.
PropertySet* LoadWritten(const Ptr<ResourceConcreteLocation>& location, const char* file, Handle<PropertySet>& handle) {
    if (!location->HasResource(Symbol(file)))
        return nullptr;
    ResourceAddress address;
    location->GetResourceAddress(address, Symbol(file));
    handle = Handle<PropertySet>(address);
    return handle.Get();
}

TEST_F(ParticleModuleSets, DefaultSetsHoldEveryKeyAtItsDefault) {
    ASSERT_TRUE(StartEngine());
    TempFolder folder;
    ASSERT_FALSE(folder.Create("particle_modules").empty());
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<ParticleModules>/"), String(folder.Path().c_str()),
                                               false);
    ASSERT_TRUE(location);
    // Has to come after the location exists and before the loop below, which reads the files back
    // from that same location.
    AgentModules::WriteDefaultFiles(location);

    const int32_t kAll = 1;
    // Not one of the trigger values 1 to 3 that the emitter module test sets on an agent.
    const int32_t kTriggerDefault = 4;
    const std::vector<KeyDefault> affectorKeys = {
        {K::kAffectorGroups, Holds(Set<Symbol>())},
        {K::kAffectorEnabled, Holds(true)},
        {K::kAffectorType, HoldsEnum<EnumParticleAffectorType>(EnumParticleAffectorType::eParticleAffector_Attractor)},
        {K::kKillVolumeExtents, Holds(Vector3(0.5f, 0.5f, 0.5f))},
        {K::kAttractorStrength, Holds(1.0f)},
        {K::kAttractorLifeDrain, Holds(0.0f)},
        {K::kColliderBounce, Holds(1.0f)},
        {K::kColliderLifeDrain, Holds(0.0f)},
        {K::kAttractorMaxDistance, Holds(10.0f)},
        {K::kForceStrength, Holds(1.0f)},
        {K::kKillVolumeKillInside, Holds(true)},
    };
    const std::vector<KeyDefault> vfxKeys = {
        {K::kVFXProperties, HoldsNoSets()},
        {K::kVFXPropertiesIndex, Holds<int32_t>(-1)},
        {K::kVFXGroupProperties, HoldsNoSets()},
        {K::kVFXGroupPropertiesIndex, Holds<int32_t>(-1)},
        {K::kEnableType, HoldsEnum<EnumEmittersEnableType>(kAll)},
        {K::kEmittersTriggerEnable, HoldsEnum<EnumEmitterTriggerEnable>(kTriggerDefault)},
        {K::kSpawnAutomatic, Holds(false)},
        {K::kEmittersEnabled, Holds(true)},
        {K::kEmittersSpawnDelay, Holds(-1.0f)},
        {K::kSpawnDelay, Holds(-1.0f)},
        {K::kSpawnDelayRandomScale, Holds(0.0f)},
        {K::kEmittersSpawnVolumeOffset, Holds(Vector3())},
        {K::kEmittersLocalPosition, Holds(Vector3())},
        {K::kEmittersLocalSpace, Holds<int32_t>(-1)},
        {K::kEmittersInheritAgentScale, Holds<int32_t>(-1)},
        {K::kEmittersRenderDepthTest, Holds<int32_t>(-1)},
        {K::kEmittersSoftDepthTest, Holds<int32_t>(-1)},
        {K::kEmittersRenderLayer, Holds<int32_t>(-1)},
        {K::kEmittersMaxParticles, Holds<int32_t>(-1)},
        {K::kEmittersEffectScale, Holds(-1.0f)},
        {K::kEmittersEffectScaleRand, Holds(-1.0f)},
        {K::kEmittersTimeScale, Holds(-1.0f)},
        {K::kEmittersTeleportThreshold, Holds(-1.0f)},
        {K::kEmittersFadeNearStart, Holds(-1.0f)},
        {K::kEmittersFadeNearEnd, Holds(-1.0f)},
        {K::kEmittersFadeFarStart, Holds(-1.0f)},
        {K::kEmittersFadeFarEnd, Holds(-1.0f)},
        {K::kEmittersSpawnBurstDuration, Holds(-1.0f)},
        {K::kEmittersGlobalAlpha, Holds(-1.0f)},
        {K::kEmittersGlobalSpeedWeight, Holds(-1.0f)},
        {K::kEmittersGlobalTint, Holds(Color(1.0f, 1.0f, 1.0f, 1.0f))},
        {K::kEmittersParticleGroup, Holds(Symbol())},
        {K::kEmittersLightingGroup, Holds(Symbol())},
        // The emitter's key of the same text, held as a number here.
        {K::kEmitterLightingEnable, Holds<int32_t>(-1)},
        {K::kEmittersPreRoll, Holds<int32_t>(-1)},
        {K::kEmittersForceLinearDepthWrite, Holds<int32_t>(-1)},
    };
    const struct {
        const char* mpFile;
        K::Group mGroup;
        // A reference to one of the tables above, which therefore have to live until the loop
        // ends.
        const std::vector<KeyDefault>& mKeys;
    } files[] = {
        {"module_particleaffector.prop", K::Group::eAffector, affectorKeys},
        {"module_vfx_group.prop", K::Group::eVfxGroup, vfxKeys},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.mpFile);
        Handle<PropertySet> handle;
        PropertySet* const set = LoadWritten(location, file.mpFile, handle);
        ASSERT_NE(set, nullptr);
        // Compares in both directions: a key the file lacks fails, and so does one it holds beyond
        // the module's list.
        EXPECT_EQ(ListedKeys(file.mGroup), PropertyTest::OwnKeyNames(*set));
        std::set<Symbol> checked;
        for (const KeyDefault& key : file.mKeys) {
            EXPECT_TRUE(key.mHolds(*set, key.mKey)) << key.mKey.AsCrcText();
            checked.insert(key.mKey);
        }
        // Ties the table to the module's list. A key added to the module without a row here would
        // be written and listed correctly, yet its default would go unchecked; this comparison
        // then fails because checked is one key short.
        EXPECT_EQ(ListedKeys(file.mGroup), checked) << "the table names every key once";
    }
}

} // namespace
