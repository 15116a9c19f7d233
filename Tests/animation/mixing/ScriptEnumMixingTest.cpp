// Script enumerations as animated values: a declared enumeration's
// operations, its mixer and its computed value, which mix and blend as text.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks that a script enumeration, whose value is text and has no in-between, goes through type
// operations, mixing and blending by picking one text or the other. The fixture declares an
// enumeration for each test and reaches its operations through the type description, so the
// declared type is exercised as well as the base one. Values travel from fixture-owned single
// values under playing controllers into a mixer, which writes a computed value holding the text
// and its contribution. Mixers are locals of the test bodies, so they are gone before the fixture
// drops the controllers and values they were given.
ScriptEnum Text(const char* text) {
    ScriptEnum value;
    value.mCurValue = text;
    return value;
}

class ScriptEnumMixing : public testing::Test {
protected:
    void SetUp() override {
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
        mpTide = ScriptEnum::Declare("Tide", {"High", "Low"});
        // A fatal failure here makes the test framework skip the test body, so no test runs with a
        // null type.
        ASSERT_NE(mpTide, nullptr);
    }
    void TearDown() override {
        // The fixture's references go first; a controller still held here would not count as
        // unreferenced in the last call.
        mControllers.clear();
        mValues.clear();
        PlaybackController::DestroyUnreferenced();
    }

    int32_t Perform(ScriptEnum& value, int32_t id, void* request) {
        // The object is a plain ScriptEnum, but the operation is looked up on the declared type.
        // What request must point to depends on the id: a record for equivalence and mixer
        // creation, a String for the text conversions.
        return PerformMetaOperationDefault(&value, mpTide, nullptr, id, request);
    }

    // Adds a value of that text under a playing controller.
    void Add(AnimationMixer<ScriptEnum>& mixer, const char* text, float contribution, int32_t priority) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        controller->SetPriority(priority);
        controller->Play();
        // The mixer is handed raw pointers, so the fixture keeps both objects alive. Growth of
        // mValues moves only the owning pointers, and the addresses already given to mixers stay
        // valid.
        mControllers.push_back(controller);
        mValues.push_back(std::make_unique<SingleValue<ScriptEnum>>(Symbol("tide"), Text(text)));
        mixer.AddValue(controller.Get(), mValues.back().get(), nullptr, nullptr);
    }

    // A mixer made through the declared type's operation 7.
    std::unique_ptr<AnimationMixer<ScriptEnum>> MakeMixer() {
        auto* const mixer = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(mpTide, nullptr));
        // A fatal assertion cannot be used in a function that returns a value, so a null mixer is
        // reported here and still returned. The downcast below is unchecked and relies on the
        // operation making a ScriptEnum mixer.
        EXPECT_NE(mixer, nullptr);
        return std::unique_ptr<AnimationMixer<ScriptEnum>>(static_cast<AnimationMixer<ScriptEnum>*>(mixer));
    }

    MetaClassDescription* mpTide = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

TEST_F(ScriptEnumMixing, EquivalenceComparesTheBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool bEqual;
    };
    const Case cases[] = {
        {"High", "High", true},
        {"High", "high", false},
        {"", "", true},
        {"High", "Higher", false},
        {"", "Low", false},
    };
    for (const Case& c : cases) {
        ScriptEnum a = Text(c.a);
        const ScriptEnum b = Text(c.b);
        // The record starts with the opposite of the expected answer, so an operation that
        // succeeds without writing its result fails the test.
        MetaEquivalenceRecord record{!c.bEqual, &b};
        EXPECT_EQ(Perform(a, eMetaOpEquivalence, &record), eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.bEqual) << c.a << " / " << c.b;
    }
}

TEST_F(ScriptEnumMixing, TextConversionTakesAnyText) {
    ScriptEnum value = Text("High");
    // Not one of the allowed texts: stored as it is.
    String text = "Slack Water";
    EXPECT_EQ(Perform(value, eMetaOpFromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(value.mCurValue, "Slack Water");
    String out;
    EXPECT_EQ(Perform(value, eMetaOpToString, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "Slack Water");
}

TEST_F(ScriptEnumMixing, DeclaredTypesInstallTheirOperationsInOrder) {
    const int32_t expected[] = {eMetaOpEquivalence, eMetaOpToString, eMetaOpFromString, eMetaOpCreateAnimationMixer,
                                eMetaOpCreateComputedValue};
    // Inserting each id at the front reverses the walk, which leaves the ids in installation
    // order.
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* op = mpTide->mMetaOperationsList; op; op = op->mpNext)
        ids.insert(ids.begin(), op->id);   // the list is newest first
    EXPECT_EQ(ids, std::vector<int32_t>(std::begin(expected), std::end(expected)));
    // Declaring again keeps the type and its operations.
    EXPECT_EQ(ScriptEnum::Declare("Tide", {"Ebb"}), mpTide);
    EXPECT_EQ(ScriptEnum::GetValues(mpTide), (std::vector<String>{"High", "Low"}));
}

TEST_F(ScriptEnumMixing, TheMixerReportsTheBaseType) {
    // Also on the base type itself.
    const std::unique_ptr<AnimationMixerBase> base(
        static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(GetMetaClassDescription<ScriptEnum>(), nullptr)));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetValueType(), GetMetaClassDescription<ScriptEnum>());
    EXPECT_EQ(MakeMixer()->GetValueType(), GetMetaClassDescription<ScriptEnum>());
    // Given an existing mixer, none is made.
    MetaCreateAnimationMixerRecord record{base.get(), nullptr};
    ScriptEnum value;
    // The operation succeeds even when it makes nothing; only the record's mixer pointer tells the
    // two outcomes apart.
    EXPECT_EQ(Perform(value, eMetaOpCreateAnimationMixer, &record), eMetaOp_Succeed);
    EXPECT_EQ(record.mpMixer, nullptr);
}

