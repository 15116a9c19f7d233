// The particle emitter on its own: its keys and what each binding does to
// the bucket, switching on and off, the spawn cone, and the spawning of the
// update on the seeded generator (counts, shapes, colours, sprite frames).
// The base bucket stores nothing, so a hand-over shows in the emitter's
// spawn counter and the state's live count.

#include "GameEngine/particles/ParticleEmitter.h"

#include "../properties/PropertyTestSupport.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSceneService.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

// An emitter's address is held by others: the tests find it in the bucket key as mpChainOwner, and
// the state has an mpEmitter pointer. A copy would not be the object those pointers mean, so
// copying has to stay a compile error.
static_assert(!std::is_copy_constructible_v<ParticleEmitter>);
static_assert(!std::is_copy_assignable_v<ParticleEmitter>);

namespace {

namespace Keys = ParticleKeys;

// A non-null address with no Scene behind it. It may be stored or compared, but code reached from
// these tests must not read through it.
Scene* const kEmitterScene = reinterpret_cast<Scene*>(uintptr_t(0x1000));

// Key values are matched by type, so an enum key is written with its wrapper type and not with a
// bare int32_t.
template <class E>
E EmitterEnum(int32_t value) {
    E e;
    e.mVal = value;
    return e;
}

// The set decides the order of iteration, not the list passed in, and a name given twice is held
// once. Expected index lists therefore have to be read off the set.
Set<Symbol> AnimationNames(std::initializer_list<const char*> names) {
    Set<Symbol> set;
    for (const char* name : names)
        set.insert(Symbol(name));
    return set;
}

// Copies into a std::vector so that one EXPECT_EQ compares length and contents together and prints
// both lists on failure.
std::vector<int32_t> IndexValues(const DCArray<int32_t>& array) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < array.GetSize(); ++i)
        values.push_back(array[i]);
    return values;
}

// Make builds a set of keys, attaches a new emitter to it and hands back a reference, while
// mEmitters keeps the ownership. A test then drives the emitter through Run or Update, and changes
// keys through Change. Tests that loop over cases clear mEmitters after each one, which ends the
// references they were given.
class EmitterTest : public PropertyTest::PropertyFixture {
protected:
    void SetUp() override {
        PropertyFixture::SetUp();
        // The thread may already have a scratch block. One is made only when there is none, and
        // mbOwnScratch remembers that so TearDown destroys no block it did not create.
        if (!ThreadTempHeap::HasBlock()) {
            ThreadTempHeap::Create(0x400000);
            mbOwnScratch = true;
        }
        // Counts, colours and positions come from this shared generator. Seeding it here makes a
        // test's draws independent of the tests that ran before it.
        GetParticleRandom().Seed(12345, 0, 0, 0);
        // The names are deliberately out of alphabetical order: b is at index 0, c at 1 and a at
        // 2. A list built in name order can then be told from one built in storage order. Both
        // resources get the same names.
        for (const char* name : {"b", "c", "a"}) {
            ParticleProperties::Animation animation;
            animation.mName = Symbol(name);
            mProperties.mAnimations.PushBack(animation);
            ParticleSprite::Animation frames;
            frames.mName = Symbol(name);
            // The animation rates expected of the records rest on this count: four frames over a
            // life of 2 give a rate of 2.
            frames.mFrameCount = 4;
            mSprite.mAnimations.PushBack(frames);
        }
        // A grid of 4 x 4 has 16 cells, so random frames run from 0 down to -15.
        mSprite.mTextureX = 4;
        mSprite.mTextureY = 4;
        mhProperties = Hold("smoke.particle", &mProperties);
        mhSprite = Hold("smoke.sprite", &mSprite);
        mpNode = Node::Create();
        mpSet = std::make_unique<SceneParticleSet>(kEmitterScene);
    }
    void TearDown() override {
        // The emitters were attached with raw pointers to the node and the set, so they have to go
        // before either of those is released.
        mEmitters.clear();
        mpSet.reset();
        mpNode = nullptr;
        // Both resources are members of the fixture and not heap objects owned by the registry.
        // Their infos must drop the pointers before the members are destroyed, or a later lookup
        // of the same name could reach a dead object.
        for (HandleBase* handle : {static_cast<HandleBase*>(&mhProperties), static_cast<HandleBase*>(&mhSprite)}) {
            if (HandleObjectInfo* const info = handle->GetHandleObjectInfo())
                info->SetHandleObjectPointer(nullptr);
            handle->Clear();
        }
        if (mbOwnScratch)
            ThreadTempHeap::Destroy();
        PropertyFixture::TearDown();
    }

    template <class T>
    static Handle<T> Hold(const char* name, T* object) {
        // Registers an object under a resource name so that a handle finds it as it would a loaded
        // resource. The caller keeps ownership and has to clear the info's pointer before the
        // object dies, as TearDown does.
        Handle<T> handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name)), object,
                                                   GetMetaClassDescription<T>());
        return handle;
    }

    // A set of the module's defaults with the two resources, changed by
    // `keys` before the emitter attaches to it.
    PropertySet* EmitterKeys(const std::function<void(PropertySet&)>& keys = {}) {
        PropertySet* const set = NewSet();
        // The defaults are written first, so the two resources and the caller's keys override
        // them. In the other order the defaults would replace the test's values.
        ParticleEmitter::BuildModuleProperties(*set);
        set->SetKeyValue(Keys::kEmitterProperties, mhProperties);
        set->SetKeyValue(Keys::kEmitterSprite, mhSprite);
        if (keys)
            keys(*set);
        // Delivers whatever the writes above left pending before an emitter is bound, so that
        // callbacks seen later belong to changes made after the attach.
        PropertySet::ProcessPendingCallbacks();
        return set;
    }
    // Several emitters may attach to the same set, which the shared-set tests rely on. The new
    // emitter goes to the end of mEmitters, so that vector is in binding order.
    ParticleEmitter& Attach(PropertySet* keys) {
        mEmitters.push_back(std::make_unique<ParticleEmitter>());
        mEmitters.back()->AttachTo(mpNode.Get(), mpSet.get(), nullptr, keys);
        return *mEmitters.back();
    }
    // Gives the emitter a set of its own. A test that has to change keys after the attach calls
    // EmitterKeys and Attach itself, to keep hold of the set.
    ParticleEmitter& Make(const std::function<void(PropertySet&)>& keys = {}) { return Attach(EmitterKeys(keys)); }
    // Writing a key leaves its callbacks pending, and they are run here, so the bound emitters
    // have seen the new value on return. The value's type is deduced from the argument, which is
    // why callers spell out int32_t(2) or 3.0f.
    static void Change(PropertySet& set, Symbol key, const auto& value) {
        set.SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }
    // Spawned over `frames` updates of dt.
    static int32_t Run(ParticleEmitter& emitter, int32_t frames, float dt) {
        // The counter is taken after every update and summed. Taking it empties it, so the sum is
        // the total spawned; the count tests check it against the state's live count.
        int32_t spawned = 0;
        for (int32_t i = 0; i < frames; ++i) {
            emitter.Update(dt);
            spawned += emitter.TakeSpawnCounter();
        }
        return spawned;
    }

    ParticleProperties mProperties;
    ParticleSprite mSprite;
    Handle<ParticleProperties> mhProperties;
    Handle<ParticleSprite> mhSprite;
    Ptr<Node> mpNode;
    std::unique_ptr<SceneParticleSet> mpSet;
    // Held through unique_ptr so that an emitter's address stays the same while the vector grows.
    // References from Attach stay good until the entry is erased or the vector is cleared.
    std::vector<std::unique_ptr<ParticleEmitter>> mEmitters;
    bool mbOwnScratch = false;
};

