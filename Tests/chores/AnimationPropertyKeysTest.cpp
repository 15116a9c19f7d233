// The animated-property pass: property values (kind 5) join one mixer per
// key of the agent's runtime set (or transient set, flag 0x100000), shared
// by every controller that animates the key; each update writes the mix
// into the key through the key function, unless it equals what the
// key holds; a stopped controller's values leave, and an entry left without
// any goes (a transient key with it).

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimatedPropertyValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"

#include "ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace {

const Symbol kTextColor("Text Color");
const Symbol kHeight("Height");
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kGold(1.0f, 0.8f, 0.0f, 1.0f);

// Counts the calls of a key's callbacks (each write of the key).
class WriteCounter final : public FunctionBase {
public:
    explicit WriteCounter(int* count) : mpCount(count) {}
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const WriteCounter*>(other);
        return same && same->mpCount == mpCount;
    }
    void* GetTarget() const override { return mpCount; }
    using FunctionBase::Call;
    void Call(void*, MetaClassDescription*) override { ++*mpCount; }

private:
    int* mpCount;
};

class AnimationPropertyKeys : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
    }

    // An agent whose runtime properties hold "Text Color" white and
    // "Height" 2.
    Agent& MakeSpeaker() {
        Agent& agent = MakeAgent("harbour master");
        agent.SetPropertySets(Agent::CreateAgentProperties(String("harbour master")),
                              Agent::CreateAgentProperties(String("harbour master runtime")));
        PropertySet* const props = agent.GetRuntimeProperties();
        EXPECT_NE(props, nullptr);
        if (props) {
            props->SetKeyValue(kTextColor, kWhite);
            props->SetKeyValue(kHeight, 2.0f);
        }
        return agent;
    }

    template <class T>
    static void AddProperty(Animation& animation, Symbol key, const T& value, uint32_t flags = 0) {
        AnimationValueInterfaceBase* const added =
            animation.AddAnimatedValue(std::make_unique<SingleValue<T>>(key, value));
        added->SetKind(AnimationManager::kKindProperty);
        added->SetFlagBits(flags);
    }

    static Color TextColor(Agent& agent) {
        Color color;
        EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(kTextColor, color));
        return color;
    }
};

// A key takes the blend whole whenever it counts at all: a weak
// contribution does not creep toward it frame after frame.
TEST_F(AnimationPropertyKeys, APropertyValueSetsItsKeyByContribution) {
    Agent& agent = MakeSpeaker();
    Animation animation;
    AddProperty(animation, kTextColor, kGold);
    // Keys of another type, or missing, are left alone; values of no kind
    // are not properties.
    AddProperty(animation, kHeight, kGold);
    AddProperty(animation, Symbol("Glow"), kGold);
    animation.AddAnimatedValue(std::make_unique<SingleValue<float>>(kHeight, 9.0f));

    const struct {
        float contribution;
        Color expected;
    } cases[] = {
        {1.0f, kGold},
        {0.5f, kGold},
        {0.3f, kGold},
        {0.0f, kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contribution);
        agent.GetRuntimeProperties()->SetKeyValue(kTextColor, kWhite);
        AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
        ASSERT_NE(manager, nullptr);
        Ptr<PlaybackController> controller = MakeController(0);
        controller->SetContribution(c.contribution);
        manager->ApplyAnimation(controller, &animation, AnimationManager::kPartsAll);
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            manager->Update(AnimationManager::kPartProperties);
            const Color color = TextColor(agent);
            EXPECT_NEAR(color.r, c.expected.r, 1e-5f);
            EXPECT_NEAR(color.g, c.expected.g, 1e-5f);
            EXPECT_NEAR(color.b, c.expected.b, 1e-5f);
            EXPECT_NEAR(color.a, c.expected.a, 1e-5f);
        }
        float height = 0.0f;
        EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(kHeight, height));
        EXPECT_EQ(height, 2.0f);
        EXPECT_FALSE(agent.GetRuntimeProperties()->ExistKey(Symbol("Glow"), true));
        manager->RemoveAnimation(&animation);
        EXPECT_TRUE(manager->GetRuntimeValues().empty());
        EXPECT_EQ(manager->GetControllerCount(), 0u);
    }
}

