/*
 * Keeps an optional rule beside plain visibility settings and defines how the two are copied,
 * merged, stored and checksummed. A flag bit in mFlags announces the rule: GetRule creates the
 * rule and sets the bit, and a reader learns from the bit whether rule data follows the members.
 * Writing and checksumming share one path that hides an empty rule while it runs. Reading drops
 * the old rule, loads the members and then creates a rule if the bit arrived set.
 */
#include "GameEngine/dialog/DlgVisibilityConditions.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"

#include <cstddef>
#include <iterator>

namespace {

// Rule flag cleared on a dialog's rule.
constexpr uint32_t kRuleFlagDropped = 0x2;

} // namespace

DlgVisibilityConditions::DlgVisibilityConditions() = default;

// The weak pointer base starts anew, so nothing of the other's weak pointer state comes across.
DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other) : WeakPointerID() {
    Copy(other);
}

// Defined here, where Rule is a complete type, as destroying the owned rule requires.
DlgVisibilityConditions::~DlgVisibilityConditions() = default;

// With evaluate false only the flag bit is read, which does not prove that mpRule is set. With
// evaluate true the rule must also exist and hold something; it is not run.
bool DlgVisibilityConditions::HasRule(bool evaluate) const {
    if (!(mFlags.mFlags & kFlagHasRule))
        return false;
    return !evaluate || (mpRule && !mpRule->IsEmpty());
}

// Creates the rule on first use and so changes this object; use HasRule for a mere question. Later
// calls return the same rule, still owned here.
Rule* DlgVisibilityConditions::GetRule() {
    if (!mpRule) {
        mpRule = std::make_unique<Rule>();
        mpRule->AttachToGameLogic(*GetGameLogicPropertiesHandle());
        // Clears one bit and sets the dialog bit, leaving the rule's other flags as they were.
        mpRule->mFlags.mFlags = (mpRule->mFlags.mFlags & ~kRuleFlagDropped) | Rule::eFlag_Dialog;
        mFlags.mFlags |= kFlagHasRule;
    }
    return mpRule.get();
}

void DlgVisibilityConditions::Copy(const DlgVisibilityConditions& other) {
    // Without this test the reset below would destroy the very rule to be copied.
    if (&other == this)
        return;
    // Dropped first, so that no old rule remains when the other has none.
    mpRule.reset();
    if ((other.mFlags.mFlags & kFlagHasRule) && other.mpRule)
        mpRule = std::make_unique<Rule>(*other.mpRule);
    mFlags = other.mFlags;
    mbDiesOff = other.mbDiesOff;
    mDownstreamVisCond = other.mDownstreamVisCond;
    mScriptVisCond = other.mScriptVisCond;
}

// Lays the other's settings over these. A rule with content replaces this one's rule outright, as
// a non-empty script condition does; empty ones leave what is here.
void DlgVisibilityConditions::Merge(const DlgVisibilityConditions& other) {
    if (&other == this)
        return;
    if (other.HasRule(true)) {
        mpRule = std::make_unique<Rule>(*other.mpRule);
        mFlags.mFlags |= kFlagHasRule;
    }
    mbDiesOff = mbDiesOff || other.mbDiesOff;
    if (!other.mScriptVisCond.empty())
        mScriptVisCond = other.mScriptVisCond;
    // Node type flags are united, so 0x1 and 0x4 give 0x5; mMaxNumNodeEvals keeps this object's
    // value.
    mDownstreamVisCond.mNodeTypeFlags.mFlags |= other.mDownstreamVisCond.mNodeTypeFlags.mFlags;
}

// The stored form: the members, then the rule when bit 0 of mFlags is set.
struct DlgVisibilityConditionsStream {
    // While it lives, an empty rule is left out: bit 0 reads clear.
    class EmptyRuleLeftOut {
    public:
        // The flags are saved before the body may change them; the rule itself is not touched.
        explicit EmptyRuleLeftOut(DlgVisibilityConditions& conditions)
            : mConditions(conditions), mSavedFlags(conditions.mFlags.mFlags) {
            // Also true when the bit is set but no rule exists, so while the guard lives a set bit
            // means mpRule can be followed.
            if (conditions.HasRule(false) && !conditions.HasRule(true))
                conditions.mFlags.mFlags &= ~DlgVisibilityConditions::kFlagHasRule;
        }
        // Puts the whole flag word back on every way out, so other changes made to it meanwhile
        // are lost.
        ~EmptyRuleLeftOut() { mConditions.mFlags.mFlags = mSavedFlags; }
        EmptyRuleLeftOut(const EmptyRuleLeftOut&) = delete;
        EmptyRuleLeftOut& operator=(const EmptyRuleLeftOut&) = delete;

    private:
        DlgVisibilityConditions& mConditions;
        const uint32_t mSavedFlags;
    };

    static DlgVisibilityConditions* Of(void* object) { return static_cast<DlgVisibilityConditions*>(object); }

    // The rule's own operation, else the default.
    static int32_t OnRule(Rule& rule, int32_t id, MetaOperation fallback, void* userData) {
        return PerformMetaOperation(&rule, GetMetaClassDescription<Rule>(), nullptr, id, fallback, userData);
    }

