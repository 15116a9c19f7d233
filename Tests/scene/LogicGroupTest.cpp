// Logic groups against an in-memory story set: conditions by comparison
// kind, negation and operator, actions by action kind, child groups, the
// load fix-up and the stored form.

#include "SceneTestSupport.h"

#include "../support/ConsoleCapture.h"

#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/scene/LogicGroup.h"
#include "GameEngine/scene/RuntimeProperties.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Item = LogicGroup::LogicItem;

// Gives the tests one loaded property set as the target of conditions and actions. Tests write it
// through Story() and hand the same set to the group as mStory, so what a group reads or changes
// can be checked directly.
class LogicGroups : public SceneTest::SceneFixture {
protected:
    // The base fixture comes first, since the property set is made in the scene it prepares. A
    // failed ASSERT_TRUE here makes gtest skip the test body, so tests may use Story() without
    // checking the handle again.
    void SetUp() override {
        SceneFixture::SetUp();
        InstallValueMetaOperations();
        mStory = GetOrCreatePropertySet(Symbol("story_logic.prop"));
        ASSERT_TRUE(mStory.EnsureLoaded());
    }
    void TearDown() override {
        // The handle is let go before the base fixture is torn down, the reverse of the order in
        // SetUp.
        mStory.Clear();
        SceneFixture::TearDown();
    }

    // Valid only between SetUp and TearDown, while mStory refers to the set.
    PropertySet& Story() { return *mStory.Get(); }

    Handle<PropertySet> mStory;
};

// Adds key = value to the item with the given comparison and negation.
template <class T>
void Condition(Item& item, const char* key, const T& value, int32_t comparison = 0, bool bNegated = false) {
    // A condition is spread over three places under one key: the operand in the item's own
    // properties, the comparison kind and the negation in two maps. The default kind 0 is
    // equality. A second call with the same key replaces the first condition.
    item.SetKeyValue<T>(Symbol(key), value);
    item.mKeyComparisonList[Symbol(key)] = comparison;
    item.mKeyNegateList[Symbol(key)] = bNegated;
}

TEST_F(LogicGroups, ConditionItemsFollowComparisonNegationAndOperator) {
    struct Case {
        const char* name;
        // The target's value is the left side of the comparison and the item's value the right: a
        // story value of 2 against an item value of 3 holds for "less".
        int32_t storyA;         // target's "a"
        bool storyB;            // target's "b"
        int32_t itemA;          // item's "a"
        int32_t comparison;     // kind for "a"
        bool bNegated;          // negation of "a"
        // With 1 both conditions must hold; with 2 one of them is enough.
        int32_t op;
        bool expected;
    };
    // The item holds a (with the kind) and b = true (equality).
    const Case cases[] = {
        {"less holds and b holds, all", 2, true, 3, LogicGroup::eCompare_Less, false, 1, true},
        {"less fails, all", 3, true, 3, LogicGroup::eCompare_Less, false, 1, false},
        {"less fails but b holds, any", 4, true, 3, LogicGroup::eCompare_Less, false, 2, true},
        {"less holds, b fails, any stops at a", 2, false, 3, LogicGroup::eCompare_Less, false, 2, true},
        {"both fail, any", 4, false, 3, LogicGroup::eCompare_Less, false, 2, false},
        {"negated greater is less-or-equal (equal)", 3, true, 3, LogicGroup::eCompare_Greater, true, 1, true},
        {"negated greater is less-or-equal (greater)", 4, true, 3, LogicGroup::eCompare_Greater, true, 1, false},
        {"negated less is greater-or-equal", 3, true, 3, LogicGroup::eCompare_Less, true, 1, true},
        {"greater-or-equal at equal", 3, true, 3, LogicGroup::eCompare_GreaterOrEqual, false, 1, true},
        {"less-or-equal above", 4, true, 3, LogicGroup::eCompare_LessOrEqual, false, 1, false},
        {"negated equality", 4, true, 3, LogicGroup::eCompare_Equal, true, 1, true},
        {"unknown kind never holds", 3, true, 3, 9, false, 1, false},
    };
    // The story set outlives a single case, so both keys are written again on each pass, while the
    // group starts fresh. Example for the negated "greater": 4 > 3 is true, negation makes it
    // false, and under operator 1 the group fails although b holds.
    for (const Case& c : cases) {
        Story().SetKeyValue<int32_t>(Symbol("a"), c.storyA);
        Story().SetKeyBool(Symbol("b"), c.storyB);
        LogicGroup group;
        group.mOperator = c.op;
        Item* const item = group.FindOrAddItem(String(), true);
        Condition<int32_t>(*item, "a", c.itemA, c.comparison, c.bNegated);
        Condition<bool>(*item, "b", true);
        EXPECT_EQ(group.Evaluate(mStory), c.expected) << c.name;
    }
}