// Weak contributions of one priority mix by their weights, and the key
// takes the mix, not a step from its own value toward it; texts, names and
// flags switch under any contribution.
TEST_F(AnimationPropertyKeys, WeakContributionsGiveTheirMix) {
    Agent& agent = MakeSpeaker();
    PropertySet& runtime = *agent.GetRuntimeProperties();
    const Symbol kVisible("Visible"), kCaption("Caption"), kMood("Mood");
    runtime.SetKeyValue(kVisible, false);
    runtime.SetKeyValue(kCaption, String("calm"));
    runtime.SetKeyValue(kMood, Symbol("calm"));
    Animation low;
    AddProperty(low, kHeight, 2.0f);
    Animation high;
    AddProperty(high, kHeight, 6.0f);
    AddProperty(high, kVisible, true);
    AddProperty(high, kCaption, String("storm"));
    AddProperty(high, kMood, Symbol("storm"));
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    const Ptr<PlaybackController> weak = MakeController(0);
    weak->SetContribution(0.2f);
    const Ptr<PlaybackController> stronger = MakeController(0);
    stronger->SetContribution(0.4f);
    manager->ApplyAnimation(weak, &low, AnimationManager::kPartsAll);
    manager->ApplyAnimation(stronger, &high, AnimationManager::kPartsAll);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        manager->Update(AnimationManager::kPartProperties);
        float height = 0.0f;
        EXPECT_TRUE(runtime.GetKeyValue(kHeight, height));
        // (2 x 0.2 + 6 x 0.4) / 0.6
        EXPECT_NEAR(height, 14.0f / 3.0f, 1e-5f);
        bool bVisible = false;
        EXPECT_TRUE(runtime.GetKeyValue(kVisible, bVisible));
        EXPECT_TRUE(bVisible);
        String caption;
        EXPECT_TRUE(runtime.GetKeyValue(kCaption, caption));
        EXPECT_EQ(caption, "storm");
        Symbol mood;
        EXPECT_TRUE(runtime.GetKeyValue(kMood, mood));
        EXPECT_EQ(mood, Symbol("storm"));
    }
    weak->Kill();
    stronger->Kill();
}

// A transform whose translation counts 0.3 and rotation 0.7 of what it is
// computed with.
class SplitTransformValue final : public AnimationValueInterfaceBase {
public:
    SplitTransformValue(Symbol name, const Transform& value) : AnimationValueInterfaceBase(name), mValue(value) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        const float weight = contribution ? *contribution : 1.0f;
        record.mValue = mValue;
        record.mPosContribution = 0.3f * weight;
        record.mRotContribution = 0.7f * weight;
    }

private:
    Transform mValue;
};

// A transform that counts only in part moves toward its value by its larger
// part, each part scaled by it.
TEST_F(AnimationPropertyKeys, APartlyCountingTransformBlendsByItsLargerPart) {
    const Symbol kPose("Pose");
    Agent& agent = MakeSpeaker();
    PropertySet& runtime = *agent.GetRuntimeProperties();
    runtime.SetKeyValue(kPose, Transform(Quaternion::Identity, {0, 0, 0}));
    const float quarter = std::acos(-1.0f) / 2.0f;
    Animation turn;
    AnimationValueInterfaceBase* const added = turn.AddAnimatedValue(std::make_unique<SplitTransformValue>(
        kPose, Transform(Quaternion(0, 0, std::sin(quarter / 2), std::cos(quarter / 2)), {10, 0, 0})));
    added->SetKind(AnimationManager::kKindProperty);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    const Ptr<PlaybackController> controller = MakeController(0);
    manager->ApplyAnimation(controller, &turn, AnimationManager::kPartsAll);
    manager->Update(AnimationManager::kPartProperties);
    Transform pose;
    ASSERT_TRUE(runtime.GetKeyValue(kPose, pose));
    // Translation 0.3 x 0.7 of the way, rotation 0.7 x 0.7 of the angle.
    EXPECT_NEAR(pose.mTrans.x, 2.1f, 1e-4f);
    EXPECT_NEAR(pose.mTrans.y, 0.0f, 1e-5f);
    const float angle = 0.49f * quarter;
    EXPECT_NEAR(pose.mRot.z, std::sin(angle / 2), 1e-4f);
    EXPECT_NEAR(pose.mRot.w, std::cos(angle / 2), 1e-4f);
    controller->Kill();
}

TEST_F(AnimationPropertyKeys, TheHigherPriorityWins) {
    Agent& agent = MakeSpeaker();
    Animation low;
    AddProperty(low, kTextColor, Color(0, 0, 0, 1));
    Animation high;
    AddProperty(high, kTextColor, kGold);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    ASSERT_NE(manager, nullptr);
    manager->ApplyAnimation(MakeController(5), &high, AnimationManager::kPartsAll);
    manager->ApplyAnimation(MakeController(1), &low, AnimationManager::kPartsAll);
    manager->Update(AnimationManager::kPartsAll);
    EXPECT_EQ(TextColor(agent), kGold);
    manager->RemoveAnimation(&high);
    manager->RemoveAnimation(&low);
}

// Two controllers share the key's one entry; it stays while either plays
// and goes with the last.
TEST_F(AnimationPropertyKeys, ControllersShareTheKeysEntryUntilTheLastStops) {
    Agent& agent = MakeSpeaker();
    Animation first;
    AddProperty(first, kHeight, 5.0f);
    Animation second;
    AddProperty(second, kHeight, 7.0f);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    const Ptr<PlaybackController> a = MakeController(1);
    const Ptr<PlaybackController> b = MakeController(2);
    manager->ApplyAnimation(a, &first, AnimationManager::kPartsAll);
    manager->ApplyAnimation(b, &second, AnimationManager::kPartsAll);
    ASSERT_EQ(manager->GetRuntimeValues().size(), 1u);
    EXPECT_EQ(manager->GetRuntimeValues().front().mpMixer->GetValueCount(), 2u);
    EXPECT_EQ(manager->GetControllerCount(), 2u);

    b->Kill();
    EXPECT_EQ(manager->GetControllerCount(), 1u);
    ASSERT_EQ(manager->GetRuntimeValues().size(), 1u);
    manager->Update(AnimationManager::kPartProperties);
    float height = 0.0f;
    EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(kHeight, height));
    EXPECT_EQ(height, 5.0f);

    a->Kill();
    EXPECT_EQ(manager->GetControllerCount(), 0u);
    EXPECT_TRUE(manager->GetRuntimeValues().empty());
}

