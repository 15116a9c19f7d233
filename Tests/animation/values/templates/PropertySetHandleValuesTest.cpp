// The value templates over property-set handles, the handle row this folder
// sees: described member by member like every handle row, with the typed
// answers, the single value's stored form and the keys' export; and the
// keyframed values of this folder's other types built by the same pattern.

#include "HandleValueChecks.h"

#include "../../../support/HandleRegistryFixture.h"

#include "GameEngine/animation/values/K3VertexBufferSample.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

namespace {

class PropertySetHandleValues : public HandleRegistryFixture {};

TEST_F(PropertySetHandleValues, AreDescribedLikeEveryHandleRow) {
    HandleValueChecks::ExpectRow<Handle<PropertySet>>("deck.prop");
}

TEST_F(PropertySetHandleValues, OtherTypesFollowTheSamePattern) {
    using namespace HandleValueChecks;
    ExpectKeyframedDescriptions<String>();
    ExpectKeyframedDescriptions<ScriptEnum>();
    ExpectKeyframedDescriptions<K3PositionSample>();
    ExpectKeyframedDescriptions<PhonemeKey>();
    ExpectKeyframedDescriptions<LocationInfo>();
    MetaClassDescription* const location = GetMetaClassDescription<SingleValue<LocationInfo>>();
    ExpectMembers(location, {{"Baseclass_AnimationValueInterfaceBase", 0x10,
                              GetMetaClassDescription<AnimationValueInterfaceBase>()}});
    EXPECT_EQ(OperationIds(location), std::vector<int32_t>{74});
}

} // namespace