TEST_F(LogicGroups, MissingKeysWrongTypesAndTargetsFailConditions) {
    // The story holds coins = 4, the very value the dialog-node and "nobody" rows ask for. Their
    // different results therefore come from the item name alone: the node does not fall back to
    // the story set, the unknown agent name does.
    Story().SetKeyValue<int32_t>(Symbol("coins"), 4);
    Story().SetKeyValue<float>(Symbol("speed"), 1.5f);
    struct Case {
        const char* name;
        const char* itemName;
        const char* key;
        int32_t value;
        int32_t op;
        bool expected;
    };
    const Case cases[] = {
        {"key missing from the target fails even under any", "Game Logic", "gems", 4, 2, false},
        {"a value of another type is not compared", "Game Logic", "speed", 1, 1, false},
        {"a dialog node reads its execution count (0)", "{01234567-89ab-cdef-0123-456789abcdef}", "Execution Count",
         0, 1, true},
        {"a dialog node has no other key", "{01234567-89ab-cdef-0123-456789abcdef}", "coins", 4, 1, false},
        {"an agent name with no live agent keeps the given set", "nobody", "coins", 4, 1, true},
    };
    for (const Case& c : cases) {
        LogicGroup group;
        group.mOperator = c.op;
        // Kind and negation keep their defaults, so a row holds only if the key is found with the
        // right type and equals the value.
        Condition<int32_t>(*group.FindOrAddItem(String(c.itemName), true), c.key, c.value);
        EXPECT_EQ(group.Evaluate(mStory), c.expected) << c.name;
    }
    // Contrast this with a group that has no items, which passes on a loaded set: an item that is
    // present but has no keys fails.
    LogicGroup keyless;
    keyless.FindOrAddItem(String(), true);
    EXPECT_FALSE(keyless.Evaluate(mStory)) << "an item without keys";
}

TEST_F(LogicGroups, EmptyGroupsPassOnlyOnASetThatLoads) {
    LogicGroup group;
    // A child group with nothing in it does not stop the parent from counting as empty.
    group.mLogicGroups.AddElement();
    EXPECT_TRUE(group.IsEmpty());
    EXPECT_TRUE(group.Evaluate(mStory));
    // Having no conditions is not enough to pass. An unset handle fails, and so does a handle that
    // names a set nobody has written.
    EXPECT_FALSE(group.Evaluate(Handle<PropertySet>()));
    EXPECT_FALSE(group.Evaluate(Handle<PropertySet>(Symbol("never_written.prop"))));
}