// A transient value writes the transient set; when its last controller
// stops the transient key goes, and the runtime value shows again.
TEST_F(AnimationPropertyKeys, ATransientKeyGoesWithItsLastController) {
    Agent& agent = MakeSpeaker();
    Animation animation;
    AddProperty(animation, kHeight, 9.0f, AnimationManager::kFlagTransient);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    const Ptr<PlaybackController> first = MakeController(0);
    const Ptr<PlaybackController> second = MakeController(0);
    manager->ApplyAnimation(first, &animation, AnimationManager::kPartsAll);
    manager->ApplyAnimation(second, &animation, AnimationManager::kPartsAll);
    EXPECT_TRUE(manager->GetRuntimeValues().empty());
    ASSERT_EQ(manager->GetTransientValues().size(), 1u);
    manager->Update(AnimationManager::kPartProperties);
    PropertySet& transient = agent.GetTransientProperties();
    float height = 0.0f;
    EXPECT_TRUE(transient.GetKeyValue(kHeight, height, 0));
    EXPECT_EQ(height, 9.0f);
    EXPECT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(kHeight, height));
    EXPECT_EQ(height, 2.0f);

    for (const Ptr<PlaybackController>& controller : {first, second}) {
        SCOPED_TRACE(controller == first ? "first stops" : "second stops");
        EXPECT_TRUE(transient.ExistKey(kHeight, false));
        controller->Kill();
    }
    EXPECT_TRUE(manager->GetTransientValues().empty());
    EXPECT_FALSE(transient.ExistKey(kHeight, false));
}

// A transient location keeps where the agent stands: the runtime set's
// location takes the node's place when the value is applied, and shows
// again once the transient key goes.
TEST_F(AnimationPropertyKeys, ATransientLocationKeepsWhereTheAgentStands) {
    const Symbol key("Scene: Location Info");
    Agent& agent = MakeSpeaker();
    agent.GetRuntimeProperties()->SetKeyValue(key, LocationInfo());
    agent.GetNode()->SetLocalPosition({3, 0, 1});
    Animation boarding;
    auto value = std::make_unique<KeyframedValue<LocationInfo>>(key);
    value->AddSample(0.0f, LocationInfo(String(), Symbol(), Transform(Quaternion::Identity, {0, 0, 7})), eTangentStepped);
    AnimationValueInterfaceBase* const added = boarding.AddAnimatedValue(std::move(value));
    added->SetKind(AnimationManager::kKindProperty);
    added->SetFlagBits(AnimationManager::kFlagTransient);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    const Ptr<PlaybackController> controller = MakeController(0);
    manager->ApplyAnimation(controller, &boarding, AnimationManager::kPartsAll);

    LocationInfo stood;
    ASSERT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(key, stood));
    EXPECT_EQ(stood.mInitialLocalTransform.mTrans, Vector3(3, 0, 1));
    EXPECT_EQ(manager->GetTransientValues().size(), 1u);
    manager->Update(AnimationManager::kPartProperties);
    LocationInfo boarded;
    ASSERT_TRUE(agent.GetTransientProperties().GetKeyValue(key, boarded, 0));
    EXPECT_EQ(boarded.mInitialLocalTransform.mTrans, Vector3(0, 0, 7));

    controller->Kill();
    EXPECT_FALSE(agent.GetTransientProperties().ExistKey(key, false));
    ASSERT_TRUE(agent.GetRuntimeProperties()->GetKeyValue(key, stood));
    EXPECT_EQ(stood.mInitialLocalTransform.mTrans, Vector3(3, 0, 1));
}

// An unchanged blend is not written again, except in the first pass after
// a value joined the key's mixer.
TEST_F(AnimationPropertyKeys, EqualValuesAreNotRewritten) {
    // Every write notifies, equal or not: what is not written stays silent.
    const bool bNotified = PropertySet::GetUnchangedWritesNotify();
    PropertySet::SetUnchangedWritesNotify(true);
    Agent& agent = MakeSpeaker();
    PropertySet& runtime = *agent.GetRuntimeProperties();
    int writes = 0;
    runtime.AddKeyCallback(kHeight, new WriteCounter(&writes));
    Animation same;
    AddProperty(same, kHeight, 2.0f);
    Animation taller;
    AddProperty(taller, kHeight, 3.0f);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    const Ptr<PlaybackController> controller = MakeController(0);

    const struct {
        const char* name;
        Animation* apply;
        int writes;
    } steps[] = {
        {"a new value writes, equal or not", &same, 1},
        {"then an equal blend is left", nullptr, 1},
        {"still left", nullptr, 1},
        {"another value joins: written", &taller, 2},
        {"the new blend stands", nullptr, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.apply)
            manager->ApplyAnimation(controller, step.apply, AnimationManager::kPartsAll);
        manager->Update(AnimationManager::kPartProperties);
        runtime.CallModifiedKeyCallbacks(false);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(writes, step.writes);
    }
    controller->Kill();
    PropertySet::SetUnchangedWritesNotify(bNotified);
}

