// Visibility conditions as data: their stored form against bytes laid out
// here (a bool is one byte "1" or "0", Flags a bare word, the downstream
// conditions and the script text are blocked), the rule that follows the
// members only when it holds something, and copies, merges and owners that
// each keep a rule of their own.

#include "../metastream/MetaStreamFixture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace MetaStreamTest;

// The members: die-off flag, flags, downstream node types and budget, script.
Bytes StoredMembers(bool diesOff, uint32_t flags, uint32_t nodeTypes, int32_t maxEvals, const std::string& script) {
    // The result is compared byte for byte, so the order here is the stored order. The two Block
    // calls wrap their contents separately: node types and budget share one block, and the script
    // gets its own even when it is empty.
    return ByteWriter()
        .U8(diesOff ? '1' : '0')
        .U32(flags)
        .Block(ByteWriter().U32(nodeTypes).I32(maxEvals).bytes)
        .Block(ByteWriter().Str(script).bytes)
        .bytes;
}

// A rule that holds one condition item.
void GiveRuleAnItem(DlgVisibilityConditions& conditions, const char* ruleName) {
    // GetRule makes the rule if there is none and sets bit 0x1 in the conditions' flags, so this
    // helper changes more than the rule. The conditions keep ownership. The added item makes
    // HasRule(true) answer true.
    Rule* const rule = conditions.GetRule();
    rule->mName = ruleName;
    rule->mConditions.FindOrAddItem(String("door"), true);
}

class DlgVisibilityStored : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override { StopHandleRegistry(); }
};

