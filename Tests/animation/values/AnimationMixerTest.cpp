// The mixers of float, bool and text values made through operation 7 of
// their types, what they evaluate to under their controllers, the lookup of
// an animation's values by name, type, kind and flags, and the defaults of
// bone constraints through the binary meta stream.

#include "../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/AnimationMixer.h"
#include "GameEngine/animation/values/BoneContraints.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Takes mixers from their creation for a value type to the evaluated result, then checks value
// lookup in an animation and the stream round trip of bone constraints. The mixer tests share this
// fixture: MakeMixer creates the mixer, MakeController and MakeValue supply its inputs, Add
// registers them, and Evaluate returns value, weight and additive share. Controllers and values
// stay referenced here until TearDown, because the mixer is handed plain pointers. The last two
// tests are independent of the fixture.
class AnimationMixers : public testing::Test {
protected:
    // Runs before each test body, so the operations are installed by the time MakeMixer asks a
    // type for its mixer.
    void SetUp() override { InstallValueMetaOperations(); }
    // The mixers are locals of the test bodies and are gone by now, so no entry still points at
    // the values cleared here. The controller references must go before DestroyUnreferenced, which
    // would otherwise find the controllers still in use.
    void TearDown() override {
        mControllers.clear();
        mValues.clear();
        PlaybackController::DestroyUnreferenced();
    }

    template <class T>
    Ptr<AnimationMixer<T>> MakeMixer() {
        auto* const mixer = static_cast<AnimationMixerBase*>(
            CreateAnimationMixerForType(GetMetaClassDescription<T>(), nullptr));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot stand in a function that returns a Ptr.
        EXPECT_NE(mixer, nullptr);
        return Ptr<AnimationMixer<T>>(static_cast<AnimationMixer<T>*>(mixer));
    }

