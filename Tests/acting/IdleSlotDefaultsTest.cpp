// Idle slot defaults: their defaults and unset markers, the style carried
// through its dummy member, the checksum's order, and the lookup of a
// slot's defaults in the preferences.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"

#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

using namespace HandleTest;

namespace {

// Checks an idle slot's settings from construction through streaming to the values a slot finally
// uses. The type tests cover the default and unset states, the described members, a round trip in
// binary and JSON, and the checksum; this helper compares a transition's time and style and leaves
// its dummy alone. The preference tests follow a slot kind to its key, from the key to the stored
// value, and from there to the merge of a slot's own values with the preferred and default ones.
// They need an object cache, which the fixture creates before the preferences and deletes after
// them.
void ExpectTransition(const IdleTransitionSettings& settings, float time, int32_t style) {
    EXPECT_EQ(settings.mTransitionTime, time);
    EXPECT_EQ(settings.mTransitionStyle, style);
}

TEST(IdleSlotDefaultsTest, DefaultsAndUnsetMarkers) {
    IdleSlotDefaults defaults;
    // Given a name so that the end of the test can show SetUnset() leaves it alone; the name has
    // no unset marker.
    defaults.mSlotFriendlyName = Symbol("Fidgets");
    // Pointers into the object rather than copies, so the same array shows the state before and
    // after SetUnset().
    const IdleTransitionSettings* const transitions[] = {
        &defaults.mTransitionInDefault, &defaults.mTransitionDefault, &defaults.mTransitionOutDefault};
    for (const IdleTransitionSettings* settings : transitions)
        ExpectTransition(*settings, 0.25f, 4);
    EXPECT_EQ(defaults.mBasePriority, 100);

    defaults.SetUnset();
    for (const IdleTransitionSettings* settings : transitions)
        ExpectTransition(*settings, -1.0f, 1);
    EXPECT_EQ(defaults.mBasePriority, -99999);
    EXPECT_EQ(defaults.mSlotFriendlyName, Symbol("Fidgets"));
}

TEST(IdleSlotDefaultsTest, DescriptionsListTheStoredMembers) {
    const struct {
        MetaClassDescription* type;
        const char* name;
        std::vector<std::string> members;
    } cases[] = {
        {GetMetaClassDescription<IdleTransitionSettings>(), "class IdleTransitionSettings",
         {"mTransitionTime", "mTransitionStyleDummy"}},
        {GetMetaClassDescription<IdleSlotDefaults>(), "class IdleSlotDefaults",
         {"mTransitionInDefault", "mTransitionDefault", "mTransitionOutDefault", "mBasePriority",
          "mSlotFriendlyName"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.type->mpTypeInfoName, row.name);
        std::vector<std::string> members;
        // Follows the linked list from its head, so the comparison checks the order as well as the
        // names. For a transition the dummy is listed and mTransitionStyle is not.
        for (const MetaMemberDescription* member = row.type->mpFirstMember; member; member = member->mpNextMember)
            members.emplace_back(member->mpName);
        EXPECT_EQ(members, row.members);
    }
    IdleSlotDefaults defaults;
    // The operation handed in is one that returns failure, so an answer of 1 shows that the type
    // handles both ids itself.
    for (const int32_t id : {eMetaOpAddScriptReference, eMetaOpRemoveScriptReference})
        EXPECT_EQ(PerformMetaOperation(&defaults, GetMetaClassDescription<IdleSlotDefaults>(), nullptr, id,
                                       &MetaOperation_ReturnFailure, nullptr),
                  1);
    // Operation 4 of a transition answers success and changes nothing.
    IdleTransitionSettings transition;
    // Style and dummy differ on purpose: copying either into the other would show up below.
    transition.mTransitionStyle = 7;
    transition.mTransitionStyleDummy = 3;
    EXPECT_EQ(PerformMetaOperation(&transition, GetMetaClassDescription<IdleTransitionSettings>(), nullptr,
                                   eMetaOpFour, &MetaOperation_ReturnFailure, nullptr),
              1);
    EXPECT_EQ(transition.mTransitionTime, IdleTransitionSettings::kDefaultTime);
    EXPECT_EQ(transition.mTransitionStyle, 7);
    EXPECT_EQ(transition.mTransitionStyleDummy, 3);
}

// Style 7 goes out under the dummy and comes back into the style, in both
// streams; the dummy's own value before writing does not matter.
TEST(IdleSlotDefaultsTest, TheStyleTravelsInTheDummy) {
    IdleSlotDefaults written;
    // The fields are time, style and dummy. The dummies -3, 0 and 99 all differ from their styles,
    // so a stream that carried a dummy as it stood would read back a wrong style.
    written.mTransitionInDefault = {0.5f, 7, -3};
    written.mTransitionDefault = {1.5f, 2, 0};
    written.mTransitionOutDefault = {-1.0f, 1, 99};
    written.mBasePriority = 42;
    written.mSlotFriendlyName = Symbol("Background chatter");

    const std::string text = MetaStreamTest::WriteJSON(written.mTransitionInDefault);
    // The text must show 7, the style, under the dummy's name, and not the -3 the dummy held
    // before writing.
    EXPECT_NE(text.find(MetaStreamTest::Member("mTransitionStyleDummy") + "7"), std::string::npos) << text;

    const MetaStreamTest::Bytes bytes = MetaStreamTest::WriteObject(written);
    ASSERT_FALSE(bytes.empty());
    // Starts at the defaults, 0.25 s and style 4, so the values checked below must have come from
    // the bytes.
    IdleSlotDefaults read;
    ASSERT_EQ(MetaStreamTest::ReadObject(bytes, read), eMetaOp_Succeed);
    ExpectTransition(read.mTransitionInDefault, 0.5f, 7);
    ExpectTransition(read.mTransitionDefault, 1.5f, 2);
    ExpectTransition(read.mTransitionOutDefault, -1.0f, 1);
    EXPECT_EQ(read.mBasePriority, 42);
    EXPECT_EQ(read.mSlotFriendlyName, Symbol("Background chatter"));

    IdleSlotDefaults fromText;
    ASSERT_EQ(MetaStreamTest::ReadJSON(MetaStreamTest::WriteJSON(written), fromText), eMetaOp_Succeed);
    ExpectTransition(fromText.mTransitionInDefault, 0.5f, 7);
}

// The style's four bytes, then the time's, each folded into a CRC-32 (zlib
// is the reference); the dummy takes no part.
TEST(IdleSlotDefaultsTest, ChecksumFoldsTheStyleThenTheTime) {
    // The dummy 12345 would change the result if it were folded in.
    IdleTransitionSettings settings{0.75f, 7, 12345};
    // Starts from a CRC of 0, the same seed the reference calculation uses.
    MetaComputeChecksumRecord record{0, false};
    ASSERT_EQ(PerformMetaOperation(&settings, GetMetaClassDescription<IdleTransitionSettings>(), nullptr,
                                   eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum, &record),
              1);
    const int32_t style = 7;
    const float time = 0.75f;
    uLong expected = crc32(0, reinterpret_cast<const Bytef*>(&style), sizeof style);
    // Passing the first result on as the seed gives the CRC of the eight bytes in a row, so
    // folding the time before the style would give a different number. Both sides read the values
    // as they lie in memory.
    expected = crc32(expected, reinterpret_cast<const Bytef*>(&time), sizeof time);
    EXPECT_EQ(record.mCrc, uint32_t(expected));
}

class IdleSlotPreferences : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        mpCache = new ObjectCacheManager();
    }
    void TearDown() override {
        // The preferences are released while the cache still exists, and the cache is deleted
        // before the base fixture goes; that order is why it is deleted by hand.
        ReleasePreferences();
        delete mpCache;
        HandleFixture::TearDown();
    }
    ObjectCacheManager* mpCache = nullptr;
};