    // The members, then the rule as a write stores them: an empty rule is
    // left out.
    static int32_t AsWritten(DlgVisibilityConditions& conditions, MetaClassDescription* description,
                             MetaMemberDescription* member, int32_t id, MetaOperation membersStep, void* userData) {
        // Must come before the members step, because mFlags is itself a member: an empty rule with
        // flags 0x1 is stored as 0x0, and the object has 0x1 again afterwards.
        const EmptyRuleLeftOut leftOut(conditions);
        const int32_t members = membersStep(&conditions, description, member, userData);
        if (members != eMetaOp_Succeed || !conditions.HasRule(false))
            return members;
        return OnRule(*conditions.mpRule, id, membersStep, userData);
    }

    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
        auto* const stream = static_cast<MetaStream*>(userData);
        if (!object || !stream)
            return eMetaOp_Fail;
        DlgVisibilityConditions& conditions = *Of(object);
        if (stream->IsReading()) {
            // Makes GetRule below build a fresh rule, and leaves none behind when the stream holds
            // none.
            conditions.mpRule.reset();
            // Loads mFlags, on which the next test relies, so the members must be read before the
            // rule.
            const int32_t members = MetaOperation_Serialize(object, description, member, stream);
            if (members != eMetaOp_Succeed || !conditions.HasRule(false))
                return members;
            // The new rule is attached and flagged before its stored content is read into it.
            Rule* const rule = conditions.GetRule();
            return rule ? OnRule(*rule, eMetaOpSerialize, MetaOperation_Serialize, stream) : kDlgOutOfMemory;
        }
        return AsWritten(conditions, description, member, eMetaOpSerialize, MetaOperation_Serialize, stream);
    }

    // Follows the choice Serialize made: an empty rule is skipped when writing, but a rule that
    // was read is finished even if empty.
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* userData) {
        auto* const stream = static_cast<MetaStream*>(userData);
        if (!object || !stream)
            return eMetaOp_Fail;
        DlgVisibilityConditions& conditions = *Of(object);
        const int32_t members = MetaOperation_SerializeFinish(object, description, member, stream);
        if (members != eMetaOp_Succeed || !conditions.mpRule || !conditions.HasRule(false))
            return members;
        if (!stream->IsReading() && conditions.mpRule->IsEmpty())
            return members;
        return OnRule(*conditions.mpRule, eMetaOpSerializeFinish, MetaOperation_SerializeFinish, stream);
    }

    // Takes the same path as a write, so an empty rule adds nothing to the checksum.
    static int32_t Checksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* record) {
        if (!object)
            return eMetaOp_Fail;
        return AsWritten(*Of(object), description, member, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum,
                         record);
    }

    // Goes by the pointer and not the flag bit, so an empty rule is visited too. The rule is
    // visited even if the members fail, and the members' failure is the one reported.
    static int32_t CollectObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* record) {
        if (!object)
            return eMetaOp_Fail;
        DlgVisibilityConditions& conditions = *Of(object);
        const int32_t members = MetaOperation_CollectObjects(object, description, member, record);
        if (!conditions.mpRule)
            return members;
        const int32_t rule = OnRule(*conditions.mpRule, eMetaOpCollectObjects, MetaOperation_CollectObjects, record);
        return members == eMetaOp_Succeed ? rule : members;
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgDownstreamVisibilityConditions>::Build(MetaClassDescription& description) {
    using D = DlgDownstreamVisibilityConditions;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mNodeTypeFlags", uint32_t(offsetof(D, mNodeTypeFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mMaxNumNodeEvals", uint32_t(offsetof(D, mMaxNumNodeEvals)), 0, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<DlgVisibilityConditions>::Build(MetaClassDescription& description) {
    using V = DlgVisibilityConditions;
    using S = DlgVisibilityConditionsStream;
    static MetaMemberDescription members[4];
    static MetaOperationDescription operations[5];
    description.mFlags |= kDlgDescriptionFlags;
    // The rule has no row here; Serialize and the other operations add it after these members. The
    // mFlags row is what carries the rule bit to a reader.
    const ContainerMeta::MemberLayout layout[] = {
        {"mbDiesOff", uint32_t(offsetof(V, mbDiesOff)), 0, GetMetaClassDescription<bool>()},
        {"mFlags", uint32_t(offsetof(V, mFlags)), MemberFlag_Tagged, GetMetaClassDescription<Flags>()},
        {"mDownstreamVisCond", uint32_t(offsetof(V, mDownstreamVisCond)), 0,
         GetMetaClassDescription<DlgDownstreamVisibilityConditions>()},
        {"mScriptVisCond", uint32_t(offsetof(V, mScriptVisCond)), 0, GetMetaClassDescription<String>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpFour, &MetaOpReturnSuccess);
    // These replace the default member-only handling, which would pass over the rule.
    ContainerMeta::Install(description, operations[1], eMetaOpSerialize, &S::Serialize);
    ContainerMeta::Install(description, operations[2], eMetaOpSerializeFinish, &S::SerializeFinish);
    ContainerMeta::Install(description, operations[3], eMetaOpComputeChecksum, &S::Checksum);
    ContainerMeta::Install(description, operations[4], eMetaOpCollectObjects, &S::CollectObjects);
}

void MetaClassBuilder<DlgVisibilityConditionsOwner>::Build(MetaClassDescription& description) {
    static MetaMemberDescription conditions{};
    description.mFlags |= kDlgDescriptionFlags;
    // Describing mVisCond is enough for the owner, since that type's own operations bring in the
    // rule.
    ContainerMeta::SetMember(conditions, "mVisCond", uint32_t(offsetof(DlgVisibilityConditionsOwner, mVisCond)), 0,
                             GetMetaClassDescription<DlgVisibilityConditions>());
    description.AddMember(&conditions);
}
#pragma GCC diagnostic pop