// The module set holds the emitter keys, in binding order, at their defaults.
TEST_F(EmitterTest, TheModuleSetHoldsEveryKeyAtItsDefault) {
    PropertySet set;
    ParticleEmitter::BuildModuleProperties(set);
    const auto names = Keys::GetNames(Keys::Group::eEmitter);
    // The number is written out so that adding or removing an emitter key fails here until the
    // test is revisited. Equal counts, together with the existence check on each name, mean the
    // set holds the listed keys and no others.
    ASSERT_EQ(93u, names.size());
    EXPECT_EQ(int32_t(names.size()), set.GetNumKeys(false));
    for (const auto& name : names)
        EXPECT_TRUE(set.ExistKey(*name.mpKey, false)) << name.mpText;

    // The type read is the type of the expected value, so a key stored with another type fails as
    // well. The read's own result is tested first: an untouched value{} could otherwise equal an
    // expected zero.
    const auto is = [&set](Symbol key, const auto& expected) {
        std::remove_cvref_t<decltype(expected)> value{};
        return set.GetKeyValue(key, value) && value == expected;
    };
    // The checks run while this array is being built, and mbHolds stores their results. The loop
    // after it only reports them, with the key's symbol to tell which one failed.
    const struct {
        Symbol mKey;
        bool mbHolds;
    } cases[] = {
        {Keys::kEmitterEnabled, is(Keys::kEmitterEnabled, true)},
        {Keys::kEmitterRenderDepthTest, is(Keys::kEmitterRenderDepthTest, true)},
        {Keys::kEmitterSpawnRate, is(Keys::kEmitterSpawnRate, -1.0f)},
        {Keys::kEmitterMaxParticles, is(Keys::kEmitterMaxParticles, int32_t(1))},
        {Keys::kEmitterSpawnBurstDuration, is(Keys::kEmitterSpawnBurstDuration, -1.0f)},
        {Keys::kEmitterSpawnVolumeSweep, is(Keys::kEmitterSpawnVolumeSweep, Vector3(1.0f, 1.0f, 1.0f))},
        {Keys::kEmitterSpawnVolumeRandomization, is(Keys::kEmitterSpawnVolumeRandomization, Vector3(1.0f, 1.0f, 1.0f))},
        {Keys::kEmitterSpawnVolumeThickness, is(Keys::kEmitterSpawnVolumeThickness, 1.0f)},
        {Keys::kEmitterSpawnRandomizeInitial, is(Keys::kEmitterSpawnRandomizeInitial, true)},
        {Keys::kEmitterGlobalTint, is(Keys::kEmitterGlobalTint, Color(1.0f, 1.0f, 1.0f, 1.0f))},
        {Keys::kEmitterConstraintLength, is(Keys::kEmitterConstraintLength, 10.0f)},
        {Keys::kEmitterSpriteAnimationRate, is(Keys::kEmitterSpriteAnimationRate, 10.0f)},
        {Keys::kEmitterUseAgentVisibility, is(Keys::kEmitterUseAgentVisibility, true)},
        {Keys::kEmitterFadeNearEnd, is(Keys::kEmitterFadeNearEnd, 0.5f)},
        {Keys::kEmitterFadeFarStart, is(Keys::kEmitterFadeFarStart, 299.0f)},
        {Keys::kEmitterFadeFarEnd, is(Keys::kEmitterFadeFarEnd, 300.0f)},
        {Keys::kEmitterTeleportThreshold, is(Keys::kEmitterTeleportThreshold, -1.0f)},
        {Keys::kEmitterPPRotationRandomDir, is(Keys::kEmitterPPRotationRandomDir, true)},
        {Keys::kEmitterPPRotationScalar, is(Keys::kEmitterPPRotationScalar, Vector3(1.0f, 1.0f, 1.0f))},
        {Keys::kEmitterAlphaMode, [&] {
             // Starts at 0, so the -1 compared below can only have come from the set.
             BlendMode mode(0);
             return set.GetKeyValue(Keys::kEmitterAlphaMode, mode) && mode.mVal == -1;
         }()},
        {Keys::kEmitterSortMode, [&] {
             EnumParticleSortMode mode;
             return set.GetKeyValue(Keys::kEmitterSortMode, mode) && mode.mVal == 2;
         }()},
        {Keys::kEmitterTriggerEnable, [&] {
             EnumEmitterTriggerEnable trigger;
             return set.GetKeyValue(Keys::kEmitterTriggerEnable, trigger) && trigger.mVal == 1;
         }()},
        {Keys::kEmitterPPColor, [&] {
             // Starts with one colour in it, so finding it empty shows that the read replaced the
             // contents and did not just leave a fresh set alone.
             ParticleColorSet colors{Color(1.0f, 0.0f, 0.0f, 1.0f)};
             return set.GetKeyValue(Keys::kEmitterPPColor, colors) && colors.empty();
         }()},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.mbHolds) << c.mKey.AsCrcText();
}

// Each key reaches its field; the keys of the bucket key give the bucket
// back when their value changes, the others leave it in place.
TEST_F(EmitterTest, EachKeyReachesItsFieldAndSomeGiveTheBucketBack) {
    // A change may reach the bucket key and still leave the bucket in place, as constraint type 3
    // does: mpChainOwner is set while mbRebucket is false. Writing a value the key already has,
    // such as render layer 0, gives nothing back.
    const struct {
        const char* mpWhat;
        std::function<void(PropertySet&)> mChange;
        // Whether the emitter must have let go of its bucket by the time Change returns, before
        // any further update.
        bool mbRebucket;
        // Checks the value after limits and conversions; an empty function skips the check.
        // Constraint lengths of 0 and -3 become 1, while a time scale of -2 or of no number
        // becomes 0. A near fade from 1 to 0.5 has the factor 1 / 0.5 = 2, and equal ends give
        // 1000 where a plain division would be infinite.
        std::function<bool(const ParticleEmitter&)> mHolds;
    } cases[] = {
        {"scale x", [](PropertySet& p) { Change(p, Keys::kEmitterPPScaleX, 3.0f); }, false, {}},
        {"spawn rate", [](PropertySet& p) { Change(p, Keys::kEmitterSpawnRate, 4.0f); }, false, {}},
        {"render layer", [](PropertySet& p) { Change(p, Keys::kEmitterRenderLayer, int32_t(2)); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mRenderLayer == 2; }},
        {"alpha ref", [](PropertySet& p) { Change(p, Keys::kEmitterAlphaRef, 0.5f); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mAlphaRef == 0.5f; }},
        {"depth test", [](PropertySet& p) { Change(p, Keys::kEmitterRenderDepthTest, false); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mbDepthTest == 0; }},
        {"local space", [](PropertySet& p) { Change(p, Keys::kEmitterLocalSpace, true); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mpLocalSpaceState.Get() == e.GetState(); }},
        {"alpha mode", [](PropertySet& p) { Change(p, Keys::kEmitterAlphaMode, BlendMode(3)); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mAlphaMode == 3; }},
        {"sort mode", [](PropertySet& p) { Change(p, Keys::kEmitterSortMode, EmitterEnum<EnumParticleSortMode>(4)); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mSortMode == 4; }},
        {"geometry", [](PropertySet& p) { Change(p, Keys::kEmitterGeometryType, EmitterEnum<EnumParticleGeometryType>(2)); },
         true, [](const ParticleEmitter& e) { return e.GetBucketKey().mGeometryType == 2; }},
        {"pivot y", [](PropertySet& p) { Change(p, Keys::kEmitterGeometryPivotY, 0.5f); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mPivotY == 0.5f; }},
        {"particle group", [](PropertySet& p) { Change(p, Keys::kEmitterParticleGroup, Symbol("ash")); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mParticleGroup == Symbol("ash"); }},
        {"face direction", [](PropertySet& p) { Change(p, Keys::kEmitterPPFaceDirection, true); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mbFaceDirection == 1; }},
        {"smooth animation", [](PropertySet& p) { Change(p, Keys::kEmitterSpriteAnimationSmooth, true); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mbSmoothAnimation == 1; }},
        {"soft depth", [](PropertySet& p) { Change(p, Keys::kEmitterSoftDepthTest, true); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mbSoftDepthTest == 1; }},
        {"linear depth", [](PropertySet& p) { Change(p, Keys::kEmitterForceLinearDepthWrite, true); }, true,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mbForceLinearDepthWrite == 1; }},
        {"colours", [](PropertySet& p) { Change(p, Keys::kEmitterPPColor, ParticleColorSet{Color(1.0f, 0.0f, 0.0f, 1.0f)}); },
         true, [](const ParticleEmitter& e) { return e.GetColors().size() == 1; }},
        {"the same render layer", [](PropertySet& p) { Change(p, Keys::kEmitterRenderLayer, int32_t(0)); }, false, {}},
        {"the same sprite", [this](PropertySet& p) { Change(p, Keys::kEmitterSprite, mhSprite); }, false, {}},
        {"another sprite", [](PropertySet& p) { Change(p, Keys::kEmitterSprite, Handle<ParticleSprite>()); }, true,
         [](const ParticleEmitter& e) { return e.GetSpriteAnimationIndices().GetSize() == 0; }},
        {"constraint type, applied later",
         [](PropertySet& p) { Change(p, Keys::kEmitterConstraintType, EmitterEnum<EnumEmitterConstraintType>(3)); }, false,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mpChainOwner == &e; }},
        {"lighting group while unlit", [](PropertySet& p) { Change(p, Keys::kEmitterLightingGroup, Symbol("key")); },
         false, {}},
        {"constraint length 0", [](PropertySet& p) { Change(p, Keys::kEmitterConstraintLength, 0.0f); }, false,
         [](const ParticleEmitter& e) { return e.GetState()->mConstraintLength == 1.0f; }},
        {"constraint length -3", [](PropertySet& p) { Change(p, Keys::kEmitterConstraintLength, -3.0f); }, false,
         [](const ParticleEmitter& e) { return e.GetState()->mConstraintLength == 1.0f; }},
        {"time scale -2", [](PropertySet& p) { Change(p, Keys::kEmitterTimeScale, -2.0f); }, false,
         [](const ParticleEmitter& e) { return e.GetState()->mTimeScale == 0.0f; }},
        {"life update -1", [](PropertySet& p) { Change(p, Keys::kEmitterGlobalLifeUpdate, -1.0f); }, false,
         [](const ParticleEmitter& e) { return e.GetState()->mGlobalLifeUpdate == 0.0f; }},
        // A file's rates of no number are none.
        {"time scale of no number",
         [](PropertySet& p) { Change(p, Keys::kEmitterTimeScale, std::numeric_limits<float>::quiet_NaN()); }, false,
         [](const ParticleEmitter& e) { return e.GetState()->mTimeScale == 0.0f; }},
        {"life update of no number",
         [](PropertySet& p) { Change(p, Keys::kEmitterGlobalLifeUpdate, std::numeric_limits<float>::quiet_NaN()); },
         false, [](const ParticleEmitter& e) { return e.GetState()->mGlobalLifeUpdate == 0.0f; }},
        {"fade near 1 to 0.5", [](PropertySet& p) { Change(p, Keys::kEmitterFadeNearStart, 1.0f); }, false,
         [](const ParticleEmitter& e) { return e.GetState()->mNearFadeFactor == 2.0f; }},
        {"fade near equal", [](PropertySet& p) { Change(p, Keys::kEmitterFadeNearEnd, 1.0f); }, false,
         [](const ParticleEmitter& e) { return std::fabs(e.GetState()->mNearFadeFactor - 1000.0f) < 0.01f; }},
        {"geometry rotation 90", [](PropertySet& p) { Change(p, Keys::kEmitterGeometryRotation, 90.0f); }, false,
         [](const ParticleEmitter& e) { return std::fabs(e.GetState()->mGeometryRotation - 1.5707963f) < 1e-5f; }},
        {"global tint", [](PropertySet& p) { Change(p, Keys::kEmitterGlobalTint, Color(0.5f, 0.25f, 1.0f, 1.0f)); },
         false, [](const ParticleEmitter& e) { return e.GetState()->mGlobalTint == Color(0.5f, 0.25f, 1.0f, 1.0f); }},
        // The low-resolution pass is off here: the parameter keeps its value.
        {"low resolution without the pass", [](PropertySet& p) { Change(p, Keys::kEmitterLowResolution, true); }, false,
         [](const ParticleEmitter& e) { return e.GetBucketKey().mbLowResolution == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // A count of 8 gives the bucket a reserve that can be seen to vanish. With a fresh set and
        // emitter for each case, no change builds on an earlier one.
        PropertySet* const keys = EmitterKeys([](PropertySet& p) { p.SetKeyValue(Keys::kEmitterMaxParticles, 8); });
        ParticleEmitter& emitter = Attach(keys);
        // The bucket is taken during an update and not by the attach, so one update is needed
        // before there is anything to give back.
        emitter.Update(0.1f);
        // Kept apart from the emitter because the reserve is read again after the emitter's own
        // pointer may be null. This relies on the set not destroying the emptied bucket until
        // later.
        ParticleBucket* const bucket = emitter.GetBucket();
        ASSERT_NE(bucket, nullptr);
        ASSERT_EQ(8, bucket->GetReserve());
        c.mChange(*keys);
        EXPECT_EQ(c.mbRebucket, emitter.GetBucket() == nullptr);
        EXPECT_EQ(c.mbRebucket ? 0 : 8, bucket->GetReserve()) << "the room goes with the bucket";
        if (c.mHolds)
            EXPECT_TRUE(c.mHolds(emitter));
        // An emitter left alive with equal keys would share the next case's bucket and add its 8
        // to the reserve, which must be exactly 8 there.
        mEmitters.clear();
    }
}