// The pass against the general steps with the type known only by its
// description (the key's value copied, operation 48's computed value, the
// mixer through its virtual ComputeValue, the record's weight and blend):
// two controllers of random contributions and priorities over keys of each
// engine value type, keys removed and made again between frames so that a
// record kept from an earlier pass is gone. Every key must hold the same
// bytes, and a key is written only when its bytes change.
template <class T>
struct TypedKey {
    Symbol key;
    T start, first, second;
    int writes = 0;

    // The blend the general steps give from the key's present value.
    static T Expected(PropertySet& props, Symbol key, AnimationMixerBase& mixer) {
        T current{};
        EXPECT_TRUE(props.GetKeyValue(key, current));
        T result = current;
        ComputedValueBase* const computed = CreateComputedValue(GetMetaClassDescription<T>(), &current);
        EXPECT_NE(computed, nullptr);
        if (!computed)
            return result;
        const float full = 1.0f;
        mixer.ComputeValue(computed->GetComputedValue(), nullptr, 0.0f, &full);
        const float weight = computed->GetContribution();
        if (weight >= 1.0f)
            result = *static_cast<const T*>(computed->GetValue());
        else if (weight > 0.0f)
            computed->BlendInto(&result, weight);
        delete computed;
        return result;
    }
};

TEST_F(AnimationPropertyKeys, TypedWritesMatchTheGeneralSteps) {
    const bool bNotified = PropertySet::GetUnchangedWritesNotify();
    PropertySet::SetUnchangedWritesNotify(false);
    Agent& agent = MakeSpeaker();
    PropertySet& runtime = *agent.GetRuntimeProperties();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    auto rotation = [&] {
        Quaternion q(any(rng), any(rng), any(rng), any(rng));
        q.Normalize();
        return q;
    };
    auto keys = std::make_tuple(
        TypedKey<float>{Symbol("eq float"), 1.0f, any(rng), any(rng)},
        TypedKey<Vector3>{Symbol("eq vector"), {1, 2, 3}, {any(rng), any(rng), any(rng)}, {any(rng), 0, any(rng)}},
        TypedKey<Quaternion>{Symbol("eq rotation"), Quaternion::Identity, rotation(), rotation()},
        TypedKey<Color>{Symbol("eq color"), kWhite, Color(0.2f, 0.4f, 0.6f, 1.0f), kGold},
        TypedKey<Transform>{Symbol("eq transform"), Transform(), Transform(rotation(), {1, 2, 3}),
                            Transform(rotation(), {any(rng), any(rng), any(rng)})},
        TypedKey<int32_t>{Symbol("eq integer"), 7, 100, -40},
        TypedKey<bool>{Symbol("eq flag"), false, true, false});
    Animation first, second;
    std::apply([&](auto&... key) {
        ((runtime.SetKeyValue(key.key, key.start), AddProperty(first, key.key, key.first),
          AddProperty(second, key.key, key.second), runtime.AddKeyCallback(key.key, new WriteCounter(&key.writes))),
         ...);
    }, keys);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    const Ptr<PlaybackController> a = MakeController(0), b = MakeController(0);
    manager->ApplyAnimation(a, &first, AnimationManager::kPartsAll);
    manager->ApplyAnimation(b, &second, AnimationManager::kPartsAll);
    manager->Update(AnimationManager::kPartProperties);   // the first pass writes every key
    runtime.CallModifiedKeyCallbacks(false);
    PropertySet::ProcessPendingCallbacks();

    auto mixerOf = [&](Symbol key) -> AnimationMixerBase& {
        for (const auto& entry : manager->GetRuntimeValues())
            if (entry.mKey == key)
                return *entry.mpMixer;
        ADD_FAILURE() << "no entry";
        return *manager->GetRuntimeValues().front().mpMixer;
    };
    const float contributions[] = {1.0f, 1.0f, 0.5f, 0.3f, 1e-5f, 0.0f};
    std::uniform_int_distribution<size_t> pick(0, std::size(contributions) - 1);
    std::uniform_int_distribution<int32_t> priority(0, 2);
    std::vector<Symbol> decoys;
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        a->SetContribution(contributions[pick(rng)]);
        b->SetContribution(contributions[pick(rng)]);
        a->SetPriority(priority(rng));
        b->SetPriority(priority(rng));
        const bool bRemake = frame % 7 == 3;
        std::apply([&](auto&... key) {
            auto check = [&](auto& typed) {
                using T = std::decay_t<decltype(typed.start)>;
                if (bRemake) {
                    // A decoy key takes the record the key let go of.
                    T kept{};
                    runtime.GetKeyValue(typed.key, kept);
                    runtime.RemoveKey(typed.key);
                    decoys.emplace_back(("decoy " + std::to_string(decoys.size())).c_str());
                    runtime.SetKeyValue(decoys.back(), int32_t(decoys.size()));
                    runtime.SetKeyValue(typed.key, kept);
                }
                T before{};
                runtime.GetKeyValue(typed.key, before);
                const T expected = TypedKey<T>::Expected(runtime, typed.key, mixerOf(typed.key));
                const int writes = typed.writes;
                typed.writes = 0;
                return std::make_tuple(expected, std::memcmp(&before, &expected, sizeof(T)) != 0, writes);
            };
            auto wanted = std::make_tuple(check(key)...);
            manager->Update(AnimationManager::kPartProperties);
            runtime.CallModifiedKeyCallbacks(false);
            PropertySet::ProcessPendingCallbacks();
            std::apply([&](auto&... want) {
                auto compare = [&](auto& typed, auto& expected) {
                    using T = std::decay_t<decltype(typed.start)>;
                    SCOPED_TRACE(typeid(T).name());
                    T got{};
                    EXPECT_TRUE(runtime.GetKeyValue(typed.key, got));
                    EXPECT_EQ(std::memcmp(&got, &std::get<0>(expected), sizeof(T)), 0);
                    // A remade key also reports its removal and return.
                    if (!bRemake)
                        EXPECT_EQ(typed.writes != 0, std::get<1>(expected));
                };
                (compare(key, want), ...);
            }, wanted);
        }, keys);
        for (size_t i = 0; i < decoys.size(); ++i) {
            int32_t decoy = 0;
            EXPECT_TRUE(runtime.GetKeyValue(decoys[i], decoy));
            EXPECT_EQ(decoy, int32_t(i + 1));
        }
    }
    a->Kill();
    b->Kill();
    PropertySet::SetUnchangedWritesNotify(bNotified);
}

