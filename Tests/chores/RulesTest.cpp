// Rules and rule collections on a story set: executing, one-shot and else
// rules, inactive rules, the load fix-up, and "rules" files through both
// meta streams.

#include "../scene/SceneTestSupport.h"

#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/scene/RuntimeProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Runs rules against one story property set, which the fixture installs as the game-logic set, and
// reads the outcome back from its "gold" key. Fill gives a rule one condition on "door open", one
// action that adds gold and one else-action that takes it away, so the final amount tells which
// branch ran and how often. MakeRule adds such a rule to a collection with the runtime set that
// loading would give it. The later tests edit collections by name and write them to streams, then
// compare the bytes or the objects read back.
int32_t Gold(const Handle<PropertySet>& set) {
    int32_t gold = -1;
    set->GetKeyValue<int32_t>(Symbol("gold"), gold);
    return gold;
}

class RuleSets : public SceneTest::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        InstallValueMetaOperations();
        *GetGameLogicPropertiesHandle() = GetOrCreatePropertySet(Symbol("story_rules.prop"));
        mStory = *GetGameLogicPropertiesHandle();
        ASSERT_TRUE(mStory.EnsureLoaded());
        // Both keys have to be in the set before a rule runs: an action on a key the set lacks
        // makes PerformActions fail, as the "broken" rule below shows.
        mStory->SetKeyValue<int32_t>(Symbol("gold"), 0);
        mStory->SetKeyBool(Symbol("door open"), false);
    }
    void TearDown() override {
        mStory.Clear();
        GameLogic::Shutdown();
        SceneFixture::TearDown();
    }

    // when "door open" == bDoor: gold += 10, else gold -= 1.
    static void Fill(Rule& rule, bool bDoor) {
        LogicGroup::LogicItem* const test = rule.mConditions.FindOrAddItem(String(), true);
        test->SetKeyBool(Symbol("door open"), bDoor);
        LogicGroup::LogicItem* const reward = rule.mActions.FindOrAddItem(String(), true);
        reward->SetKeyValue<int32_t>(Symbol("gold"), 10);
        // The item's value is only the operand, and mKeyActionList says how it is applied. With
        // Add, 10 takes gold from 0 to 10; the Subtract below takes it from 0 to -1.
        reward->mKeyActionList[Symbol("gold")] = LogicGroup::eAction_Add;
        LogicGroup::LogicItem* const fine = rule.mElse.FindOrAddItem(String(), true);
        fine->SetKeyValue<int32_t>(Symbol("gold"), 1);
        fine->mKeyActionList[Symbol("gold")] = LogicGroup::eAction_Subtract;
    }

    // A rule as loading makes it: with its runtime set.
    Rule* MakeRule(Rules& rules, const char* name, bool bDoor, bool bOneShot) {
        Rule* const rule = rules.AddRule(String(name));
        Fill(*rule, bDoor);
        // The name is derived from the rule's, so "beta" gets "beta.runtime.prop". The write-order
        // test searches the stream for these strings.
        rule->mRuntimePropName = String(name) + ".runtime.prop";
        rule->mhRuntimeProps = GetOrCreatePropertySet(Symbol(rule->mRuntimePropName));
        // This flips the flag instead of setting it, which is enough here unless the rule was
        // already there under this name and had been toggled before.
        if (bOneShot)
            rule->ToggleOneShot();
        return rule;
    }

    Handle<PropertySet> mStory;
};