TEST_F(LogicGroups, ChildGroupsCombineUnderTheGroupOperatorAndItemsHideThem) {
    Story().SetKeyValue<int32_t>(Symbol("day"), 2);
    // Builds a group with the single condition day == the given number. With day at 2 in the
    // story, child(2) holds and child(3) fails, so the two together tell "all" from "any".
    auto child = [](int32_t day) {
        LogicGroup group;
        Condition<int32_t>(*group.FindOrAddItem(String(), true), "day", day);
        return group;
    };
    struct Case {
        const char* name;
        int32_t groupOperator;
        bool bOwnItem;
        bool expected;
    };
    const Case cases[] = {
        {"all: one child fails", 1, false, false},
        {"any: one child holds", 2, false, true},
        {"own items hide the children", 1, true, true},
    };
    // mGroupOperator joins the children, while mOperator joins the conditions of an item. The last
    // row has the same children and group operator as the first, which fails, so its success can
    // only come from the group's own item.
    for (const Case& c : cases) {
        LogicGroup group;
        group.mGroupOperator = c.groupOperator;
        group.mLogicGroups.PushBack(child(2));
        group.mLogicGroups.PushBack(child(3));
        if (c.bOwnItem)
            Condition<int32_t>(*group.FindOrAddItem(String(), true), "day", 2);
        EXPECT_EQ(group.Evaluate(mStory), c.expected) << c.name;
    }
}

TEST_F(LogicGroups, ActionsSetAddAndSubtract) {
    struct Case {
        const char* name;
        int32_t target;
        int32_t operand;
        int32_t action;
        int32_t expected;
        bool bResult;
    };
    // The story value is the left operand and the item's value the right: 12 + 5 = 17 and 12 - 5 =
    // 7. Kind 7 is none of the three actions, so the target stays at 12.
    const Case cases[] = {
        {"set", 12, 5, LogicGroup::eAction_Set, 5, true},
        {"add", 12, 5, LogicGroup::eAction_Add, 17, true},
        {"subtract", 12, 5, LogicGroup::eAction_Subtract, 7, true},
        {"unknown kind writes nothing and fails", 12, 5, 7, 12, false},
    };
    for (const Case& c : cases) {
        // The previous case has changed gold, so the starting value is put back before each run.
        Story().SetKeyValue<int32_t>(Symbol("gold"), c.target);
        LogicGroup group(LogicGroup::eType_Actions, "0");
        Item* const item = group.FindOrAddItem(String(), true);
        item->SetKeyValue<int32_t>(Symbol("gold"), c.operand);
        item->mKeyActionList[Symbol("gold")] = c.action;
        EXPECT_EQ(group.PerformActions(mStory), c.bResult) << c.name;
        // No case expects 0, so a read that leaves this variable alone cannot pass for a correct
        // result.
        int32_t gold = 0;
        EXPECT_TRUE(Story().GetKeyValue<int32_t>(Symbol("gold"), gold));
        EXPECT_EQ(gold, c.expected) << c.name;
    }
}

TEST_F(LogicGroups, ActionsWriteOnlyChangedValuesAndGoOnPastMissingKeys) {
    // "gold" is inherited: setting the same value must not make it local.
    const Handle<PropertySet> defaults = GetOrCreatePropertySet(Symbol("story_defaults.prop"));
    ASSERT_TRUE(defaults.EnsureLoaded());
    defaults->SetKeyValue<int32_t>(Symbol("gold"), 5);
    defaults->SetKeyValue<int32_t>(Symbol("level"), 1);
    // From here on the story set sees gold and level through its parent without holding either key
    // itself.
    ASSERT_TRUE(Story().AddParent(defaults, PropertySet::eAddParent_CheckDuplicateChild));

    LogicGroup group(LogicGroup::eType_Actions, "0");
    Item* const item = group.FindOrAddItem(String(), true);
    // None of the three keys is given an action kind, and a key without one is set, not added:
    // level ends at 2, where an addition would give 1 + 2 = 3.
    item->SetKeyValue<int32_t>(Symbol("gold"), 5);
    item->SetKeyValue<int32_t>(Symbol("gems"), 1);    // missing from the target
    item->SetKeyValue<int32_t>(Symbol("level"), 2);
    // The missing gems make the whole call return false, but the result does not mean that nothing
    // was written: level has still been changed.
    EXPECT_FALSE(group.PerformActions(mStory));
    // Reading gold would give 5 either way, so the test looks for a key of the set's own to tell
    // an inherited value from a written one.
    EXPECT_EQ(Story().FindOwnKey(Symbol("gold")), nullptr);
    EXPECT_FALSE(Story().ExistKey(Symbol("gems"), true));
    int32_t level = 0;
    EXPECT_TRUE(Story().GetKeyValue<int32_t>(Symbol("level"), level, 0));
    EXPECT_EQ(level, 2);
    EXPECT_TRUE(defaults->GetKeyValue<int32_t>(Symbol("level"), level, 0));
    EXPECT_EQ(level, 1) << "the parent keeps its value";
}