// Random scripts of entries coming and going: animations over random sets
// of keys applied under three controllers and removed, controllers killed
// and made anew, contributions and priorities changed, so that entries are
// made and dropped before and after the others and the array moves
// between passes. Against the general steps of every key that has an entry
// (a key without one keeps its value), each key must hold the same bytes
// and be written exactly when the type takes the blend for another value
// (or a joining value forces it while unchanged writes notify, or always
// for a type whose store does not compare), the writes
// coming in key order, once each, delivered inside the pass. PhonemeKey keys
// take the write for any value type.
struct ScriptKey {
    std::string name;
    Symbol key;
    std::function<void(PropertySet&)> reset;
    std::function<void(Animation&, std::mt19937&)> animate;
    // The key's bytes, and those the general steps give from them.
    std::function<std::string(PropertySet&)> read;
    std::function<std::string(PropertySet&, AnimationMixerBase&)> expected;
    // Whether the type's equivalence takes two values' bytes as equal.
    std::function<bool(const std::string&, const std::string&)> equivalent;
    // Whether the key's store skips an equal value (the type has the
    // operation); one that does not notifies every write a joining value
    // forces.
    bool bStoreCompares = true;
};

template <class T>
std::string BytesOf(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T, class Any>
ScriptKey MakeScriptKey(const std::string& name, T start, Any any) {
    const Symbol key(name.c_str());
    return ScriptKey{
        name,
        key,
        [=](PropertySet& props) { props.SetKeyValue(key, start); },
        [=](Animation& animation, std::mt19937& rng) {
            AnimationValueInterfaceBase* const added =
                animation.AddAnimatedValue(std::make_unique<SingleValue<T>>(key, any(rng)));
            added->SetKind(AnimationManager::kKindProperty);
        },
        [=](PropertySet& props) {
            T value{};
            EXPECT_TRUE(props.GetKeyValue(key, value));
            return BytesOf(value);
        },
        [=](PropertySet& props, AnimationMixerBase& mixer) { return BytesOf(TypedKey<T>::Expected(props, key, mixer)); },
        [](const std::string& a, const std::string& b) {
            T first, second;
            std::memcpy(&first, a.data(), sizeof(T));
            std::memcpy(&second, b.data(), sizeof(T));
            MetaClassDescription* const type = GetMetaClassDescription<T>();
            MetaEquivalenceRecord equal{false, &second};
            // A type without the operation compares as the default does.
            const MetaOperation equivalence = type->GetOperation(eMetaOpEquivalence);
            (equivalence ? equivalence : &MetaOpEquivalenceDefault)(&first, type, nullptr, &equal);
            return equal.mbEqual;
        },
        GetMetaClassDescription<T>()->GetOperation(eMetaOpEquivalence) != nullptr,
    };
}

// Records the order of the writes of the keys it is added to.
class WriteRecorder final : public FunctionBase {
public:
    WriteRecorder(std::vector<Symbol>* order, Symbol key) : mpOrder(order), mKey(key) {}
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const WriteRecorder*>(other);
        return same && same->mpOrder == mpOrder && same->mKey == mKey;
    }
    void* GetTarget() const override { return mpOrder; }
    using FunctionBase::Call;
    void Call(void*, MetaClassDescription*) override { mpOrder->push_back(mKey); }

private:
    std::vector<Symbol>* mpOrder;
    Symbol mKey;
};