TEST_F(RuleSets, ExecuteRunsActionsOrElseAndOneShotRulesOnlyOnce) {
    struct Case {
        const char* name;
        bool bDoorNeeded;
        bool bOneShot;
        bool bDeactivated;
        int32_t goldAfterTwoRuns;
    };
    // SetUp leaves the door closed, so a rule that needs it closed runs its actions: 0 + 10 + 10 =
    // 20. One that needs it open runs its else-actions: 0 - 1 - 1 = -2. A one-shot rule stops
    // after the first run, at 10 or -1.
    const Case cases[] = {
        {"conditions hold: actions each time", false, false, false, 20},
        {"conditions fail: else-actions each time", true, false, false, -2},
        {"one-shot: actions once", false, true, false, 10},
        {"one-shot else: once", true, true, false, -1},
        {"inactive: neither", false, false, true, 0},
    };
    for (const Case& c : cases) {
        // The story set is shared by all cases, so gold goes back to 0 each time; the collection
        // below is new and carries no spent one-shot rule over.
        mStory->SetKeyValue<int32_t>(Symbol("gold"), 0);
        Rules rules;
        Rule* const rule = MakeRule(rules, c.name, c.bDoorNeeded, c.bOneShot);
        if (c.bDeactivated)
            rule->Deactivate();
        rules.Execute();
        rules.Execute();
        EXPECT_EQ(Gold(mStory), c.goldAfterTwoRuns) << c.name;
        // A one-shot rule is spent by either branch: running only its else-actions deactivates it
        // as well.
        EXPECT_EQ(rule->IsActive(), !(c.bOneShot || c.bDeactivated)) << c.name;
        // The collection was never activated, yet its rules ran, so this bit does not hold Execute
        // back.
        EXPECT_TRUE(rules.mFlags.mFlags & Rules::kFlag_Inactive) << "running does not activate";
    }
}

TEST_F(RuleSets, InactiveRulesFailTheirTestAndFailedOneShotActionsKeepThemActive) {
    Rules rules;
    Rule* const empty = rules.AddRule(String("empty"));
    EXPECT_TRUE(empty->TestConditions()) << "empty conditions pass on a set that loads";
    empty->mhRuntimeProps = GetOrCreatePropertySet(Symbol("empty.runtime.prop"));
    empty->Deactivate();
    // The conditions are as empty as when they passed above, so only the rule's inactive state can
    // make this fail.
    EXPECT_FALSE(empty->TestConditions());

    Rule* const broken = rules.AddRule(String("broken"));
    broken->ToggleOneShot();
    broken->mhRuntimeProps = GetOrCreatePropertySet(Symbol("broken.runtime.prop"));
    // The action names a key that the story set does not have, which is what makes it fail.
    broken->mActions.FindOrAddItem(String(), true)->SetKeyValue<int32_t>(Symbol("no such key"), 1);
    EXPECT_FALSE(broken->PerformActions());
    // A one-shot rule is used up only by actions that succeed. After a failure it stays active and
    // can be tried again.
    EXPECT_TRUE(broken->IsActive());

    // Without a game-logic set nothing passes and actions fail.
    Rule* const detached = rules.AddRule(String("detached"));
    // These conditions match the closed door and would pass on the story set, so both failures
    // below come from the empty handle.
    Fill(*detached, false);
    detached->AttachToGameLogic(Handle<PropertySet>());
    EXPECT_FALSE(detached->TestConditions());
    EXPECT_FALSE(detached->PerformActions());
}

TEST_F(RuleSets, EditingByNameKeepsTheMapAndTheRulesTogether) {
    Rules rules;
    Rule* const first = rules.AddRule(String("a"));
    // Adding under a taken name hands back the rule already there, so pointers held to it stay
    // good.
    EXPECT_EQ(rules.AddRule(String("a")), first);
    rules.AddRule(String("b"));
    // The name "b" is taken, so its rule gives way and the map shrinks from two entries to one.
    // The rule itself moves: the same pointer is found under the new key, and its mName has to
    // follow the key.
    rules.RenameRule(String("a"), String("b"));
    ASSERT_EQ(rules.mRuleMap.size(), 1u);
    EXPECT_EQ(rules.FindRule(String("b")), first);
    EXPECT_EQ(first->mName, String("b"));
    rules.ToggleRuleOneShot(String("b"));
    EXPECT_TRUE(first->mFlags.mFlags & Rule::eFlag_OneShot);
    rules.RemoveRule(String("missing"));
    rules.RemoveRule(String("b"));
    EXPECT_TRUE(rules.mRuleMap.empty());
    rules.SetActive(true);
    // The flag is stored the other way round from the argument: active means that the bit is
    // clear.
    EXPECT_EQ(rules.mFlags.mFlags & Rules::kFlag_Inactive, 0u);
    rules.SetActive(false);
    EXPECT_NE(rules.mFlags.mFlags & Rules::kFlag_Inactive, 0u);
}

