// The value templates over property-set handles, the handle row this folder
// sees: described member by member like every handle row, with the typed
// answers, the single value's stored form and the keys' export.

#include "HandleValueChecks.h"

#include "../../../support/HandleRegistryFixture.h"

#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

namespace {

class PropertySetHandleValues : public HandleRegistryFixture {};

TEST_F(PropertySetHandleValues, AreDescribedLikeEveryHandleRow) {
    HandleValueChecks::ExpectRow<Handle<PropertySet>>("deck.prop");
}

} // namespace