class RandomScripts : public AnimationPropertyKeys, public testing::WithParamInterface<bool> {};

TEST_P(RandomScripts, EntriesComingAndGoingMatchTheGeneralSteps) {
    // With unchanged writes notified, a write that a joining value forces
    // shows too.
    const bool bNotify = GetParam();
    const bool bNotified = PropertySet::GetUnchangedWritesNotify();
    PropertySet::SetUnchangedWritesNotify(bNotify);
    Agent& agent = MakeSpeaker();
    PropertySet& runtime = *agent.GetRuntimeProperties();
    // Callbacks run inside the writes, in their order.
    runtime.SetFlags(PropertySet::eFlag_ImmediateCallbacks);
    AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    const Symbol phonemes[] = {Symbol("AA"), Symbol("EE"), Symbol("OO")};
    std::vector<ScriptKey> keys;
    for (int i = 0; i < 4; ++i)
        keys.push_back(MakeScriptKey("script float " + std::to_string(i), 1.0f, [&](std::mt19937& r) { return any(r); }));
    for (int i = 0; i < 2; ++i) {
        keys.push_back(MakeScriptKey("script vector " + std::to_string(i), Vector3(1, 2, 3),
                                     [&](std::mt19937& r) { return Vector3(any(r), any(r), any(r)); }));
        keys.push_back(MakeScriptKey("script color " + std::to_string(i), kWhite, [&](std::mt19937& r) {
            return Color(any(r), any(r), any(r), 1.0f);
        }));
        keys.push_back(MakeScriptKey("script phoneme " + std::to_string(i), PhonemeKey(phonemes[0], 0, 1, 0, 1),
                                     [&](std::mt19937& r) {
                                         return PhonemeKey(phonemes[r() % 3], any(r), any(r), any(r), any(r));
                                     }));
    }
    keys.push_back(MakeScriptKey("script integer", int32_t(7), [](std::mt19937& r) { return int32_t(r() % 5); }));
    keys.push_back(MakeScriptKey("script rotation", Quaternion::Identity, [&](std::mt19937& r) {
        Quaternion q(any(r), any(r), any(r), any(r));
        q.Normalize();
        return q;
    }));
    // A discrete type, one compared within a tolerance, and one whose
    // weight may be partial.
    keys.push_back(MakeScriptKey("script flag", false, [](std::mt19937& r) { return r() % 2 == 0; }));
    keys.push_back(MakeScriptKey("script polar", Polar{}, [&](std::mt19937& r) {
        Polar polar;
        polar.mR = any(r);
        polar.mTheta = r() % 4 == 0 ? 0.0f : any(r);
        polar.mPhi = any(r);
        return polar;
    }));
    keys.push_back(MakeScriptKey("script pose", Transform(), [&](std::mt19937& r) {
        Quaternion q(any(r), any(r), any(r), any(r));
        q.Normalize();
        return Transform(q, Vector3(any(r), any(r), any(r)));
    }));
    // Every other key starts with nobody listening; keys gain and lose
    // their callbacks between frames. A child set listens to a few keys in
    // the middle frames, and the set tracks its changes.
    std::vector<Symbol> order, childOrder;
    std::vector<bool> listened(keys.size(), false);
    for (size_t k = 0; k < keys.size(); ++k) {
        keys[k].reset(runtime);
        if (k % 2 == 0) {
            runtime.AddKeyCallback(keys[k].key, new WriteRecorder(&order, keys[k].key));
            listened[k] = true;
        }
    }
    runtime.SetFlags(PropertySet::eFlag_TrackModifications);
    Handle<PropertySet> child = Agent::CreateAgentProperties(String("harbour master listener"));
    child.Get()->ClearFlags(PropertySet::eFlag_ImmediateCallbacks);
    std::vector<size_t> childKeys;
    for (size_t k = 1; k < keys.size(); k += 3) {
        child.Get()->AddKeyCallback(keys[k].key, new WriteRecorder(&childOrder, keys[k].key));
        childKeys.push_back(k);
    }
    // Each animation holds a random third of the keys.
    constexpr int kAnimations = 8;
    std::vector<std::unique_ptr<Animation>> animations;
    std::vector<std::vector<size_t>> animated(kAnimations);
    for (int a = 0; a < kAnimations; ++a) {
        animations.push_back(std::make_unique<Animation>());
        for (size_t k = 0; k < keys.size(); ++k) {
            if (rng() % 3 == 0) {
                keys[k].animate(*animations.back(), rng);
                animated[size_t(a)].push_back(k);
            }
        }
    }
    Ptr<PlaybackController> slots[3];
    std::map<std::pair<int, PlaybackController*>, bool> applied;
    const float contributions[] = {1.0f, 1.0f, 0.5f, 0.3f, 1e-5f, 0.0f};
    auto findMixer = [&](Symbol key) -> AnimationMixerBase* {
        for (const AnimatedPropertyValue& entry : manager->GetRuntimeValues())
            if (entry.mKey == key)
                return entry.mpMixer;
        return nullptr;
    };

    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 100)
            ASSERT_TRUE(child.Get()->AddParent(runtime.GetHandle()));
        if (frame == 200)
            child.Get()->RemoveParent(runtime.GetHandle(), 0, false);
        if (rng() % 4 == 0) {
            const size_t k = rng() % keys.size();
            const WriteRecorder pattern(&order, keys[k].key);
            if (listened[k])
                EXPECT_TRUE(runtime.RemoveKeyCallback(keys[k].key, &pattern));
            else
                runtime.AddKeyCallback(keys[k].key, new WriteRecorder(&order, keys[k].key));
            listened[k] = !listened[k];
        }
        std::vector<bool> joined(keys.size(), false);
        for (int step = int(rng() % 3); step >= 0; --step) {
            const int animation = int(rng() % kAnimations);
            Ptr<PlaybackController>& slot = slots[rng() % 3];
            switch (rng() % 5) {
            case 0:
            case 1:
                if (!slot)
                    slot = MakeController(int32_t(rng() % 3));
                if (!applied[{animation, slot.Get()}]) {
                    applied[{animation, slot.Get()}] = true;
                    for (size_t k : animated[size_t(animation)])
                        joined[k] = true;
                }
                manager->ApplyAnimation(slot, animations[size_t(animation)].get(), AnimationManager::kPartsAll);
                break;
            case 2:
                manager->RemoveAnimation(animations[size_t(animation)].get());
                std::erase_if(applied, [&](const auto& pair) { return pair.first.first == animation; });
                break;
            case 3:
                if (slot) {
                    std::erase_if(applied, [&](const auto& pair) { return pair.first.second == slot.Get(); });
                    slot->Kill();
                    slot = Ptr<PlaybackController>();
                }
                break;
            default:
                if (slot) {
                    slot->SetContribution(contributions[rng() % std::size(contributions)]);
                    slot->SetPriority(int32_t(rng() % 3));
                }
                break;
            }
        }
        // What the general steps write, in key order: a blend the type
        // takes as equal to the key's value only when a joining value
        // forces it and unchanged writes notify.
        std::vector<std::string> wanted;
        std::vector<Symbol> writes;
        std::vector<bool> written(keys.size(), false);
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string before = keys[k].read(runtime);
            AnimationMixerBase* const mixer = findMixer(keys[k].key);
            const std::string blend = mixer ? keys[k].expected(runtime, *mixer) : before;
            const bool bWrite = mixer && ((joined[k] && (bNotify || !keys[k].bStoreCompares)) ||
                                          !keys[k].equivalent(before, blend));
            wanted.push_back(bWrite ? blend : before);
            written[k] = bWrite;
            if (bWrite && listened[k])
                writes.push_back(keys[k].key);
        }
        std::sort(writes.begin(), writes.end());
        // The child's callbacks run when it is flushed, in their order: after
        // each delivery of a listened key (which flushes the children) and
        // at the end.
        std::vector<size_t> passOrder;
        for (size_t k = 0; k < keys.size(); ++k)
            if (written[k])
                passOrder.push_back(k);
        std::sort(passOrder.begin(), passOrder.end(), [&](size_t a, size_t b) { return keys[a].key < keys[b].key; });
        std::vector<Symbol> childWrites;
        std::vector<bool> childPending(keys.size(), false);
        const auto flushChild = [&] {
            for (size_t k : childKeys)
                if (childPending[k])
                    childWrites.push_back(keys[k].key);
            std::fill(childPending.begin(), childPending.end(), false);
        };
        for (size_t k : passOrder) {
            if (frame >= 100 && frame < 200 && std::find(childKeys.begin(), childKeys.end(), k) != childKeys.end())
                childPending[k] = true;
            if (listened[k])
                flushChild();
        }
        flushChild();
        order.clear();
        childOrder.clear();
        runtime.ClearModified();
        manager->Update(AnimationManager::kPartProperties);
        child.Get()->CallModifiedKeyCallbacks(false);
        for (size_t k = 0; k < keys.size(); ++k) {
            SCOPED_TRACE(keys[k].name);
            EXPECT_EQ(keys[k].read(runtime), wanted[k]);
        }
        EXPECT_EQ(order, writes);
        EXPECT_EQ(childOrder, childWrites);
        EXPECT_EQ((runtime.GetChangeState() & PropertySet::eChange_Modified) != 0,
                  std::find(written.begin(), written.end(), true) != written.end());
    }
    for (Ptr<PlaybackController>& slot : slots)
        if (slot)
            slot->Kill();
    PropertySet::SetUnchangedWritesNotify(bNotified);
}

