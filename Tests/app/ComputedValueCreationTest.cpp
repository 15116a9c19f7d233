// The start-up registration of the value operations: every value type with a
// computed value gets its creation operation, the higher layers' types too,
// and running the registration again changes no description.

#include "../support/MetaOperationLists.h"

#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/app/AnimationMixingRegistration.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace ComputedValueCreationTest {
namespace {

// Checks the creation operation against one fixed list of types. ValueTypes names the types, and
// the test uses that list twice: first to make, inspect and delete a computed value for each type,
// then to compare the operation lists before and after a second registration. A type left off the
// list is covered by neither step, so a new value type has to be added here too.
std::vector<MetaClassDescription*> ValueTypes() {
    return {GetMetaClassDescription<Vector3>(),           GetMetaClassDescription<Quaternion>(),
            GetMetaClassDescription<Transform>(),         GetMetaClassDescription<float>(),
            GetMetaClassDescription<int32_t>(),           GetMetaClassDescription<bool>(),
            GetMetaClassDescription<String>(),            GetMetaClassDescription<Symbol>(),
            GetMetaClassDescription<Color>(),             GetMetaClassDescription<AnimOrChore>(),
            GetMetaClassDescription<PhonemeKey>(),        GetMetaClassDescription<Polar>(),
            GetMetaClassDescription<SoundEventName<0>>(), GetMetaClassDescription<SoundEventName<2>>(),
            GetMetaClassDescription<SoundEventName<1>>(), GetMetaClassDescription<LocationInfo>()};
}

TEST(ComputedValueRegistration, EveryValueTypeMakesComputedValuesAndASecondRunChangesNothing) {
    RegisterAnimationMixingOperations();
    const std::vector<MetaClassDescription*> types = ValueTypes();
    for (MetaClassDescription* type : types) {
        SCOPED_TRACE(type->mpTypeInfoName);
        // A failed assertion ends the whole test, so the types after this one go unchecked; the
        // trace names the type it stopped at.
        ASSERT_NE(type->GetOperation(eMetaOpCreateComputedValue), nullptr);
        ComputedValueBase* const made = CreateComputedValue(type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetContribution(), 0.0f);
        // The test owns the made value. The check above is an EXPECT so that this delete still
        // runs when it fails.
        delete made;
    }
    // Taken after the first run, so a difference can come from the second one alone.
    const auto before = OperationLists(types);
    RegisterAnimationMixingOperations();
    EXPECT_EQ(OperationLists(types), before);
}

} // namespace
} // namespace ComputedValueCreationTest
