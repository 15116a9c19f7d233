// A chore resource's control values: the defaults for types that set up
// nothing themselves, added once however often the resource is bound.

#include "GameEngine/chores/ChoreResource.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

namespace {

// Binds resources to objects of three types and checks the length they take over and the control
// values they end up with. CountNamed looks through the whole animation, so a second value under
// the same name shows up, which a lookup by name could miss. The last test adds a value directly
// and finds it again by kind and flag.
uint32_t CountNamed(const Animation& animation, Symbol name) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i)
        count += animation.GetValue(i)->GetName() == name ? 1 : 0;
    return count;
}

TEST(ChoreResourceControlValues, BindingTwiceKeepsOneOfEach) {
    ChoreResource resource;
    // A length other than 0 is set first, so the check below proves that binding overwrites it.
    resource.mResLength = 7.0f;
    String plain("no operations of its own");
    resource.Bind(&plain, GetMetaClassDescription<String>());
    resource.Bind(&plain, GetMetaClassDescription<String>());
    EXPECT_EQ(resource.mResLength, 0.0f) << "a type without a length reports 0";

    const Animation& control = resource.GetControlAnimation();
    ASSERT_EQ(control.GetValueCount(), 2u);
    const struct {
        const char* name;
        uint32_t kind;
    } cases[] = {{"time", 1}, {"contribution", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountNamed(control, Symbol(c.name)), 1u);
        auto* const value = control.FindAnimatedValue(Symbol(c.name), GetMetaClassDescription<float>());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetKind(), c.kind);
        EXPECT_TRUE(value->TestFlags(AnimationValueInterfaceBase::kFlagControlValue));
        // The object pointer is untyped. The cast holds only for a keyframed float, which the next
        // check confirms through the object's own type description.
        auto* const keyed = static_cast<KeyframedValue<float>*>(value->GetObjectPointer());
        EXPECT_EQ(keyed->GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<float>>());
        EXPECT_EQ(keyed->mMinVal, 0.0f);
        EXPECT_EQ(keyed->mMaxVal, 1.0f);
        // A default value has its range of 0 to 1 but no keys yet.
        EXPECT_EQ(keyed->GetNumSamples(), 0);
    }
}

TEST(ChoreResourceControlValues, TakesTheLengthItsResourceReports) {
    ChoreResource resource;
    Animation walk;
    walk.mLength = 4.0f;
    resource.Bind(&walk, GetMetaClassDescription<Animation>());
    EXPECT_EQ(resource.mResLength, 4.0f);
    EXPECT_EQ(resource.GetControlAnimation().GetValueCount(), 2u);
}

TEST(ChoreResourceControlValues, ATypeWithItsOwnSetUpGetsNone) {
    ChoreResource resource;
    SoundEventData cue;
    resource.Bind(&cue, GetMetaClassDescription<SoundEventData>());
    EXPECT_EQ(resource.GetControlAnimation().GetValueCount(), 0u);
}

TEST(ChoreResourceControlValues, AddedValuesAreControlValuesOfTheirKind) {
    ChoreResource resource;
    KeyframedValue<float>* const value = resource.AddControlValue(Symbol("sway"), 5);
    ASSERT_NE(value, nullptr);
    // The lookup passes no type and relies on name, kind and flag. The result is a base pointer,
    // so the value is converted to that base before they are compared.
    EXPECT_EQ(resource.GetControlAnimation().FindAnimatedValue(Symbol("sway"), nullptr, 5,
                                                               AnimationValueInterfaceBase::kFlagControlValue),
              static_cast<AnimationValueInterfaceBase*>(value));
}

} // namespace