INSTANTIATE_TEST_SUITE_P(AnimationPropertyKeys, RandomScripts, testing::Bool());

// A float value that runs a step once, from inside its computation, as a
// script a computed value calls would.
class SteppingValue final : public AnimationValueInterfaceBase {
public:
    SteppingValue(Symbol name, float value, std::function<void()>* step)
        : AnimationValueInterfaceBase(name), mValue(value), mpStep(step) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        WriteComputedResult(*static_cast<ComputedValue<float>*>(out), mValue, false, contribution);
        if (*mpStep) {
            const std::function<void()> step = std::move(*mpStep);
            *mpStep = nullptr;
            step();
        }
    }

private:
    float mValue;
    std::function<void()>* mpStep;
};

// Entries made and dropped while the pass stands on one: keys in entry
// order first, middle, next and last, the middle one's value applying or
// removing animations as it is computed. The computed key is written with
// its blend whatever became of its entry, an entry made after it is written
// in the same pass, one made before it in the next, and a dropped one is
// not written. A key added to the set meanwhile, or the computed key itself
// removed and made again, leaves the key's record found before the
// computation: the write finds the key anew.
TEST_F(AnimationPropertyKeys, EntriesMadeAndDroppedDuringThePass) {
    std::vector<Symbol> names;
    for (int i = 0; i < 4; ++i)
        names.emplace_back(("pass key " + std::to_string(i)).c_str());
    std::sort(names.begin(), names.end());
    const Symbol first = names[0], middle = names[1], next = names[2], last = names[3];
    const Symbol decoy("pass decoy");
    enum Step { eApplyFirst, eApplyNext, eRemoveFirst, eRemoveOwn, eAddKey, eRemakeOwnKey };
    const struct {
        const char* name;
        Step step;
        // The keys after the pass that steps, and after the one after it.
        float stepped[4], after[4];
    } cases[] = {
        {"an entry made before it", eApplyFirst, {0, 5, 0, 7}, {3, 5, 0, 7}},
        {"an entry made after it", eApplyNext, {0, 5, 4, 7}, {0, 5, 4, 7}},
        {"an entry before it dropped", eRemoveFirst, {3, 5, 0, 7}, {3, 5, 0, 7}},
        {"its own entry dropped", eRemoveOwn, {0, 5, 0, 0}, {0, 5, 0, 0}},
        {"a key added to the set", eAddKey, {0, 5, 0, 7}, {0, 5, 0, 7}},
        {"its own key made again", eRemakeOwnKey, {0, 5, 0, 7}, {0, 5, 0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& agent = MakeSpeaker();
        PropertySet& runtime = *agent.GetRuntimeProperties();
        runtime.SetFlags(PropertySet::eFlag_ImmediateCallbacks);
        std::vector<Symbol> order;
        for (const Symbol& name : names) {
            runtime.SetKeyValue(name, 0.0f);
            runtime.AddKeyCallback(name, new WriteRecorder(&order, name));
        }
        std::function<void()> step;
        Animation own, before, behind;
        own.AddAnimatedValue(std::make_unique<SteppingValue>(middle, 5.0f, &step))->SetKind(AnimationManager::kKindProperty);
        AddProperty(own, last, 7.0f);
        AddProperty(before, first, 3.0f);
        AddProperty(behind, next, 4.0f);
        AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
        const Ptr<PlaybackController> controller = MakeController(0);
        manager->ApplyAnimation(controller, &own, AnimationManager::kPartsAll);
        if (c.step == eRemoveFirst) {
            manager->ApplyAnimation(controller, &before, AnimationManager::kPartsAll);
            manager->Update(AnimationManager::kPartProperties);
            runtime.SetKeyValue(middle, 0.0f);
            runtime.SetKeyValue(last, 0.0f);
            order.clear();
        }
        switch (c.step) {
        case eApplyFirst: step = [&] { manager->ApplyAnimation(controller, &before, AnimationManager::kPartsAll); }; break;
        case eApplyNext: step = [&] { manager->ApplyAnimation(controller, &behind, AnimationManager::kPartsAll); }; break;
        case eRemoveFirst: step = [&] { manager->RemoveAnimation(&before); }; break;
        case eRemoveOwn: step = [&] { manager->RemoveAnimation(&own); }; break;
        case eAddKey: step = [&] { runtime.SetKeyValue(decoy, 1.0f); }; break;
        case eRemakeOwnKey:
            step = [&] {
                // The decoy takes the record the key let go of.
                runtime.RemoveKey(middle);
                runtime.SetKeyValue(decoy, 1.0f);
                runtime.SetKeyValue(middle, 0.0f);
                // The removal's and return's reports are not the pass's writes.
                order.clear();
            };
            break;
        }
        for (const float* expected : {c.stepped, c.after}) {
            // The keys whose value changes, in entry order.
            std::vector<Symbol> written;
            for (size_t k = 0; k < names.size(); ++k) {
                float value = -1.0f;
                EXPECT_TRUE(runtime.GetKeyValue(names[k], value));
                if (value != expected[k])
                    written.push_back(names[k]);
            }
            manager->Update(AnimationManager::kPartProperties);
            for (size_t k = 0; k < names.size(); ++k) {
                float value = -1.0f;
                EXPECT_TRUE(runtime.GetKeyValue(names[k], value));
                EXPECT_EQ(value, expected[k]) << k;
            }
            EXPECT_EQ(order, written);
            order.clear();
        }
        EXPECT_FALSE(step);
        float decoyValue = 1.0f;
        runtime.GetKeyValue(decoy, decoyValue);
        EXPECT_EQ(decoyValue, 1.0f);
        controller->Kill();
    }
}

} // namespace