TEST_F(IdleSlotPreferences, KeysOfTheSlotKinds) {
    // Kind 1 is the background slot, and a kind from 2 to 11 is the idle slot one lower, so kind
    // 11 gives slot 10. Kinds 0, 12 and -1 lie outside and give the empty Symbol.
    const struct {
        int32_t kind;
        const char* key;   // null: none
    } cases[] = {
        {0, nullptr}, {1, "Idle Defaults: Background Slot"}, {2, "Idle Defaults: Idle Slot 1"},
        {11, "Idle Defaults: Idle Slot 10"}, {12, nullptr}, {-1, nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(GetIdleSlotDefaultsKey(row.kind), row.key ? Symbol(row.key) : Symbol());
    }
}

TEST_F(IdleSlotPreferences, LookupFindsTheSlotsValueOrNull) {
    // Has to come before CreatePreferences(): without preferences the lookup answers null.
    EXPECT_EQ(GetIdleSlotDefaults(1), nullptr) << "no preferences yet";
    CreatePreferences();
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);

    IdleSlotDefaults background;
    background.mBasePriority = 7;
    IdleSlotDefaults third;
    // Stored wholly unset, to show that the lookup returns a value as it stands, -99999 included.
    // Filling the gaps is left to Resolve().
    third.SetUnset();
    ASSERT_TRUE(preferences->SetKeyValue(Symbol("Idle Defaults: Background Slot"), background));
    ASSERT_TRUE(preferences->SetKeyValue(Symbol("Idle Defaults: Idle Slot 3"), third));
    // A number under a slot's key: the key exists, but the value has another type, so the lookup
    // gives null.
    ASSERT_TRUE(preferences->SetKeyValue(Symbol("Idle Defaults: Idle Slot 10"), int32_t(5)));

    const struct {
        const char* name;
        int32_t kind;
        // Zero can stand for null because no value stored here has priority 0.
        int32_t priority;   // of the value found; 0: null
    } cases[] = {
        {"background slot", 1, 7},   {"idle slot 3, unset priority", 4, -99999}, {"idle slot 1, missing key", 2, 0},
        {"idle slot 10, another type", 11, 0}, {"kind 12", 12, 0}, {"kind 0", 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const IdleSlotDefaults* const found = GetIdleSlotDefaults(row.kind);
        EXPECT_EQ(found ? found->mBasePriority : 0, row.priority);
    }
}

// A slot's own values win where set; what it left unset comes from its
// kind's preference value where that is set, else from the defaults.
TEST_F(IdleSlotPreferences, ASlotTakesWhatItLeftUnsetFromThePreferences) {
    CreatePreferences();
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    IdleSlotDefaults preferred;
    preferred.SetUnset();
    preferred.mTransitionInDefault = {2.0f, 6, 0};
    // Sets the style alone, leaving the time unset: the out transition has to take its 0.25 s from
    // the defaults and its 9 from here.
    preferred.mTransitionOutDefault.mTransitionStyle = 9;
    preferred.mBasePriority = 30;
    ASSERT_TRUE(preferences->SetKeyValue(Symbol("Idle Defaults: Idle Slot 2"), preferred));

    IdleSlotDefaults own;
    own.SetUnset();
    own.mTransitionInDefault.mTransitionStyle = 3;
    own.mTransitionDefault.mTransitionTime = 0.5f;
    own.mSlotFriendlyName = Symbol("Pacing");

    const struct {
        const char* name;
        int32_t kind;
        // Time and style are settled separately. For kind 3, which is idle slot 2, the in time 2.0
        // is the preferred one while the in style 3 is the slot's own and beats the preferred 6.
        // Between idles, 0.5 is its own and 4 the default, as neither side set that style.
        IdleTransitionSettings in, between, out;
        int32_t priority;
    } cases[] = {
        {"with a preference value", 3, {2.0f, 3}, {0.5f, 4}, {0.25f, 9}, 30},
        {"without one", 5, {0.25f, 3}, {0.5f, 4}, {0.25f, 4}, 100},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const IdleSlotDefaults resolved = IdleSlotDefaults::Resolve(own, row.kind);
        ExpectTransition(resolved.mTransitionInDefault, row.in.mTransitionTime, row.in.mTransitionStyle);
        ExpectTransition(resolved.mTransitionDefault, row.between.mTransitionTime, row.between.mTransitionStyle);
        ExpectTransition(resolved.mTransitionOutDefault, row.out.mTransitionTime, row.out.mTransitionStyle);
        EXPECT_EQ(resolved.mBasePriority, row.priority);
        EXPECT_EQ(resolved.mSlotFriendlyName, Symbol("Pacing"));
    }
    // With its own priority set, the slot no longer takes the preferred 30.
    own.mBasePriority = 55;
    EXPECT_EQ(IdleSlotDefaults::Resolve(own, 3).mBasePriority, 55);
}

} // namespace