// A dialog node's execution count is the dialog manager's: an action item
// on a node writes nothing into the target set, and a change of the count
// is reported and fails the item, while the other items still act.
TEST_F(LogicGroups, DialogNodeActionsReportTheCountInsteadOfWritingIt) {
    const char* const node = "{01234567-89ab-cdef-0123-456789abcdef}";
    struct Case {
        const char* name;
        const char* key;
        int32_t value;
        int32_t action;
        bool bResult;
        int reports;
    };
    // The node's count starts at 0. Setting 3 or adding 1 would change it, so both are reported
    // and fail; setting 0 leaves it alone and succeeds. A key other than the count fails with no
    // report.
    const Case cases[] = {
        {"a new count is reported", "Execution Count", 3, LogicGroup::eAction_Set, false, 1},
        {"an added count is reported", "Execution Count", 1, LogicGroup::eAction_Add, false, 1},
        {"the count it already has changes nothing", "Execution Count", 0, LogicGroup::eAction_Set, true, 0},
        {"another key is missing", "coins", 3, LogicGroup::eAction_Set, false, 0},
    };
    for (const Case& c : cases) {
        // Gold goes back to 1 so that the 2 found afterwards proves the second item acted in this
        // very pass.
        Story().SetKeyValue<int32_t>(Symbol("gold"), 1);
        LogicGroup group(LogicGroup::eType_Actions, "0");
        Item* const item = group.FindOrAddItem(String(node), true);
        item->SetKeyValue<int32_t>(Symbol(c.key), c.value);
        item->mKeyActionList[Symbol(c.key)] = c.action;
        group.FindOrAddItem(String(), true)->SetKeyValue<int32_t>(Symbol("gold"), 2);
        // Capture begins after the group is built, just before the actions run.
        ConsoleCapture console;
        EXPECT_EQ(group.PerformActions(mStory), c.bResult) << c.name;
        EXPECT_FALSE(Story().ExistKey(Symbol(c.key), true)) << c.name;
        int32_t gold = 0;
        EXPECT_TRUE(Story().GetKeyValue<int32_t>(Symbol("gold"), gold));
        EXPECT_EQ(gold, 2) << c.name << ": the game-logic item acts";
        int reports = 0;
        // A line counts only if it names both the node and the execution count, so other console
        // output does not disturb the number. The bool adds 0 or 1 per line.
        for (const ConsoleCapture::Line& line : console.Lines())
            reports += line.mText.find(node) != std::string::npos && line.mText.find("execution count") != std::string::npos;
        EXPECT_EQ(reports, c.reports) << c.name;
    }
}

TEST_F(LogicGroups, FixUpDropsChildrenOfGroupsThatHoldItems) {
    LogicGroup root;
    // The pointer from AddElement is used only until root gets its next child, and the checks
    // further down go by index. They hold even if the array moves its elements while growing.
    LogicGroup* const mixed = root.mLogicGroups.AddElement();
    mixed->FindOrAddItem(String(), true);
    mixed->mLogicGroups.AddElement();
    LogicGroup* const plain = root.mLogicGroups.AddElement();
    plain->mLogicGroups.AddElement();

    bool bChanged = false;
    root.DropChildrenOfItemGroups(bChanged);
    EXPECT_TRUE(bChanged);
    EXPECT_EQ(root.mLogicGroups[0].mLogicGroups.GetSize(), 0);
    EXPECT_EQ(root.mLogicGroups[1].mLogicGroups.GetSize(), 1) << "a group without items keeps its children";

    // The flag must be cleared by hand, or the true of the first pass would hide the outcome of
    // the second. With the surplus child already gone, a repeated fix-up reports no change.
    bChanged = false;
    root.DropChildrenOfItemGroups(bChanged);
    EXPECT_FALSE(bChanged);
}