// A handler can be run by its key alone, as a group's override does.
TEST_F(EmitterTest, AKeysHandlerRunsByItsSymbol) {
    // ApplyKey gets the value by address along with its type description, and the two have to
    // agree. No property set is written here, so the field changes through the handler alone.
    ParticleEmitter& emitter = Make();
    int32_t layer = 5;
    EXPECT_TRUE(emitter.ApplyKey(Keys::kEmitterRenderLayer, &layer, GetMetaClassDescription<int32_t>()));
    EXPECT_EQ(5, emitter.GetBucketKey().mRenderLayer);
    bool off = false;
    EXPECT_TRUE(emitter.ApplyKey(Keys::kEmitterEnabled, &off, GetMetaClassDescription<bool>()));
    EXPECT_FALSE(emitter.IsEnabled());
    // An affector's key is not bound by the emitter. The call reports this by returning false.
    EXPECT_FALSE(emitter.ApplyKey(Keys::kAffectorEnabled, &off, GetMetaClassDescription<bool>()));
}

// The timers restart on the step from off to on. Switching on while already on must change
// nothing, or a repeated call would extend a burst.
TEST_F(EmitterTest, SwitchingOnResetsTheTimersOnlyFromOff) {
    ParticleEmitter& emitter = Make([](PropertySet& p) {
        p.SetKeyValue(Keys::kEmitterMaxParticles, 10);
        // Longer than the one second run below, so the burst does not run out and switch the
        // emitter off by itself.
        p.SetKeyValue(Keys::kEmitterSpawnBurstDuration, 5.0f);
        p.SetKeyValue(Keys::kEmitterKillParticlesOnDisable, true);
    });
    ASSERT_TRUE(emitter.IsEnabled());
    Run(emitter, 10, 0.1f);
    const float burst = emitter.GetBurstTime();
    // Ten updates of 0.1 add up to about 1; the bound of 0.9 leaves room for float rounding.
    ASSERT_GT(burst, 0.9f);
    emitter.SetEnabled(true);
    EXPECT_EQ(burst, emitter.GetBurstTime()) << "on twice keeps the timers";
    EXPECT_EQ(0, emitter.GetSpawnIndex());

    emitter.SetEnabled(false);
    // With the kill key set, switching off marks the state so that live particles die. Switching
    // on again has to clear the mark, or new particles would be caught by it.
    EXPECT_TRUE(emitter.GetState()->mbKillParticles);
    // Switching off leaves the burst time as it was; the reset waits for the next switching on.
    EXPECT_EQ(burst, emitter.GetBurstTime());
    emitter.SetEnabled(true);
    EXPECT_FALSE(emitter.GetState()->mbKillParticles);
    EXPECT_EQ(0.0f, emitter.GetBurstTime());
    EXPECT_EQ(0.0f, emitter.GetTimeSinceEnabled());
    // The start time is drawn at random, so the test holds it to the range from 0 up to but not
    // including 1 and not to a value.
    EXPECT_GE(emitter.GetTime(), 0.0f);
    EXPECT_LT(emitter.GetTime(), 1.0f) << "the emitter time starts anywhere in a second";
}

// The cone: its cosine and factors, and where the particles leave to.
TEST_F(EmitterTest, TheSpawnAngleSetsTheCone) {
    // The cosine is that of half the wider angle, and each factor is its angle over the wider one.
    // For 30 and 60 degrees the half angle is 30 degrees, or 0.5235988 radians, and the factors
    // are 30 / 60 = 0.5 and 60 / 60 = 1. Two zero angles give factors of 0, not 0 / 0.
    const struct {
        Vector2 mAngles;
        float mCosine;
        float mFactorX;
        float mFactorY;
    } cases[] = {
        {{0.0f, 0.0f}, 1.0f, 0.0f, 0.0f},
        {{30.0f, 60.0f}, std::cos(0.5235988f), 0.5f, 1.0f},
        {{60.0f, 30.0f}, std::cos(0.5235988f), 1.0f, 0.5f},
        {{90.0f, 90.0f}, std::cos(0.7853982f), 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mAngles.y);
        ParticleEmitter& emitter = Make([&](PropertySet& p) { p.SetKeyValue(Keys::kEmitterSpawnAngle, c.mAngles); });
        EXPECT_NEAR(c.mCosine, emitter.GetConeCosine(), 1e-6f);
        EXPECT_EQ(c.mFactorX, emitter.GetConeFactorX());
        EXPECT_EQ(c.mFactorY, emitter.GetConeFactorY());
        // Every direction keeps within the cone's half angle about +Z, and
        // the narrow side's spread is scaled by its factor.
        float widestX = 0.0f;
        for (int32_t i = 0; i < 2000; ++i) {
            const Vector3 d = emitter.GetSpawnDirection(Vector3());
            EXPECT_NEAR(1.0f, d.Length(), 1e-5f);
            // The direction has length 1, so its z is the cosine of its angle to +Z. Staying
            // inside the cone means a z no smaller than the cone's cosine.
            EXPECT_GE(d.z, c.mCosine - 1e-5f);
            widestX = std::max(widestX, std::fabs(d.x));
        }
        // A closed cone has no spread, so x must be exactly 0 over the 2000 draws, with no
        // tolerance.
        if (c.mFactorX == 0.0f)
            EXPECT_EQ(0.0f, widestX) << "straight along +Z";
        mEmitters.clear();
    }
}