TEST_F(ScriptEnumMixing, LayersMixAsText) {
    struct Entry {
        const char* text;
        float contribution;
        int32_t priority;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* expected;
    };
    // The last case sits exactly on the threshold: 0.8f is twice 0.4f in binary floating point, so
    // 0.4 / 0.8 gives 0.5 with no rounding.
    const Case cases[] = {
        // Equal priority: the later entry's text, whatever its contribution.
        {"later entry", {{"High", 0.9f, 0}, {"Low", 0.2f, 0}}, "Low"},
        {"later strong entry", {{"Low", 0.2f, 0}, {"High", 0.9f, 0}}, "High"},
        // 0.4 / 0.9 is under one half: the lower layer's text stays.
        {"weak upper layer", {{"High", 0.9f, 0}, {"Low", 0.4f, 1}}, "High"},
        // At one half the upper layer replaces it.
        {"upper layer at half", {{"High", 0.8f, 0}, {"Low", 0.4f, 1}}, "Low"},
    };
    for (const Case& c : cases) {
        // A new mixer for each case keeps earlier entries out of the mix, although their
        // controllers and values stay in the fixture until teardown.
        const std::unique_ptr<AnimationMixer<ScriptEnum>> mixer = MakeMixer();
        // Each addition goes to the front: add from the back of the list.
        for (auto entry = c.entries.rbegin(); entry != c.entries.rend(); ++entry)
            Add(*mixer, entry->text, entry->contribution, entry->priority);
        ComputedValue<ScriptEnum> out;
        const float full = 1.0f;
        mixer->ComputeValue(&out, nullptr, 0.0f, &full);
        EXPECT_EQ(out.mValue.mCurValue, c.expected) << c.name;
        EXPECT_EQ(out.mAdditiveValue.mCurValue, "") << c.name;
    }
    // The equal-priority layer counts with its largest contribution.
    const std::unique_ptr<AnimationMixer<ScriptEnum>> mixer = MakeMixer();
    // High ends up in front and Low, at 0.2, behind it. The expected 0.9 therefore rules out the
    // sum 1.1, the average 0.55 and simply taking the later entry's contribution.
    Add(*mixer, "Low", 0.2f, 0);
    Add(*mixer, "High", 0.9f, 0);
    ComputedValue<ScriptEnum> out;
    const float full = 1.0f;
    mixer->ComputeValue(&out, nullptr, 0.0f, &full);
    EXPECT_FLOAT_EQ(out.mContribution, 0.9f);
}

TEST_F(ScriptEnumMixing, ComputedValueBlendsFromHalfWeight) {
    ComputedValueBase* const computed = CreateComputedValue(mpTide);
    ASSERT_NE(computed, nullptr);
    const std::unique_ptr<ComputedValueBase> owner(computed);
    // This refers to storage inside the computed value, so the writes below are what
    // GetContribution and BlendInto then read. It is valid only while owner lives.
    auto& record = *static_cast<ComputedValue<ScriptEnum>*>(computed->GetComputedValue());
    EXPECT_EQ(record.mValue.mCurValue, "");
    EXPECT_EQ(record.mContribution, 0.0f);
    EXPECT_EQ(record.mPassThrough, 1.0f);
    EXPECT_EQ(computed->GetContribution(), 0.0f);

    record.mValue.mCurValue = "Low";
    record.mContribution = 1.0f;
    EXPECT_EQ(computed->GetContribution(), 1.0f);
    struct Case {
        float factor;
        const char* expected;
    };
    for (const Case c : {Case{0.4f, "High"}, Case{0.5f, "Low"}}) {
        // The target is reset to High on each pass, so a result of Low can only come from that
        // pass's blend: 0.4 keeps High, and 0.5 already replaces it.
        ScriptEnum out = Text("High");
        computed->BlendInto(&out, c.factor);
        EXPECT_EQ(out.mCurValue, c.expected) << c.factor;
    }
}

}  // namespace