TEST_F(DlgVisibilityStored, AnEmptyRuleIsLeftOutWithItsBitWrittenClear) {
    DlgVisibilityConditions written;
    written.mbDiesOff = true;
    // A bit other than the rule bit, to show that clearing the rule bit for the write leaves the
    // rest alone: 0x10 becomes 0x11 once the rule exists, is stored as 0x10, then reads 0x11
    // again.
    written.mFlags.mFlags = 0x10;
    written.mDownstreamVisCond.mNodeTypeFlags.mFlags = 0x8;
    written.mScriptVisCond = "return seen";
    // This call creates the empty rule; without it the flags would stay 0x10 and the next
    // assertion would fail.
    ASSERT_NE(written.GetRule(), nullptr);
    ASSERT_EQ(written.mFlags.mFlags, 0x11u);

    // The budget is never set above, so -999 is its default. Nothing follows the script block, as
    // the empty rule is not stored.
    const Bytes stored = StoredMembers(true, 0x10, 0x8, -999, "return seen");
    EXPECT_EQ(FirstSection(WriteObject(written)), stored) << console.Text();
    EXPECT_EQ(written.mFlags.mFlags, 0x11u) << "the bit comes back after the write";
    // HasRule(false) asks only whether a rule exists; HasRule(true) also wants it to hold
    // something.
    EXPECT_TRUE(written.HasRule(false));
    EXPECT_FALSE(written.HasRule(true));

    DlgVisibilityConditions read;
    // The target starts with a filled rule, so the read has to remove one, not merely refrain from
    // making one.
    GiveRuleAnItem(read, "stale");
    ASSERT_EQ(ReadObject(MakeVersion5(stored), read), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(read.mbDiesOff);
    EXPECT_EQ(read.mFlags.mFlags, 0x10u);
    EXPECT_EQ(read.mDownstreamVisCond.mNodeTypeFlags.mFlags, 0x8u);
    EXPECT_EQ(read.mDownstreamVisCond.mMaxNumNodeEvals, -999);
    EXPECT_EQ(std::string(read.mScriptVisCond.c_str()), "return seen");
    EXPECT_FALSE(read.HasRule(false)) << "a stored clear bit drops the rule read into";
}

TEST_F(DlgVisibilityStored, ARuleThatHoldsSomethingFollowsTheMembers) {
    DlgVisibilityConditions written;
    GiveRuleAnItem(written, "gate");
    const Bytes file = WriteObject(written);
    const Bytes section = FirstSection(file);
    // Only the rule bit is set, by GetRule inside the helper; the other values are defaults.
    const Bytes members = StoredMembers(false, 0x1, 0, -999, "");
    // This must stop the test on failure: the iterator arithmetic below would run past the end of
    // a shorter section.
    ASSERT_GT(section.size(), members.size()) << console.Text();
    EXPECT_EQ(Bytes(section.begin(), section.begin() + std::ptrdiff_t(members.size())), members);

    // The rule's own stored form is what follows.
    const Bytes rule = FirstSection(WriteObject(*written.GetRule()));
    EXPECT_EQ(Bytes(section.begin() + std::ptrdiff_t(members.size()), section.end()), rule);

    // The target has no rule yet, so the one found afterwards can only come from the stream.
    DlgVisibilityConditions read;
    ASSERT_EQ(ReadObject(file, read), eMetaOp_Succeed) << console.Text();
    ASSERT_TRUE(read.HasRule(true));
    EXPECT_EQ(std::string(read.GetRule()->mName.c_str()), "gate");
    // Passing false looks the item up without adding it, so a non-null answer proves it was
    // stored.
    EXPECT_NE(read.GetRule()->mConditions.FindOrAddItem(String("door"), false), nullptr);
}

uint32_t ChecksumOf(DlgVisibilityConditions& conditions) {
    // Each call starts from zero, which makes the results of separate objects comparable.
    MetaComputeChecksumRecord record = {0, false};
    PerformMetaOperationDefault(&conditions, GetMetaClassDescription<DlgVisibilityConditions>(), nullptr,
                                eMetaOpComputeChecksum, &record);
    return record.mCrc;
}

// The checksum sees what a write stores: an empty rule counts as none, one
// that holds something counts.
TEST_F(DlgVisibilityStored, TheChecksumLeavesAnEmptyRuleOut) {
    DlgVisibilityConditions plain;
    plain.mScriptVisCond = "return seen";
    DlgVisibilityConditions emptyRule;
    emptyRule.mScriptVisCond = "return seen";
    emptyRule.GetRule();
    DlgVisibilityConditions fullRule;
    fullRule.mScriptVisCond = "return seen";
    GiveRuleAnItem(fullRule, "gate");

    EXPECT_EQ(ChecksumOf(emptyRule), ChecksumOf(plain));
    // Computing the checksum leaves the empty rule in place.
    EXPECT_TRUE(emptyRule.HasRule(false));
    EXPECT_NE(ChecksumOf(fullRule), ChecksumOf(plain));
}

TEST(DlgVisibilityConditions, TheRuleIsMadeOnceAsADialogRule) {
    DlgVisibilityConditions conditions;
    // This has to be asked before the first GetRule, which would create the rule.
    EXPECT_FALSE(conditions.HasRule(false));
    Rule* const rule = conditions.GetRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(conditions.GetRule(), rule);
    EXPECT_EQ(conditions.mFlags.mFlags & DlgVisibilityConditions::kFlagHasRule, DlgVisibilityConditions::kFlagHasRule);
    EXPECT_EQ(rule->mFlags.mFlags & 0x2u, 0u);
    EXPECT_EQ(rule->mFlags.mFlags & uint32_t(Rule::eFlag_Dialog), uint32_t(Rule::eFlag_Dialog));
    EXPECT_EQ(rule->GetGameLogicHandle(), *GetGameLogicPropertiesHandle());
}

// Copies and merges: what the target ends with. Each copy's rule is its
// own, so deleting the source afterwards leaves it whole (ASan).
TEST(DlgVisibilityConditions, CopyAndMergeTakeTheirParts) {
    // A copy replaces every part, so an empty source script clears the target's. A merge combines
    // node types (0x4 with 0x2 gives 0x6), keeps a die-off flag already set, and takes the rule or
    // script only where the source has one.
    const struct {
        const char* name;
        bool merge;
        bool sourceRule;     // the source's rule holds an item
        bool targetRule;     // the target had a rule of its own
        const char* sourceScript;
        bool expectRule;     // the target holds a rule with an item
        const char* expectRuleName;
        const char* expectScript;
        bool expectDiesOff;
        uint32_t expectNodeTypes;
    } cases[] = {
        {"copy drops the own rule", false, false, true, "", false, "", "", false, 0x2},
        {"copy takes the rule and script", false, true, true, "return x", true, "source", "return x", false, 0x2},
        {"merge keeps the own rule and script", true, false, true, "", true, "target", "return mine", true, 0x6},
        {"merge takes a rule and a script", true, true, false, "return x", true, "source", "return x", true, 0x6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held on the heap so that it can be destroyed before the target is checked.
        auto source = std::make_unique<DlgVisibilityConditions>();
        if (c.sourceRule)
            GiveRuleAnItem(*source, "source");
        source->mScriptVisCond = c.sourceScript;
        source->mDownstreamVisCond.mNodeTypeFlags.mFlags = 0x2;

        DlgVisibilityConditions target;
        if (c.targetRule)
            GiveRuleAnItem(target, "target");
        // These values differ from the source's, so each expectation shows which side won.
        target.mbDiesOff = true;
        target.mScriptVisCond = "return mine";
        target.mDownstreamVisCond.mNodeTypeFlags.mFlags = 0x4;

        if (c.merge)
            target.Merge(*source);
        else
            target.Copy(*source);
        // From here a rule shared with the source would be a dangling pointer.
        source.reset();

        EXPECT_EQ(target.HasRule(true), c.expectRule);
        // Calling GetRule where no rule is expected would create one.
        if (c.expectRule)
            EXPECT_EQ(std::string(target.GetRule()->mName.c_str()), c.expectRuleName);
        EXPECT_EQ(std::string(target.mScriptVisCond.c_str()), c.expectScript);
        EXPECT_EQ(target.mbDiesOff, c.expectDiesOff);
        EXPECT_EQ(target.mDownstreamVisCond.mNodeTypeFlags.mFlags, c.expectNodeTypes);
    }
}

TEST(DlgVisibilityConditions, OwnersCopiedThroughTheirDescriptionKeepRulesOfTheirOwn) {
    MetaClassDescription* const description = GetMetaClassDescription<DlgVisibilityConditionsOwner>();
    auto* const source = static_cast<DlgVisibilityConditionsOwner*>(description->New());
    ASSERT_NE(source, nullptr);
    GiveRuleAnItem(source->mVisCond, "shared?");
    // Watches the source's conditions; the copy must not take over this link, hence the null slot
    // expected below.
    WeakPtr<DlgVisibilityConditions> weak(&source->mVisCond);

    auto* const copy = static_cast<DlgVisibilityConditionsOwner*>(description->New());
    ASSERT_NE(copy, nullptr);
    // Destroy ends the object but keeps its storage, which CopyConstruct then builds into.
    // Skipping it would overwrite a live object.
    description->Destroy(copy);
    description->CopyConstruct(copy, source);
    EXPECT_EQ(copy->mVisCond.GetWeakPointerSlot(), nullptr);
    // Differing pointers do not prove the rule was copied, since GetRule makes a missing one; the
    // item and name checks after the source is gone do.
    EXPECT_NE(copy->mVisCond.GetRule(), source->mVisCond.GetRule());

    description->Delete(source);
    EXPECT_EQ(weak.Get(), nullptr);
    ASSERT_TRUE(copy->mVisCond.HasRule(true));
    EXPECT_EQ(std::string(copy->mVisCond.GetRule()->mName.c_str()), "shared?");
    description->Delete(copy);
}

} // namespace