// Counts of the update: count mode, bursts, rate mode, delay and pre-roll.
TEST_F(EmitterTest, SpawnCountsFollowTheRateAndTheBurst) {
    const struct {
        const char* mpWhat;
        std::function<void(PropertySet&)> mKeys;
        int32_t mFrames;
        float mDt;
        // An inclusive range, because the fraction of a particle carried from frame to frame can
        // round to either side. Cases that spawn nothing or everything at once use equal bounds.
        int32_t mLow, mHigh;
        // The room asked of the bucket. In count mode it is the maximum; in rate mode it is the
        // rate times the longest life, so 5 a second over a life of 4 asks for 20.
        int32_t mReserve;
        // False for the finished burst alone. A missing rate or a life of no number stops the
        // spawning but leaves the emitter switched on.
        bool mbEnabledAfter;
    } cases[] = {
        {"count mode: 100 over a life of 2 at 60 fps",
         [](PropertySet& p) {
             // 100 particles over a life of 2 are 50 a second, and 60 frames at 1/60 are one
             // second, hence 49 to 51.
             p.SetKeyValue(Keys::kEmitterMaxParticles, 100);
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, 2.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMin, 2.0f);
         },
         60, 1.0f / 60.0f, 49, 51, 100, true},
        {"every default: about one a second", {}, 300, 1.0f / 60.0f, 4, 6, 1, true},
        {"burst 0 spawns all at once",
         [](PropertySet& p) {
             // A burst of no length spawns the whole count in one update, and the emitter is still
             // on after it. The life of 5 keeps the particles alive, so none are due for
             // replacement.
             p.SetKeyValue(Keys::kEmitterMaxParticles, 10);
             p.SetKeyValue(Keys::kEmitterSpawnBurstDuration, 0.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMin, 5.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, 5.0f);
         },
         1, 0.1f, 10, 10, 10, true},
        {"then the burst stops it",
         [](PropertySet& p) {
             // The same keys over five updates: still 10 spawned, but now the emitter has switched
             // itself off.
             p.SetKeyValue(Keys::kEmitterMaxParticles, 10);
             p.SetKeyValue(Keys::kEmitterSpawnBurstDuration, 0.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMin, 5.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, 5.0f);
         },
         5, 0.1f, 10, 10, 10, false},
        {"rate mode: 5 a second, not capped by max",
         [](PropertySet& p) {
             // 120 frames at 1/60 are 2 seconds, so about 10 particles at 5 a second. The maximum
             // is left at its default of 1, which shows that it does not limit the rate mode.
             p.SetKeyValue(Keys::kEmitterSpawnRate, 5.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMin, 4.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, 4.0f);
         },
         120, 1.0f / 60.0f, 9, 11, 20, true},
        {"a delay of 2 s holds the first 1.9 s",
         [](PropertySet& p) {
             // 19 updates of 0.1 reach 1.9 seconds, just short of the delay. The reserve of 10 is
             // asked for even though nothing has spawned yet.
             p.SetKeyValue(Keys::kEmitterSpawnRate, 10.0f);
             p.SetKeyValue(Keys::kEmitterSpawnDelay, 2.0f);
         },
         19, 0.1f, 0, 0, 10, true},
        {"pre-roll hands over a whole life at once",
         [](PropertySet& p) {
             // A life of 3 at 10 a second is 30 particles, handed over in a single update with a
             // dt of 0. They come from the pre-roll, since no time passes.
             p.SetKeyValue(Keys::kEmitterSpawnRate, 10.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMin, 3.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, 3.0f);
             p.SetKeyValue(Keys::kEmitterPreRoll, true);
         },
         1, 0.0f, 29, 30, 30, true},
        {"max particles 0 in rate mode",
         [](PropertySet& p) {
             // With a rate given, a maximum of 0 does not mean none: 30 updates of 0.1 at 10 a
             // second give about 30.
             p.SetKeyValue(Keys::kEmitterSpawnRate, 10.0f);
             p.SetKeyValue(Keys::kEmitterMaxParticles, 0);
         },
         30, 0.1f, 29, 31, 10, true},
        {"neither rate nor count", [](PropertySet& p) { p.SetKeyValue(Keys::kEmitterMaxParticles, 0); }, 30, 0.1f,
         0, 0, 0, true},
        // Lives and rates of no number (a file's keys) spawn nothing.
        {"a life of no number builds no particle",
         [](PropertySet& p) {
             // The reserve comes from the count and stays 10, although the life makes each
             // particle impossible to build.
             p.SetKeyValue(Keys::kEmitterMaxParticles, 10);
             p.SetKeyValue(Keys::kEmitterSpawnBurstDuration, 0.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMin, std::numeric_limits<float>::quiet_NaN());
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, std::numeric_limits<float>::quiet_NaN());
         },
         1, 0.1f, 0, 0, 10, true},
        {"a longest life of no number in rate mode",
         [](PropertySet& p) {
             // Here the reserve is worked out from the life, so a life of no number has to give 0
             // and not reach an integer conversion.
             p.SetKeyValue(Keys::kEmitterSpawnRate, 10.0f);
             p.SetKeyValue(Keys::kEmitterPPLifespanMax, std::numeric_limits<float>::quiet_NaN());
         },
         30, 0.1f, 0, 0, 0, true},
        {"a life update of no number in rate mode",
         [](PropertySet& p) {
             p.SetKeyValue(Keys::kEmitterSpawnRate, 10.0f);
             p.SetKeyValue(Keys::kEmitterGlobalLifeUpdate, std::numeric_limits<float>::quiet_NaN());
         },
         30, 0.1f, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // Seeded again for each case, so that adding or reordering cases does not shift the draws
        // of the others.
        GetParticleRandom().Seed(99, 0, 0, 0);
        ParticleEmitter& emitter = Make(c.mKeys);
        const int32_t spawned = Run(emitter, c.mFrames, c.mDt);
        EXPECT_GE(spawned, c.mLow);
        EXPECT_LE(spawned, c.mHigh);
        // Having no bucket counts as a reserve of 0, which lets the cases that spawn nothing pass
        // either way.
        EXPECT_EQ(c.mReserve, emitter.GetBucket() ? emitter.GetBucket()->GetReserve() : 0);
        EXPECT_EQ(c.mbEnabledAfter, emitter.IsEnabled());
        EXPECT_EQ(spawned, emitter.GetParticleCount()) << "the state counts every particle handed over";
        EXPECT_GE(emitter.GetSpawnIndex(), 0);
        // The index wraps at the maximum. With a maximum of 0 the bound becomes 1, so 0 is the one
        // value allowed.
        EXPECT_LT(emitter.GetSpawnIndex(), std::max(emitter.GetMaxParticles(), 1));
        mEmitters.clear();
    }
}

// Without either resource nothing spawns and no bucket is taken.
TEST_F(EmitterTest, AMissingResourceStopsTheUpdate) {
    // Each round empties one handle and leaves the other in place, so either resource missing must
    // be enough to stop the spawning.
    for (Symbol key : {Keys::kEmitterProperties, Keys::kEmitterSprite}) {
        ParticleEmitter& emitter = Make([&](PropertySet& p) {
            if (key == Keys::kEmitterProperties)
                p.SetKeyValue(key, Handle<ParticleProperties>());
            else
                p.SetKeyValue(key, Handle<ParticleSprite>());
        });
        // 120 updates of 0.1 are 12 seconds. At the default of about one particle a second, a
        // working emitter would have spawned by then.
        EXPECT_EQ(0, Run(emitter, 120, 0.1f));
        EXPECT_EQ(nullptr, emitter.GetBucket());
        mEmitters.clear();
    }
}