TEST_F(RuleSets, RulesFilesRoundTripThroughBothStreams) {
    for (bool bJson : {false, true}) {
        Rules rules;
        // Activated first, so that the inactive bit found after writing can only have been set by
        // the write.
        rules.SetActive(true);
        MakeRule(rules, "b_reward", false, true);
        MakeRule(rules, "a_fine", true, false)->mAgentCategory = String("guards");
        // Runtime sets outlive the collection: each pass gets its own.
        for (auto& [name, rule] : rules.mRuleMap)
            rule->mRuntimePropName = name + (bJson ? ".json.prop" : ".bin.prop");
        const SceneTest::Bytes bytes = SceneTest::WriteObjectBytes(rules, bJson);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(rules.mFlags.mFlags & Rules::kFlag_Inactive) << "writing sets the bit";

        Rules read;
        ASSERT_EQ(SceneTest::ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed) << bJson;
        ASSERT_EQ(read.mRuleMap.size(), 2u);
        Rule* const reward = read.FindRule(String("b_reward"));
        Rule* const fine = read.FindRule(String("a_fine"));
        // Both lookups are checked with an assertion because the lines below dereference the
        // results.
        ASSERT_TRUE(reward && fine);
        EXPECT_EQ(reward->mName, String("b_reward"));
        EXPECT_TRUE(reward->mFlags.mFlags & Rule::eFlag_OneShot);
        EXPECT_EQ(fine->mAgentCategory, String("guards"));
        EXPECT_EQ(fine->mRuntimePropName, String(bJson ? "a_fine.json.prop" : "a_fine.bin.prop"));
        // Starts as true, the opposite of the expected value, so a read that leaves it untouched
        // is noticed.
        bool bInactive = true;
        EXPECT_TRUE(fine->GetRuntimePropertiesHandle()->GetKeyBool(Symbol("Inactive"), bInactive));
        EXPECT_FALSE(bInactive) << "loading adds Inactive = false";
        EXPECT_EQ(fine->GetGameLogicHandle(), mStory);

        // The read rules work: door closed, so the fine applies and the reward does not.
        mStory->SetKeyValue<int32_t>(Symbol("gold"), 5);
        read.Execute();
        // Both rules change gold. "b_reward" needs the door closed, so its action runs: 5 + 10 =
        // 15. "a_fine" needs it open, so its else-action runs: 15 - 1 = 14.
        EXPECT_EQ(Gold(mStory), 15 - 1) << bJson;
    }
}

