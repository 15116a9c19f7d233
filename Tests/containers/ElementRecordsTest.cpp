// Descriptions of records that containers hold: defaults of new elements and
// the operations the descriptions carry.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/DFA.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ColorElement, NewConstructAndMissingValuesAreOpaqueBlack) {
    const Color black{0.0f, 0.0f, 0.0f, 1.0f};
    MetaClassDescription* const description = GetMetaClassDescription<Color>();
    // Masking and comparing with 6u demands both bits; a plain truth test would pass with one of
    // them missing.
    EXPECT_EQ(description->mFlags & 6u, 6u);

    auto* made = static_cast<Color*>(description->mpObjectOperations->mpNew());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, black);
    description->mpObjectOperations->mpDelete(made);

    // Starts at half grey with alpha 0.5, so a construct operation that left the memory as it was
    // would be caught.
    Color built{0.5f, 0.5f, 0.5f, 0.5f};
    description->mpObjectOperations->mpConstruct(&built);
    EXPECT_EQ(built, black);

    DCArray<Color> colors;
    colors.DoInsertElement(0, nullptr, nullptr, nullptr);
    const Color red{1.0f, 0.0f, 0.0f, 0.5f};
    colors.DoInsertElement(1, nullptr, &red, description);
    // Element 1 holds red by now, so ending at black shows that a null value resets an existing
    // element instead of leaving it alone.
    colors.DoSetElement(1, nullptr, nullptr, nullptr);
    ASSERT_EQ(colors.GetSize(), 2);
    EXPECT_EQ(colors[0], black);
    EXPECT_EQ(colors[1], black);
}

TEST(ColorElement, EquivalentOnlyWhenAllFourComponentsAre) {
    const Color base{0.25f, 0.5f, 0.75f, 1.0f};
    const struct {
        Color other;
        bool equal;
    } cases[] = {
        {{0.25f, 0.5f, 0.75f, 1.0f}, true},
        {{0.26f, 0.5f, 0.75f, 1.0f}, false},
        {{0.25f, 0.51f, 0.75f, 1.0f}, false},
        {{0.25f, 0.5f, 0.76f, 1.0f}, false},
        {{0.25f, 0.5f, 0.75f, 0.0f}, false},   // alpha counts
        {{0.25f, 0.5f, 0.75f, NAN}, false},
    };
    // The NaN case is unequal because NaN compares unequal to every number. The other false cases
    // change a single component apiece.
    for (const auto& c : cases) {
        Color self = base;
        Color other = c.other;
        // The result starts as the opposite of the expected answer, so an operation that reports
        // success without writing mbEqual fails the check below.
        MetaEquivalenceRecord record = {!c.equal, &other};
        EXPECT_EQ(PerformMetaOperation(&self, GetMetaClassDescription<Color>(), nullptr, eMetaOpEquivalence,
                                       nullptr, &record),
                  eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.equal) << c.other.r << "," << c.other.g << "," << c.other.b << ","
                                           << c.other.a;
    }
}


TEST(StringStateMachine, StartsWithNoValueAndFindsOnlyExactNames) {
    DFA<String> machine;
    EXPECT_EQ(machine.mCurrentValue, 0);
    EXPECT_EQ(machine.FindState(""), nullptr);

    // The state's own name repeats its key, which lets the lookups below tell which state came
    // back.
    for (const char* name : {"idle", "run", "walk"})
        machine.mStates[name].mName = name;
    // The misses probe both sides of a match: ru is a prefix of run, runs extends it, and zzz
    // sorts after the last key, where an ordered search would land past the end.
    const struct {
        const char* name;
        const char* found;   // null: none
    } cases[] = {{"idle", "idle"}, {"walk", "walk"}, {"", nullptr}, {"jump", nullptr},
                 {"runs", nullptr}, {"ru", nullptr}, {"zzz", nullptr}, {"Idle", nullptr}};
    for (const auto& c : cases) {
        const DFA<String>::State<String>* const state = machine.FindState(c.name);
        EXPECT_EQ(state ? state->mName.c_str() : "(none)", std::string(c.found ? c.found : "(none)")) << c.name;
    }
}

TEST(StringStateMachine, StateDescriptionCopiesEveryField) {
    using State = DFA<String>::State<String>;
    MetaClassDescription* const description = GetMetaClassDescription<State>();
    EXPECT_STREQ(description->mpTypeInfoName, "class DFA<class String>::State<class String>");
    EXPECT_EQ(description->mpFirstMember, nullptr);

    State source;
    source.mTransitions["go"] = "run";
    source.mName = "idle";
    source.mValue = 3;
    source.mExtra = -4;
    auto* copy = static_cast<State*>(description->mpObjectOperations->mpNew());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mValue, 0);
    EXPECT_TRUE(copy->mTransitions.empty());
    // This entry must vanish: assignment has to replace the transitions, not merge the source into
    // them. A merge would leave two entries, go and stale.
    copy->mTransitions["stale"] = "gone";
    *copy = source;
    // The size is checked before the lookup of go, because operator[] would insert a missing key.
    EXPECT_EQ(copy->mTransitions.size(), 1u);
    EXPECT_EQ(copy->mTransitions["go"], "run");
    EXPECT_EQ(copy->mName, "idle");
    EXPECT_EQ(copy->mValue, 3);
    EXPECT_EQ(copy->mExtra, -4);
    description->mpObjectOperations->mpDelete(copy);
}

} // namespace