// Spawn positions of each shape keep inside the volume; thickness 0 puts
// a box's points on its faces and a sphere's on its surface.
TEST_F(EmitterTest, SpawnPositionsKeepInsideTheirShape) {
    // Three different sizes, so that swapped axes show. The box reads them as full widths and
    // reaches 1, 2 and 3 from the centre; the sphere and the cylinder read them as radii and reach
    // 2, 4 and 6.
    const Vector3 size(2.0f, 4.0f, 6.0f);
    const struct {
        const char* mpWhat;
        int32_t mShape;
        float mThickness;
        std::function<bool(const Vector3&)> mInside;
    } cases[] = {
        {"box", 1, 1.0f,
         [](const Vector3& p) { return std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 2.0f && std::fabs(p.z) <= 3.0f; }},
        {"box faces", 1, 0.0f,
         [](const Vector3& p) {
             // A point on a face has at least one coordinate exactly at the half width. The
             // comparison is exact on purpose: the face value must be set, not approached.
             return std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 2.0f && std::fabs(p.z) <= 3.0f &&
                    (std::fabs(p.x) == 1.0f || std::fabs(p.y) == 2.0f || std::fabs(p.z) == 3.0f);
         }},
        {"sphere", 2, 1.0f,
         [&](const Vector3& p) {
             // Dividing by the size turns the stretched sphere into a unit one, so a single length
             // test covers all three axes.
             const Vector3 q(p.x / size.x, p.y / size.y, p.z / size.z);
             return q.Length() <= 1.0f + 1e-5f;
         }},
        {"sphere surface", 2, 0.0f,
         [&](const Vector3& p) {
             const Vector3 q(p.x / size.x, p.y / size.y, p.z / size.z);
             return std::fabs(q.Length() - 1.0f) < 1e-5f;
         }},
        {"cylinder", 3, 1.0f,
         [&](const Vector3& p) {
             // The cylinder is round in x and y, and its axis is z, which runs from -6 to 6.
             return std::hypot(p.x / size.x, p.y / size.y) <= 1.0f + 1e-5f && std::fabs(p.z) <= size.z;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ParticleEmitter& emitter = Make([&](PropertySet& p) {
            p.SetKeyValue(Keys::kEmitterSpawnShape, EmitterEnum<EnumEmitterSpawnShape>(c.mShape));
            p.SetKeyValue(Keys::kEmitterSpawnVolumeSize, size);
            p.SetKeyValue(Keys::kEmitterSpawnVolumeThickness, c.mThickness);
        });
        // Counted and checked once after the loop, so a broken shape gives one failure and not
        // thousands.
        int32_t outside = 0;
        for (int32_t i = 0; i < 5000; ++i)
            outside += c.mInside(emitter.GetSpawnPosition(1.0f)) ? 0 : 1;
        EXPECT_EQ(0, outside);
        mEmitters.clear();
    }
}

// Second moments of sphere and cylinder positions against a numpy draw of
// the same formulas (tools/spawn_moments.py, 4e6 samples): a shape with the
// wrong radius law or axis shows here.
TEST_F(EmitterTest, SphereAndCylinderMomentsMatchTheReference) {
    // The numbers fit a radius drawn evenly between 1 - thickness and 1. For the full sphere the
    // mean of r^2 is 1/3, so E[x^2] is 4 / 3 / 3 = 0.444. Points spread evenly through the volume
    // would give 4 * 0.6 / 3 = 0.8. The cylinder's z moment stays at 36 / 3 = 12 for both
    // thicknesses, because thickness acts on the radius only.
    const struct {
        const char* mpWhat;
        int32_t mShape;
        float mThickness;
        float mMoments[4];  // E[x^2], E[y^2], E[z^2], E[|p|]
    } cases[] = {
        {"sphere", 2, 1.0f, {0.4440f, 1.7769f, 3.9992f, 2.1004f}},
        {"sphere, thickness 0.5", 2, 0.5f, {0.7785f, 3.1092f, 6.9987f, 3.1515f}},
        {"cylinder", 3, 1.0f, {0.6672f, 2.6667f, 11.9987f, 3.5953f}},
        {"cylinder, thickness 0.5", 3, 0.5f, {1.1657f, 4.6679f, 11.9966f, 3.9944f}},
    };
    constexpr int32_t kSamples = 200000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ParticleEmitter& emitter = Make([&](PropertySet& p) {
            p.SetKeyValue(Keys::kEmitterSpawnShape, EmitterEnum<EnumEmitterSpawnShape>(c.mShape));
            p.SetKeyValue(Keys::kEmitterSpawnVolumeSize, Vector3(2.0f, 4.0f, 6.0f));
            p.SetKeyValue(Keys::kEmitterSpawnVolumeThickness, c.mThickness);
        });
        // Doubles, because adding 200000 small terms in float would lose digits that the tolerance
        // needs.
        double sums[4] = {};
        for (int32_t i = 0; i < kSamples; ++i) {
            const Vector3 p = emitter.GetSpawnPosition(1.0f);
            sums[0] += p.x * p.x;
            sums[1] += p.y * p.y;
            sums[2] += p.z * p.z;
            sums[3] += p.Length();
        }
        // One percent of the moment plus a small fixed part. For the sphere's 0.444 that is about
        // 0.0094, wide enough for sampling noise and far too narrow for another radius law to
        // pass.
        for (int32_t m = 0; m < 4; ++m)
            EXPECT_NEAR(c.mMoments[m], sums[m] / kSamples, 0.01 * c.mMoments[m] + 0.005) << "moment " << m;
        mEmitters.clear();
    }
}

// The set is ordered and its comparison leaves out alpha. Blue, with a red part of 0, sorts before
// red, so the constant type gives blue although red is listed first. Two reds that differ in alpha
// are one entry, and the one inserted first stays.
TEST_F(EmitterTest, SpawnColoursComeFromTheSet) {
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    const Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    const struct {
        const char* mpWhat;
        ParticleColorSet mColors;
        int32_t mType;
        std::function<bool(const Color&)> mValid;
        // Whether some draw must fall between the two colours. Without it, a lerp that returned
        // just the end colours would still pass mValid.
        bool mbBlends;
    } cases[] = {
        {"none: white", {}, 3, [](const Color& c) { return c == Color(1.0f, 1.0f, 1.0f, 1.0f); }, false},
        {"discrete", {red, blue}, 3, [&](const Color& c) { return c == red || c == blue; }, false},
        {"lerp", {red, blue}, 2,
         [](const Color& c) { return c.g == 0.0f && std::fabs(c.r + c.b - 1.0f) < 1e-5f && c.a == 1.0f; }, true},
        {"constant: the first in order", {red, blue}, 1, [&](const Color& c) { return c == blue; }, false},
        {"alpha apart is one colour", {red, Color(1.0f, 0.0f, 0.0f, 0.5f)}, 3,
         [&](const Color& c) { return c == red; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ParticleEmitter& emitter = Make([&](PropertySet& p) {
            p.SetKeyValue(Keys::kEmitterPPColor, c.mColors);
            p.SetKeyValue(Keys::kEmitterPPColorType, EmitterEnum<EnumEmitterColorType>(c.mType));
        });
        bool bBlended = false;
        for (int32_t i = 0; i < 500; ++i) {
            const Color color = emitter.GetSpawnColor();
            EXPECT_TRUE(c.mValid(color)) << color.r << " " << color.g << " " << color.b << " " << color.a;
            // A red part away from both 0 and 1 can only come from mixing. The discrete and
            // constant cases give exactly 0 or 1, so they do not set this.
            bBlended = bBlended || (color.r > 0.01f && color.r < 0.99f);
        }
        EXPECT_EQ(c.mbBlends, bBlended);
        mEmitters.clear();
    }
    EXPECT_EQ(1u, ParticleColorSet({red, Color(1.0f, 0.0f, 0.0f, 0.5f)}).size());
}

// Index lists: named animations in name order, every animation without
// names, 0 when nothing matched.
TEST_F(EmitterTest, IndexListsFollowTheNamedAnimations) {
    // Has no animations at all, to show that the list then still holds one index, 0, and is not
    // empty.
    ParticleProperties bare;
    const struct {
        const char* mpWhat;
        Set<Symbol> mNames;
        const ParticleProperties* mpProperties;
        // Left empty for the named case, whose expected list is worked out in the loop.
        std::vector<int32_t> mIndices;
    } cases[] = {
        // Animations are b, c, a: "a" is at 2, "b" at 0.
        {"named", AnimationNames({"b", "a"}), &mProperties, {}},
        {"every one", {}, &mProperties, {0, 1, 2}},
        {"no match", AnimationNames({"zzz"}), &mProperties, {0}},
        {"no animations", {}, &bare, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ParticleEmitter& emitter = Make([&](PropertySet& p) { p.SetKeyValue(Keys::kEmitterPropertyAnimations, c.mNames); });
        // The properties are passed in directly, so the bare object can be tried without
        // registering a handle for it.
        emitter.BuildPropertyAnimationIndices(*c.mpProperties);
        std::vector<int32_t> expected = c.mIndices;
        // Follows the set's own iteration order and not a written-out one, since how symbols sort
        // is the Symbol type's business. "a" gives 2 and "b" gives 0, their places in the
        // fixture's animations.
        if (expected.empty())
            for (const Symbol& name : c.mNames)
                expected.push_back(name == Symbol("a") ? 2 : 0);
        EXPECT_EQ(expected, IndexValues(emitter.GetPropertyAnimationIndices()));
        mEmitters.clear();
    }
}

// Random sprite frames: minus a cell of the grid; a grid of no columns or
// rows counts as one cell. Counted through the spawn of a whole batch.
TEST_F(EmitterTest, RandomSpriteFramesStayInTheGrid) {
    const struct {
        int32_t mColumns, mRows;
        int32_t mLowest;
    } cases[] = {{4, 4, -15}, {0, 3, 0}, {5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mColumns);
        // The grid is changed before the emitter is made, on the sprite that the fixture's handle
        // points to. The spawn below therefore reads the case's grid.
        mSprite.mTextureX = c.mColumns;
        mSprite.mTextureY = c.mRows;
        ParticleEmitter& emitter = Make([](PropertySet& p) {
            p.SetKeyValue(Keys::kEmitterSpriteAnimationType, EmitterEnum<EnumEmitterSpriteAnimationType>(2));
            // With a burst of 0, all 500 are built in a single update, so the frame draw runs for
            // the whole batch against this grid.
            p.SetKeyValue(Keys::kEmitterMaxParticles, 500);
            p.SetKeyValue(Keys::kEmitterSpawnBurstDuration, 0.0f);
        });
        EXPECT_EQ(500, Run(emitter, 1, 0.1f)) << "a zero grid neither traps nor divides by zero";
        mEmitters.clear();
    }
    // The frames themselves, drawn as the record draws them.
    mSprite.mTextureX = 4;
    mSprite.mTextureY = 4;
    // The start values sit at the opposite ends: 0 is the highest possible frame, and -100 is
    // below the lowest. The first draw replaces highest, and lowest can only go down.
    int32_t lowest = 0, highest = -100;
    GetParticleRandom().Seed(5, 0, 0, 0);
    for (int32_t i = 0; i < 2000; ++i) {
        // The remainder runs from 0 to 15 for the 16 cells, and the cast before the minus sign
        // keeps the negation out of unsigned arithmetic.
        const int32_t frame = -int32_t(GetParticleRandom().NextUInt32() % 16u);
        lowest = std::min(lowest, frame);
        highest = std::max(highest, frame);
    }
    EXPECT_EQ(-15, lowest);
    EXPECT_EQ(0, highest);
}

// What a record holds, field by field, for the keys that shape it.
TEST_F(EmitterTest, RecordsCarryTheDrawnValues) {
    // The expected numbers share the loop's inputs: a life of 2, a scale of 1.5 and an initial age
    // of 0.25. An EffectScale of 1.5 is set before the case's own keys.
    const struct {
        const char* mpWhat;
        std::function<void(PropertySet&)> mKeys;
        std::function<bool(const ParticleSpawnData&)> mHolds;
    } cases[] = {
        {"sizes are the scale times ScaleX and ScaleY",
         [](PropertySet& p) {
             // 1.5 * 2 = 3 and 1.5 * 0.5 = 0.75. The effect scale is not applied to the sizes a
             // second time, which would give 4.5 for x.
             p.SetKeyValue(Keys::kEmitterPPScaleX, 2.0f);
             p.SetKeyValue(Keys::kEmitterPPScaleY, 0.5f);
         },
         [](const ParticleSpawnData& r) { return r.mSizeX == 3.0f && r.mSizeY == 0.75f && r.mLifetime == 2.0f; }},
        {"colour times intensity, alpha times alpha",
         [](PropertySet& p) {
             // Intensity 2 turns 0.5, 0.25 and 1 into 1, 0.5 and 2, with no limit at 1. Alpha
             // takes no part in that: 0.5 * 0.5 = 0.25.
             p.SetKeyValue(Keys::kEmitterPPColor, ParticleColorSet{Color(0.5f, 0.25f, 1.0f, 0.5f)});
             p.SetKeyValue(Keys::kEmitterPPIntensityMin, 2.0f);
             p.SetKeyValue(Keys::kEmitterPPIntensityMax, 2.0f);
             p.SetKeyValue(Keys::kEmitterPPAlphaMin, 0.5f);
             p.SetKeyValue(Keys::kEmitterPPAlphaMax, 0.5f);
         },
         [](const ParticleSpawnData& r) {
             return r.mColor[0] == 1.0f && r.mColor[1] == 0.5f && r.mColor[2] == 2.0f && r.mColor[3] == 0.25f;
         }},
        {"random frames of a 4 x 4 grid",
         [](PropertySet& p) {
             p.SetKeyValue(Keys::kEmitterSpriteAnimationType, EmitterEnum<EnumEmitterSpriteAnimationType>(2));
         },
         // Frame 0 reads as the sheet's first animation, which plays its
         // four frames over the life.
         [](const ParticleSpawnData& r) {
             // Zero and negative indices mean different things: a negative one is a fixed grid
             // cell and keeps the default rate of 10, while 0 is an animation with a rate of 4 / 2
             // = 2.
             return r.mAnimationIndex <= 0 && r.mAnimationIndex >= -15 &&
                    r.mAnimationRate == (r.mAnimationIndex < 0 ? 10.0f : 2.0f);
         }},
        {"a named animation plays its frames over the life",
         [](PropertySet& p) {
             // "c" is the second animation, index 1. Two cycles of four frames over a life of 2
             // give 2 * 4 / 2 = 4.
             p.SetKeyValue(Keys::kEmitterSpriteAnimationCycles, 2.0f);
             p.SetKeyValue(Keys::kEmitterSpriteAnimations, AnimationNames({"c"}));
         },
         // Four frames twice over a life of 2.
         [](const ParticleSpawnData& r) { return r.mAnimationIndex == 1 && r.mAnimationRate == 4.0f; }},
        {"smooth plays one frame fewer",
         [](PropertySet& p) {
             // Smooth playing blends from one frame to the next, so four frames have three steps:
             // 3 / 2 = 1.5.
             p.SetKeyValue(Keys::kEmitterSpriteAnimationSmooth, true);
             p.SetKeyValue(Keys::kEmitterSpriteAnimations, AnimationNames({"c"}));
         },
         [](const ParticleSpawnData& r) { return r.mAnimationRate == 1.5f; }},
        {"no cycles: the fixed rate",
         [](PropertySet& p) { p.SetKeyValue(Keys::kEmitterSpriteAnimationCycles, 0.0f); },
         [](const ParticleSpawnData& r) { return r.mAnimationRate == 10.0f; }},
        {"world space: placed by the node, moving along its +Z",
         [](PropertySet& p) {
             // The speed is scaled as well: 3 * 1.5 = 4.5 along z. The position is the node's own,
             // (5, 0, 0), as the default spawn volume adds no offset.
             p.SetKeyValue(Keys::kEmitterPPSpeedMin, 3.0f);
             p.SetKeyValue(Keys::kEmitterPPSpeedMax, 3.0f);
         },
         [](const ParticleSpawnData& r) {
             return r.mPosition == Vector3(5.0f, 0.0f, 0.0f) && (r.mVelocity - Vector3(0.0f, 0.0f, 4.5f)).Length() < 1e-5f;
         }},
        {"local space: in the emitter's own frame",
         [](PropertySet& p) {
             // The node still stands at x = 5, but the record must not contain that, since a local
             // bucket applies the emitter's placement itself.
             p.SetKeyValue(Keys::kEmitterLocalSpace, true);
             p.SetKeyValue(Keys::kEmitterPPSpeedMin, 3.0f);
             p.SetKeyValue(Keys::kEmitterPPSpeedMax, 3.0f);
         },
         [](const ParticleSpawnData& r) { return r.mPosition == Vector3() && r.mVelocity == Vector3(0.0f, 0.0f, 4.5f); }},
        {"rotations in radians, spread over the life",
         [](PropertySet& p) {
             // 90 degrees are 1.5707963 radians. The speed of 180 degrees is 3.1415927 radians,
             // divided by the life of 2, so it comes to the same number by another route.
             p.SetKeyValue(Keys::kEmitterPPRotationMin, 90.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationMax, 90.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationSpeedMin, 180.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationSpeedMax, 180.0f);
             // The random direction is on by default and could flip the sign, which would make the
             // expected values a matter of chance.
             p.SetKeyValue(Keys::kEmitterPPRotationRandomDir, false);
         },
         [](const ParticleSpawnData& r) {
             return std::fabs(r.mRotation - 1.5707963f) < 1e-5f && std::fabs(r.mRotationSpeed - 1.5707963f) < 1e-5f;
         }},
        {"quads turn on three axes; the one-axis form keeps the minimum",
         [](PropertySet& p) {
             // The scalars split the turn over the axes: a rotation of 90 * (1, 0, 0) and a speed
             // of 180 * (1, 2, 0) over a life of 2, which is (1.5707963, 3.1415927, 0) in radians.
             // The one-axis speed is not divided by the life and stays 3.1415927.
             p.SetKeyValue(Keys::kEmitterGeometryType, EmitterEnum<EnumParticleGeometryType>(2));
             p.SetKeyValue(Keys::kEmitterPPRotationMin, 90.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationMax, 90.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationScalar, Vector3(1.0f, 0.0f, 0.0f));
             p.SetKeyValue(Keys::kEmitterPPRotationSpeedMin, 180.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationSpeedMax, 180.0f);
             p.SetKeyValue(Keys::kEmitterPPRotationSpeedScalar, Vector3(1.0f, 2.0f, 0.0f));
             p.SetKeyValue(Keys::kEmitterPPRotationRandomDir, false);
         },
         [](const ParticleSpawnData& r) {
             Quaternion expected;
             expected.SetEuler(1.5707963f, 0.0f, 0.0f);
             const float dot = r.mOrientation.x * expected.x + r.mOrientation.y * expected.y +
                               r.mOrientation.z * expected.z + r.mOrientation.w * expected.w;
             // A quaternion and its negative are the same rotation, so the absolute value of the
             // dot product is compared with 1.
             return std::fabs(std::fabs(dot) - 1.0f) < 1e-5f &&
                    (r.mAngularVelocity - Vector3(1.5707963f, 3.1415927f, 0.0f)).Length() < 1e-5f &&
                    std::fabs(r.mRotation - 1.5707963f) < 1e-5f && std::fabs(r.mRotationSpeed - 3.1415927f) < 1e-5f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        mpNode->SetLocalPosition(Vector3(5.0f, 0.0f, 0.0f));
        ParticleEmitter& emitter = Make([&](PropertySet& p) {
            p.SetKeyValue(Keys::kEmitterEffectScale, 1.5f);
            c.mKeys(p);
        });
        // The first update places the emitter and builds its index lists.
        emitter.Update(0.0f);
        // Built repeatedly because some fields are random draws; the condition has to hold for
        // each draw and not just for a lucky first one.
        for (int32_t i = 0; i < 50; ++i) {
            ParticleSpawnData record;
            // The record is built directly, without a spawn batch, so life, scale and initial age
            // are fixed by the test and not drawn from the keys.
            emitter.BuildRecord(record, 2.0f, 1.5f, 0.25f, 1.0f, mSprite);
            EXPECT_TRUE(c.mHolds(record));
            EXPECT_EQ(emitter.GetState(), record.mpState);
            EXPECT_EQ(0.25f, record.mInitialAge);
        }
        mEmitters.clear();
    }
}

// A batch larger than the scratch heap's free room is cut to what fits;
// the rest waits in the accumulator.
TEST_F(EmitterTest, ABatchIsCappedToTheScratchRoom) {
    ParticleEmitter& emitter = Make([](PropertySet& p) {
        p.SetKeyValue(Keys::kEmitterMaxParticles, 1000);
        p.SetKeyValue(Keys::kEmitterSpawnBurstDuration, 0.0f);
        p.SetKeyValue(Keys::kEmitterPPLifespanMin, 10.0f);
        p.SetKeyValue(Keys::kEmitterPPLifespanMax, 10.0f);
    });
    // Taken before the test fills the heap, so that setting it back at the end gives up the large
    // block allocated next.
    const uint32_t mark = ThreadTempHeap::GetMark();
    // Leaves room for about 100 records, far fewer than the 1000 the burst wants to spawn in its
    // one update.
    ASSERT_NE(nullptr, ThreadTempHeap::Alloc(ThreadTempHeap::GetFree() - 100 * uint32_t(sizeof(ParticleSpawnData)), 4));
    const uint32_t free = ThreadTempHeap::GetFree();
    // Four bytes are set aside before counting whole records. If exactly 100 records' worth is
    // free, that leaves 99, which is why room must be below 100.
    const int32_t room = int32_t((free - 4) / sizeof(ParticleSpawnData));
    ASSERT_LT(room, 100);
    EXPECT_EQ(room, Run(emitter, 1, 0.1f));
    EXPECT_EQ(free, ThreadTempHeap::GetFree()) << "the scratch mark comes back";
    // Nothing is dropped: with room for 99, the remaining 901 stay in the accumulator for later
    // updates.
    EXPECT_EQ(1000 - room, int32_t(emitter.GetSpawnAccumulator())) << "the rest waits";
    ThreadTempHeap::SetMark(mark);
}

// Once its bucket and index lists are made, a spawning frame takes nothing
// from the engine heap: the batch lives in the scratch heap.
TEST_F(EmitterTest, SpawningAllocatesNothingOnTheEngineHeap) {
    // Mixed colours and a sphere volume bring the colour draw and the position draw into the
    // measured frames.
    ParticleEmitter& emitter = Make([](PropertySet& p) {
        p.SetKeyValue(Keys::kEmitterMaxParticles, 200);
        p.SetKeyValue(Keys::kEmitterPPColor, ParticleColorSet{Color(1.0f, 0.0f, 0.0f, 1.0f), Color(0.0f, 0.0f, 1.0f, 1.0f)});
        p.SetKeyValue(Keys::kEmitterPPColorType, EmitterEnum<EnumEmitterColorType>(2));
        p.SetKeyValue(Keys::kEmitterSpawnShape, EmitterEnum<EnumEmitterSpawnShape>(2));
    });
    // The bucket steps with the frames, as its render slot's job would, so
    // its particles die and its storage stays within the reserve.
    const auto frames = [&](int32_t count) {
        int32_t spawned = 0;
        for (int32_t i = 0; i < count; ++i) {
            // One frame at a time, so that the bucket can be stepped by the same dt after each
            // update.
            spawned += Run(emitter, 1, 1.0f / 30.0f);
            if (ParticleBucket* const bucket = emitter.GetBucket())
                bucket->Simulate(1.0f / 30.0f);
        }
        return spawned;
    };
    // Two warm-up frames, in which the bucket is taken and the index lists are built. Those
    // allocations are allowed and must fall before the count is read.
    frames(2);
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    const int32_t spawned = frames(60);
    // The number of allocations is compared, not the memory in use, so a block taken and freed
    // within a frame would show too.
    EXPECT_EQ(before, EngineHeap::GetThreadAllocationCount());
    // Guards against passing because nothing spawned. 200 particles over the default life of 1 are
    // 200 a second, so 60 frames at 1/30 give about 400.
    EXPECT_GT(spawned, 300);
}

// The state's teleport offset holds the jump of a frame only.
TEST_F(EmitterTest, AJumpPastTheThresholdIsATeleportForOneFrame) {
    ParticleEmitter& emitter = Make([](PropertySet& p) { p.SetKeyValue(Keys::kEmitterTeleportThreshold, 10.0f); });
    // The first update sets the place that later moves are measured from, so the jump has to come
    // after it.
    emitter.Update(0.1f);
    mpNode->SetLocalPosition(Vector3(100.0f, 0.0f, 0.0f));
    emitter.Update(0.1f);
    EXPECT_EQ(Vector3(100.0f, 0.0f, 0.0f), emitter.GetState()->mTeleportOffset);
    // A move of 100 in 0.1 seconds is a velocity of 1000. The tolerance covers the rounding of
    // 0.1.
    EXPECT_NEAR(1000.0f, emitter.GetState()->mEmitterVelocity.x, 0.01f);
    // The node has not moved since the last update, so both the offset and the velocity must
    // return to zero and not linger.
    emitter.Update(0.1f);
    EXPECT_EQ(Vector3(), emitter.GetState()->mTeleportOffset);
    EXPECT_EQ(Vector3(), emitter.GetState()->mEmitterVelocity);
    // A slow move is no teleport.
    mpNode->SetLocalPosition(Vector3(100.5f, 0.0f, 0.0f));
    emitter.Update(0.1f);
    EXPECT_EQ(Vector3(), emitter.GetState()->mTeleportOffset);
}

// Equal keys share a bucket; local space takes a bucket of its own. The
// state outlives the emitter while particles hold it.
TEST_F(EmitterTest, EqualKeysShareABucketAndLocalSpaceGoesAlone) {
    // The set is kept in a variable because the first emitter's keys are changed later; the second
    // emitter has a separate set with equal bucket keys.
    PropertySet* const keys = EmitterKeys([](PropertySet& p) { p.SetKeyValue(Keys::kEmitterMaxParticles, 30); });
    ParticleEmitter& first = Attach(keys);
    ParticleEmitter& second = Make([](PropertySet& p) { p.SetKeyValue(Keys::kEmitterMaxParticles, 100); });
    // Updates the emitters through their set, where most other tests call the emitter directly.
    mpSet->Update(0.1f);
    ASSERT_NE(first.GetBucket(), nullptr);
    EXPECT_EQ(first.GetBucket(), second.GetBucket());
    // The reserves of the sharing emitters add up: 30 + 100 = 130.
    EXPECT_EQ(130, first.GetBucket()->GetReserve());
    EXPECT_EQ(2, first.GetBucket()->GetEmitterCount());

    Change(*keys, Keys::kEmitterLocalSpace, true);
    mpSet->Update(0.1f);
    ASSERT_NE(first.GetBucket(), nullptr);
    EXPECT_NE(first.GetBucket(), second.GetBucket());
    // The first emitter's 30 left with it, 130 - 30 = 100, so moving to another bucket must not
    // leave its share behind.
    EXPECT_EQ(100, second.GetBucket()->GetReserve());
    EXPECT_EQ(2u, mpSet->GetBuckets().GetCount());

    // Detaching gives the room back and lets go of the state.
    const Ptr<ParticleEmitterState> state = first.GetState();
    first.ClearAgent();
    EXPECT_EQ(nullptr, first.GetBucket());
    // The state may outlast the emitter, so its pointer back has to be cleared for its holders not
    // to follow it to an object that is gone.
    EXPECT_EQ(nullptr, state->mpEmitter);
    EXPECT_EQ(1u, mpSet->GetEmitters().GetCount());
    // Its keys no longer reach it.
    Change(*keys, Keys::kEmitterRenderLayer, int32_t(4));
    // The set still exists and still changes, but the detached emitter keeps the default layer 0.
    EXPECT_EQ(0, first.GetBucketKey().mRenderLayer);
}

// What a probe bound between two emitters of one shared set sees of them.
struct SharedSetProbe {
    // Both pointers must be set before the probe runs, as it reads through them without a check.
    const ParticleEmitter* mpBefore = nullptr;
    const ParticleEmitter* mpAfter = nullptr;
    std::vector<std::pair<int32_t, int32_t>> mSeen;   // (before's, after's) max particles at each call
};
// Global because the probe is bound as a plain function that receives only the key's value, with
// no room for a context pointer.
SharedSetProbe gSharedSetProbe;

// Ignores the value it is given and records what the two emitters hold at that moment, which shows
// whose callback has already run.
void ProbeSharedSet(int32_t) {
    gSharedSetProbe.mSeen.emplace_back(gSharedSetProbe.mpBefore->GetMaxParticles(),
                                       gSharedSetProbe.mpAfter->GetMaxParticles());
}

// Emitters bound to one shared set: each takes the set's values when it
// attaches, a change reaches each once in the order they were bound (a
// callback bound between two of them runs between them), and an emitter
// deleted from the middle takes its callbacks with it.
TEST_F(EmitterTest, EmittersOfASharedSetEachTakeTheirValuesAndChangesInOrder) {
    PropertySet* const keys = EmitterKeys([](PropertySet& p) { p.SetKeyValue(Keys::kEmitterMaxParticles, 7); });
    ParticleEmitter& first = Attach(keys);
    gSharedSetProbe = SharedSetProbe();
    gSharedSetProbe.mpBefore = &first;
    // Bound after the first emitter and before the second, which puts the probe between their
    // callbacks.
    keys->AddKeyCallback(Keys::kEmitterMaxParticles, new FunctionImpl<void(int32_t)>(&ProbeSharedSet));
    // mpAfter is still null during this attach. If binding an emitter ran the set's other
    // callbacks, the probe would read through it.
    ParticleEmitter& second = Attach(keys);
    gSharedSetProbe.mpAfter = &second;
    Attach(keys);
    for (const auto& emitter : mEmitters)
        EXPECT_EQ(7, emitter->GetMaxParticles());
    EXPECT_TRUE(gSharedSetProbe.mSeen.empty()) << "an attach calls only the emitter's own callbacks";

    Change(*keys, Keys::kEmitterMaxParticles, int32_t(12));
    ASSERT_EQ(1u, gSharedSetProbe.mSeen.size());
    // At the probe's turn the emitter bound before it already holds 12, and the one bound after it
    // still holds the old 7.
    EXPECT_EQ(std::make_pair(12, 7), gSharedSetProbe.mSeen[0]);
    for (const auto& emitter : mEmitters)
        EXPECT_EQ(12, emitter->GetMaxParticles());

    // A later emitter takes the changed value; a deleted one hears nothing.
    ParticleEmitter& late = Attach(keys);
    EXPECT_EQ(12, late.GetMaxParticles());
    // Moved to the new emitter before the second one is deleted, so the probe does not read a
    // destroyed object on the next change.
    gSharedSetProbe.mpAfter = &late;
    // Index 1 is the second emitter, because mEmitters is in binding order. The first, the third
    // and the late one remain.
    mEmitters.erase(mEmitters.begin() + 1);
    Change(*keys, Keys::kEmitterMaxParticles, int32_t(3));
    ASSERT_EQ(2u, gSharedSetProbe.mSeen.size());
    // The first emitter has the new 3 while the late one still has 12, so the deletion has not
    // disturbed the order around the probe.
    EXPECT_EQ(std::make_pair(3, 12), gSharedSetProbe.mSeen[1]);
    for (const auto& emitter : mEmitters)
        EXPECT_EQ(3, emitter->GetMaxParticles());
}

// What a probe bound among many emitters of one shared set sees when it
// runs: which of the emitters still there hold the value it is given.
struct ManyEmittersProbe {
    // Refilled before each change with the emitters still alive; the probe reads through these
    // pointers.
    std::vector<const ParticleEmitter*> mEmitters;   // in the order they were bound
    std::vector<bool> mHad;
};
ManyEmittersProbe gManyEmittersProbe;

// Clears the result first, so mHad describes the latest run alone, one entry per listed emitter in
// the same order.
void ProbeManyEmitters(int32_t value) {
    gManyEmittersProbe.mHad.clear();
    for (const ParticleEmitter* emitter : gManyEmittersProbe.mEmitters)
        gManyEmittersProbe.mHad.push_back(emitter->GetMaxParticles() == value);
}

// Many emitters of one shared set deleted in a random order: each takes
// its callbacks with it, and a change still reaches the rest in the order
// they were bound, those bound before the probe ahead of it.
TEST_F(EmitterTest, ManyEmittersOfASharedSetLeaveInAnyOrderAndTheRestKeepTheirOrder) {
    PropertySet* const keys = EmitterKeys([](PropertySet& p) { p.SetKeyValue(Keys::kEmitterMaxParticles, 7); });
    constexpr int kCount = 48, kBeforeProbe = 24;
    // Keeps the binding order by index while mEmitters shrinks. Entries of deleted emitters
    // dangle, so they are used for comparing addresses and are skipped through the deleted flags.
    std::vector<ParticleEmitter*> bound;
    for (int i = 0; i < kCount; ++i) {
        bound.push_back(&Attach(keys));
        // After the 24th attach, so indices 0 to 23 are bound ahead of the probe and 24 to 47
        // behind it.
        if (i + 1 == kBeforeProbe)
            keys->AddKeyCallback(Keys::kEmitterMaxParticles, new FunctionImpl<void(int32_t)>(&ProbeManyEmitters));
    }
    std::vector<int> doomed(kCount);
    for (int i = 0; i < kCount; ++i)
        doomed[size_t(i)] = i;
    // A fixed seed keeps the order the same from run to run. The checks do not depend on which
    // order it is.
    std::shuffle(doomed.begin(), doomed.end(), std::mt19937(5));
    std::vector<bool> deleted(kCount, false);
    // Raised before each change so that every write differs from the value already held, since
    // writing an equal value need not reach anybody.
    int32_t value = 7;
    // Six deletions a round make eight rounds for the 48 emitters. In the last one nobody is left,
    // and the probe must still run and report an empty list.
    for (size_t first = 0; first < doomed.size(); first += 6) {
        for (size_t k = first; k < std::min(first + 6, doomed.size()); ++k) {
            const int index = doomed[k];
            deleted[size_t(index)] = true;
            mEmitters.erase(std::find_if(mEmitters.begin(), mEmitters.end(),
                                         [&](const auto& emitter) { return emitter.get() == bound[size_t(index)]; }));
        }
        // A new probe drops the pointers of the round before, some of which now belong to deleted
        // emitters.
        gManyEmittersProbe = ManyEmittersProbe();
        std::vector<bool> expected;
        for (int i = 0; i < kCount; ++i)
            if (!deleted[size_t(i)]) {
                gManyEmittersProbe.mEmitters.push_back(bound[size_t(i)]);
                // At the probe's turn, the emitters bound before it already hold the new value and
                // those after it do not.
                expected.push_back(i < kBeforeProbe);
            }
        Change(*keys, Keys::kEmitterMaxParticles, ++value);
        EXPECT_EQ(gManyEmittersProbe.mHad, expected) << "after " << first + 6 << " deleted";
        for (const auto& emitter : mEmitters)
            EXPECT_EQ(value, emitter->GetMaxParticles());
    }
    EXPECT_TRUE(mEmitters.empty());
}

} // namespace