// The name set comes first, in byte order, then each rule in that order,
// whatever order the rules were added in; no rules leave an empty set.
TEST_F(RuleSets, NamesThenRulesAreWrittenInNameOrder) {
    using Bytes = SceneTest::Bytes;
    // Gives the offset of the first match, or the size of the searched bytes when there is none.
    const auto find = [](const Bytes& bytes, const Bytes& part) {
        return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) - bytes.begin();
    };
    const auto text = [](const char* chars) { return Bytes(chars, chars + std::strlen(chars)); };

    Rules rules;
    MakeRule(rules, "beta", false, false);
    MakeRule(rules, "alpha", false, false);
    const Bytes file = SceneTest::WriteObjectBytes(rules);
    const Bytes section = MetaStreamTest::FirstSection(file);
    const Bytes names = {2, 0, 0, 0, 5, 0, 0, 0, 'a', 'l', 'p', 'h', 'a', 4, 0, 0, 0, 'b', 'e', 't', 'a'};
    const ptrdiff_t namesAt = find(section, names);
    const ptrdiff_t alphaAt = find(section, text("alpha.runtime.prop"));
    const ptrdiff_t betaAt = find(section, text("beta.runtime.prop"));
    // A missing part would be found at section.size(). With beta below that and the chain names <
    // alpha < beta checked next, all three parts must be present.
    ASSERT_LT(betaAt, ptrdiff_t(section.size()));
    EXPECT_LT(namesAt, alphaAt);
    EXPECT_LT(alphaAt, betaAt);

    Rules empty;
    const Bytes emptySection = MetaStreamTest::FirstSection(SceneTest::WriteObjectBytes(empty));
    // Guards the step back of 8 bytes from the end in the next check.
    ASSERT_GE(emptySection.size(), 8u);
    EXPECT_EQ(Bytes(emptySection.end() - 8, emptySection.end()), (Bytes{8, 0, 0, 0, 0, 0, 0, 0}))
        << "a block of 8 bytes holding the count 0";
}

// Renaming onto a taken name frees the rule it replaces (the sanitizer
// sees a leak otherwise); renaming onto itself changes nothing.
TEST_F(RuleSets, RenameOntoATakenNameReplacesThatRule) {
    Rules rules;
    Rule* const moved = rules.AddRule(String("a"));
    rules.AddRule(String("b"));
    rules.RenameRule(String("a"), String("a"));
    EXPECT_EQ(rules.FindRule(String("a")), moved);
    rules.RenameRule(String("missing"), String("b"));
    rules.RenameRule(String("a"), String("b"));
    Set<String> names;
    rules.GetRuleNames(names);
    EXPECT_EQ(names, (Set<String>{String("b")}));
    // The pointer has to be that of the rule first added as "a", not the one that held the name
    // "b" before.
    EXPECT_EQ(rules.FindRule(String("b")), moved);
}

TEST_F(RuleSets, LoadingDropsChildGroupsBesideItemsAndMarksTheStream) {
    Rule rule;
    rule.mFlags.mFlags |= Rule::eFlag_NoRuntimeProperties;
    rule.mConditions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("door open"), false);
    // A child group beside an item in the same group is the combination that the fix-up removes.
    rule.mConditions.mLogicGroups.AddElement();
    // Written as it is held; the writer's own fix-up comes after the members.
    MetaStream_Binary writer;
    const Ptr<DataStream> target = DataStreamMemory::Create(Symbol("rule.bin"));
    ASSERT_TRUE(writer.Open(target, MetaStream::eMetaStream_Write));
    ASSERT_EQ(MetaSerializeFull(&writer, &rule, GetMetaClassDescription<Rule>()), eMetaOp_Succeed);
    writer.Close();
    // Writing changes the object too: the group went into the stream first and was dropped from
    // memory afterwards. The reader below therefore meets the group and has to drop it by itself.
    EXPECT_EQ(rule.mConditions.mLogicGroups.GetSize(), 0);

    MetaStream_Binary reader;
    ASSERT_TRUE(reader.Open(MetaStreamTest::StreamOf(MetaStreamTest::BytesOf(target)), MetaStream::eMetaStream_Read));
    Rule read;
    ASSERT_EQ(MetaSerializeFull(&reader, &read, GetMetaClassDescription<Rule>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mConditions.mLogicGroups.GetSize(), 0);
    // The flag tells the stream's user that what was loaded differs from what the stream holds.
    EXPECT_TRUE(reader.GetFlags() & MetaStream::eStreamFlag_Converted);
    EXPECT_TRUE(read.GetRuntimePropertiesHandle().IsEmpty()) << "flag 0x40: no runtime set";
    reader.Close();
}

} // namespace