    // A playing controller of that contribution (stopped when asked).
    Ptr<PlaybackController> MakeController(float contribution, bool bStopped = false) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        if (bStopped)
            controller->Stop();
        else
            controller->Play();
        // The extra reference keeps the controller alive when the caller passes the returned Ptr
        // as a temporary, as most calls to Add do.
        mControllers.push_back(controller);
        return controller;
    }

    // Adds the value under the controller; whether the mixer took it.
    static bool Add(AnimationMixerBase& mixer, const Ptr<PlaybackController>& controller,
                    AnimationValueInterfaceBase* value) {
        // Acceptance is read from the count. It covers inactive entries too, so a value under a
        // stopped controller counts as taken.
        const uint32_t before = mixer.GetValueCount();
        mixer.AddValue(controller.Get(), value, nullptr, nullptr);
        return mixer.GetValueCount() == before + 1;
    }

    template <class T>
    AnimationValueInterfaceBase* MakeValue(const T& value) {
        // The type follows from the argument: MakeValue(true) makes a bool value, and a text has
        // to be wrapped in String. The fixture keeps ownership, and since the vector holds
        // pointers, its growth does not move values already handed to a mixer.
        mValues.push_back(std::make_unique<SingleValue<T>>(Symbol("value"), value));
        return mValues.back().get();
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

TEST_F(AnimationMixers, OperationSevenMakesAMixerOfTheType) {
    EXPECT_EQ(MakeMixer<float>()->GetValueType(), GetMetaClassDescription<float>());
    EXPECT_EQ(MakeMixer<bool>()->GetValueType(), GetMetaClassDescription<bool>());
    EXPECT_EQ(MakeMixer<String>()->GetValueType(), GetMetaClassDescription<String>());
    // Called directly because null is the expected answer for a type without a mixer, while
    // MakeMixer would report it as a failure.
    EXPECT_EQ(CreateAnimationMixerForType(GetMetaClassDescription<int32_t>(), nullptr), nullptr);
}

// Each row adds (value, controller contribution, stopped) in order.
TEST_F(AnimationMixers, FloatsBlendInOrderAndCoverTogether) {
    struct Input {
        float value;
        float contribution;
        bool bStopped;
    };
    // A partial contribution lowers the weight and not the value: 3 at 0.4 stays 3 with weight
    // 0.4. The two halves would give 4 in either order, so it is the last row that shows the later
    // value lying on top.
    const struct {
        const char* name;
        std::vector<Input> inputs;
        float value;
        float weight;
    } cases[] = {
        {"nothing", {}, 0.0f, 0.0f},
        {"one full", {{3.0f, 1.0f, false}}, 3.0f, 1.0f},
        {"one partial", {{3.0f, 0.4f, false}}, 3.0f, 0.4f},
        {"none contributes", {{3.0f, 0.0f, false}, {5.0f, 1.0f, true}}, 0.0f, 0.0f},
        // 2, then 6 over it by half: 4; covered 1 - 0.5 * 0.5.
        {"two halves", {{2.0f, 0.5f, false}, {6.0f, 0.5f, false}}, 4.0f, 0.75f},
        {"later full wins", {{2.0f, 1.0f, false}, {6.0f, 1.0f, false}}, 6.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mixer per row, so entries of an earlier row cannot add to the result.
        const Ptr<AnimationMixer<float>> mixer = MakeMixer<float>();
        for (const Input& input : c.inputs)
            EXPECT_TRUE(Add(*mixer, MakeController(input.contribution, input.bStopped), MakeValue(input.value)));
        const AnimationMixResult<float> result = mixer->Evaluate();
        EXPECT_FLOAT_EQ(result.mValue, c.value);
        EXPECT_FLOAT_EQ(result.mWeight, c.weight);
        // None of the values has the additive flag, so the additive share is exactly zero.
        EXPECT_EQ(result.mAdditive, 0.0f);
    }
}

// These types cannot be blended, so one value is picked whole. The weight is the winner's own
// contribution: 0.6 here, where the covering rule for floats would give 1 - 0.7 * 0.4 * 0.8 =
// 0.776. The last value, at 0.2, shows that being later does not beat a larger contribution.
TEST_F(AnimationMixers, BoolsAndTextsTakeTheLargestContribution) {
    const Ptr<AnimationMixer<bool>> visible = MakeMixer<bool>();
    Add(*visible, MakeController(0.3f), MakeValue(true));
    Add(*visible, MakeController(0.6f), MakeValue(false));
    Add(*visible, MakeController(0.2f), MakeValue(true));
    const AnimationMixResult<bool> flag = visible->Evaluate();
    EXPECT_FALSE(flag.mValue);
    EXPECT_FLOAT_EQ(flag.mWeight, 0.6f);

    const Ptr<AnimationMixer<String>> texture = MakeMixer<String>();
    Add(*texture, MakeController(0.5f), MakeValue(String("sail.d3dtx")));
    // A tie goes to the later value.
    Add(*texture, MakeController(0.5f), MakeValue(String("flag.d3dtx")));
    const AnimationMixResult<String> text = texture->Evaluate();
    EXPECT_STREQ(text.mValue.c_str(), "flag.d3dtx");
    EXPECT_FLOAT_EQ(text.mWeight, 0.5f);
}

TEST_F(AnimationMixers, RefusesValuesOfAnotherTypeAndDropsKilledControllers) {
    const Ptr<AnimationMixer<float>> mixer = MakeMixer<float>();
    // Three refusals, each leaving the count as it was: a bool value in a float mixer, a null
    // controller and a null value.
    EXPECT_FALSE(Add(*mixer, MakeController(1.0f), MakeValue(true)));
    EXPECT_FALSE(Add(*mixer, Ptr<PlaybackController>(), MakeValue(1.0f)));
    EXPECT_FALSE(Add(*mixer, MakeController(1.0f), nullptr));

    const Ptr<PlaybackController> killed = MakeController(1.0f);
    Add(*mixer, MakeController(0.5f), MakeValue(2.0f));
    Add(*mixer, killed, MakeValue(9.0f));
    killed->Kill();
    // Killing the controller does not remove its entry at once; the entry is still counted until
    // Prepare drops it.
    EXPECT_EQ(mixer->GetValueCount(), 2u);
    mixer->Prepare(nullptr);
    EXPECT_EQ(mixer->GetValueCount(), 1u);
    // The 9 was added later at full contribution and would have covered the 2 had its entry
    // stayed.
    EXPECT_FLOAT_EQ(mixer->Evaluate().mValue, 2.0f);
}

// The animation holds, in order: "u" float kind 19, "u" float kind 17 with
// the user-owned flag, "u" bool, "v" float, "u" float kind 0xFF (-1 as the
// signed byte lookups compare) of the control value class.
TEST(AnimationValues, FindAnimatedValueMatchesNameTypeKindAndFlags) {
    Animation animation;
    auto add = [&](std::unique_ptr<AnimationValueInterfaceBase> value, uint32_t kind, uint32_t flags) {
        value->SetKind(kind);
        value->SetFlagBits(flags);
        return animation.AddAnimatedValue(std::move(value));
    };
    // The mask row with this flag expects move although scale comes first, so flags have to be
    // tested before a match is accepted.
    const uint32_t owned = AnimationValueInterfaceBase::kFlagRuntime;
    AnimationValueInterfaceBase* const scale = add(std::make_unique<SingleValue<float>>(Symbol("u"), 1.0f), 19, 0);
    AnimationValueInterfaceBase* const move = add(std::make_unique<SingleValue<float>>(Symbol("u"), 2.0f), 17, owned);
    AnimationValueInterfaceBase* const shown = add(std::make_unique<SingleValue<bool>>(Symbol("u"), true), 23, 0);
    AnimationValueInterfaceBase* const other = add(std::make_unique<SingleValue<float>>(Symbol("v"), 3.0f), 19, 0);
    const uint32_t control = AnimationValueInterfaceBase::kFlagControlValue;
    AnimationValueInterfaceBase* const channel =
        add(std::make_unique<SingleValue<float>>(Symbol("u"), 4.0f), 0xFF, control);
    EXPECT_EQ(move->GetKind(), 17u);

    MetaClassDescription* const f = GetMetaClassDescription<float>();
    MetaClassDescription* const b = GetMetaClassDescription<bool>();
    // Zero or null in a column means that it does not restrict the search. The kinds -1 and 0xFF
    // both lead to channel, as they are the same byte. The bool row with kind 19 finds nothing:
    // the "u" values of that kind are floats, and the bool has kind 23.
    const struct {
        const char* name;
        MetaClassDescription* type;
        int32_t kind;
        uint32_t mask;
        AnimationValueInterfaceBase* expected;
    } cases[] = {
        {"u", f, 0, 0, scale},
        {"u", nullptr, 0, 0, scale},
        {"u", f, 17, 0, move},
        {"u", nullptr, 0, owned, move},
        {"u", b, 0, 0, shown},
        {"u", nullptr, 23, 0, shown},
        {"u", b, 19, 0, nullptr},
        {"u", f, 0, owned | 0x1, nullptr},
        {"v", f, 19, 0, other},
        {"w", nullptr, 0, 0, nullptr},
        {"u", nullptr, -1, 0, channel},
        {"u", nullptr, 0xFF, 0, channel},
        {"u", nullptr, 0, control, channel},
        {"u", nullptr, 17, control, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(animation.FindAnimatedValue(Symbol(c.name), c.type, c.kind, c.mask), c.expected)
            << c.name << " kind " << c.kind << " mask " << c.mask;
}

TEST(BoneConstraints, ANewRecordIsAFreeBallJointAndStoresItsMembers) {
    // The defaults are checked on the untouched record first, since the same object is changed and
    // written further down.
    BoneContraints written;
    EXPECT_EQ(written.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(written.mHingeAxis, (Vector3{0.0f, 1.0f, 0.0f}));
    for (const TRange<float>& range : written.mAxisRange) {
        EXPECT_EQ(range.min, -3.1415927f);
        EXPECT_EQ(range.max, 3.1415927f);
    }
    // The whole text is compared, so the "struct " prefix and the exact spelling of the type name
    // both count.
    EXPECT_STREQ(GetMetaClassDescription<BoneContraints>()->mpTypeInfoName, "struct BoneContraints");

    written.mBoneType = BoneContraints::eBoneType_Hinge;
    written.mHingeAxis = {1.0f, 0.0f, 0.0f};
    written.mAxisRange[2] = {-0.5f, 0.25f};
    const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(written);
    // Stops the test here, since the checks after it need bytes to read.
    ASSERT_FALSE(file.empty());
    // Starts out with the defaults, so the hinge type, the axis and the range of entry 2 can only
    // come from the stream.
    BoneContraints read;
    EXPECT_EQ(MetaStreamTest::ReadObject(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(read.mHingeAxis, written.mHingeAxis);
    EXPECT_EQ(read.mAxisRange[2].min, -0.5f);
    EXPECT_EQ(read.mAxisRange[2].max, 0.25f);
    EXPECT_EQ(read.mAxisRange[0].min, -3.1415927f);
}

} // namespace