TEST_F(LogicGroups, GameLogicParentGoesToTheGameLogicItemOrTheChildren) {
    LogicGroup flat;
    flat.FindOrAddItem(String(), true);
    LogicGroup nested;
    nested.mLogicGroups.AddElement()->FindOrAddItem(String("Game Logic"), true);
    for (LogicGroup* group : {&flat, &nested}) {
        // SetGameLogicParent is called on the outer group in both cases, but the item that should
        // receive the parent sits in the group itself when it is flat and in its first child when
        // it is nested.
        LogicGroup* const holder = group->mItems.empty() ? &group->mLogicGroups[0] : group;
        // With false the call only looks and adds nothing. The nested item was added as "Game
        // Logic" and is found here by the default name, so both names lead to the same item.
        Item* const item = holder->FindOrAddItem(String(), false);
        ASSERT_NE(item, nullptr);
        group->SetGameLogicParent(mStory);
        EXPECT_TRUE(item->IsMyParent(mStory, false));
        group->ClearGameLogicParents();
        EXPECT_TRUE(item->GetParentList().empty());
    }
}

TEST_F(LogicGroups, StoredFormRoundTripsThroughBothStreams) {
    // Type, name, both operators and the item are filled in here, while the group read into below
    // is built without arguments, so these values have to come out of the stream.
    LogicGroup group(LogicGroup::eType_Actions, "rewards");
    group.mOperator = 2;
    group.mGroupOperator = 2;
    Item* const item = group.FindOrAddItem(String("keeper"), true);
    item->SetKeyValue<int32_t>(Symbol("coins"), 7);
    item->SetKeyValue<String>(Symbol("title"), String("captain"));
    item->mKeyComparisonList[Symbol("coins")] = 3;
    item->mKeyNegateList[Symbol("coins")] = true;
    item->mKeyActionList[Symbol("coins")] = 1;
    for (bool bJson : {false, true}) {
        const SceneTest::Bytes bytes = SceneTest::WriteObjectBytes(group, bJson);
        ASSERT_FALSE(bytes.empty());
        LogicGroup read;
        ASSERT_EQ(SceneTest::ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed) << bJson;
        EXPECT_EQ(read.mOperator, 2);
        EXPECT_EQ(read.mGroupOperator, 2);
        EXPECT_EQ(read.mType, LogicGroup::eType_Actions);
        EXPECT_EQ(read.mName, String("rewards"));
        // Passing false matters: with true a lost item would be added anew, and the null check
        // could not notice the loss.
        Item* const copy = read.FindOrAddItem(String("keeper"), false);
        ASSERT_NE(copy, nullptr) << bJson;
        EXPECT_EQ(copy->mName, String("keeper"));
        int32_t coins = 0;
        EXPECT_TRUE(copy->GetKeyValue<int32_t>(Symbol("coins"), coins, 0));
        EXPECT_EQ(coins, 7);
        String title;
        EXPECT_TRUE(copy->GetKeyValue<String>(Symbol("title"), title, 0));
        EXPECT_EQ(title, String("captain"));
        // The comparison, negation and action lists are stored apart from the key's value, so
        // finding coins = 7 does not show that they survived; they are read back one by one.
        EXPECT_EQ(copy->GetComparison(Symbol("coins")), 3);
        EXPECT_TRUE(copy->IsNegated(Symbol("coins")));
        EXPECT_EQ(copy->GetAction(Symbol("coins")), 1);
    }
}

} // namespace
