/*
 * Runs game rules: a condition group is tested against the game-logic property set, and either the
 * action group or the else group is performed on it. Whether a rule is switched off is kept
 * outside the rule, as a key in a runtime property set that Serialize fetches by name on reading
 * and that IsActive and Deactivate use. Both action groups go through PerformGroup, so the
 * activity check and the one-shot switch-off are the same for them. The remaining code turns
 * script arguments into rules and describes the class to the meta system.
 */
#include "GameEngine/scene/Rule.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/script/ScriptObject.h"

#include <cstddef>
#include <iterator>

namespace RuleDetail {

Symbol InactiveKey() {
    static const Symbol key(Rule::kInactiveKey);
    return key;
}

} // namespace RuleDetail

using RuleDetail::InactiveKey;

Rule::Rule() {
    mFlags.mFlags = eFlag_Constructed;
    AttachToGameLogic(*GetGameLogicPropertiesHandle());
}

void Rule::AttachToGameLogic(const Handle<PropertySet>& gameLogic) {
    mhLogicProps = gameLogic;
    mConditions.SetGameLogicParent(gameLogic);
    mActions.SetGameLogicParent(gameLogic);
}

bool Rule::IsActive() {
    // A missing runtime set, a missing key and a false key all count as active. Deactivate
    // likewise does nothing without a runtime set, so a rule that has none cannot be switched off.
    PropertySet* const runtime = mhRuntimeProps.Get();
    bool bInactive = false;
    return !(runtime && runtime->GetKeyBool(InactiveKey(), bInactive, 1) && bInactive);
}

void Rule::Deactivate() {
    if (PropertySet* const runtime = mhRuntimeProps.Get())
        runtime->SetKeyBool(InactiveKey(), true);
}

bool Rule::TestConditions() { return IsActive() && mConditions.Evaluate(mhLogicProps); }

bool Rule::PerformGroup(LogicGroup& group) {
    if (!IsActive())
        return true;
    // Failure leaves before the one-shot step, so a one-shot rule whose actions failed stays
    // active and can be tried again.
    if (!group.PerformActions(mhLogicProps))
        return false;
    // This applies to the else group as well: a one-shot rule whose conditions do not hold at its
    // first Execute performs its else-actions and is then off.
    if (mFlags.mFlags & eFlag_OneShot)
        Deactivate();
    return true;
}

bool Rule::PerformActions() { return PerformGroup(mActions); }

bool Rule::PerformElse() { return PerformGroup(mElse); }

// For an inactive rule TestConditions is false without evaluating the conditions, so PerformElse
// is chosen, and its own activity check returns true at once. Executing a switched-off rule
// therefore changes nothing and reports success.
bool Rule::Execute() { return TestConditions() ? PerformActions() : PerformElse(); }

bool Rule::IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }

void Rule::ClearConditionsAndActions() {
    mConditions.Clear();
    const int32_t actionsType = mActions.mType;
    mActions.Clear();
    mActions.mType = actionsType;   // still the actions
}

// ---- Script arguments --------------------------------------------------------------------

Rule* ScriptGetRule(const ScriptCall& call, int arg) {
    const Ptr<ScriptObject> object = call.GetScriptObject(arg, true);
    if (!object || !object->GetObject())
        return nullptr;
    MetaClassDescription* const type = object->GetObjectDescription();
    // The object arrives as an untyped pointer, so the exact comparison of descriptions is what
    // makes each static_cast below valid. A new accepted type needs its own comparison before its
    // cast.
    if (type == GetMetaClassDescription<HandleObjectInfo>()) {
        HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(object->GetObject());
        if (info->GetDescription() != GetMetaClassDescription<Rule>()) {
            call.ArgError(arg, "the handle is not a rule");
            return nullptr;
        }
        // A rule behind a handle may not be in memory yet. If loading fails the caller gets null
        // without a script error, unlike the wrong-type case above.
        return info->EnsureIsLoaded() ? static_cast<Rule*>(info->GetObject()) : nullptr;
    }
    return type == GetMetaClassDescription<Rule>() ? static_cast<Rule*>(object->GetObject()) : nullptr;
}

// ---- Description -------------------------------------------------------------------------

namespace RuleDetail {

// Written without the game-logic parents; groups holding both items and
// child groups lose the children, which marks the stream as changed.
int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    Rule* const rule = static_cast<Rule*>(object);
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    rule->mConditions.ClearGameLogicParents();
    rule->mActions.ClearGameLogicParents();
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed) {
        // The parents were detached before serialising, so the failure exit must attach them again
        // too, or the rule would live on with conditions and actions cut off from the game-logic
        // set.
        rule->AttachToGameLogic(*GetGameLogicPropertiesHandle());
        return result;
    }
    bool bChanged = false;
    rule->mConditions.DropChildrenOfItemGroups(bChanged);
    rule->mActions.DropChildrenOfItemGroups(bChanged);
    if (bChanged) {
        stream->SetFlags(MetaStream::eStreamFlag_Converted);
        ConsolePrintf("rule \"%s\": child groups beside items were dropped\n", rule->mName.c_str());
    }
    if (stream->IsReading() && !(rule->mFlags.mFlags & Rule::eFlag_NoRuntimeProperties)) {
        // The set is found by name, so rules with the same runtime name share one set and one
        // switch. An empty name yields an empty handle, which leaves the rule active.
        rule->mhRuntimeProps = GetOrCreatePropertySet(Symbol(rule->mRuntimePropName));
        PropertySet* const runtime = rule->mhRuntimeProps.Get();
        // An existing key is left alone, so a rule that was already switched off stays off when it
        // is read again.
        if (runtime && !runtime->ExistKey(InactiveKey(), true))
            runtime->SetKeyBool(InactiveKey(), false);
    }
    rule->AttachToGameLogic(*GetGameLogicPropertiesHandle());
    return eMetaOp_Succeed;
}

// Only counts; neither this nor RemoveUse frees the rule, even when the count reaches zero.
int32_t AddUse(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++static_cast<Rule*>(object)->mUseCount;
    return eMetaOp_Succeed;
}

int32_t RemoveUse(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    --static_cast<Rule*>(object)->mUseCount;
    return eMetaOp_Succeed;
}

} // namespace RuleDetail

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Rule>::Build(MetaClassDescription& description) {
    // A chore resource keeps its enabled rule as a property value.
    MarkValueType(description);
    static MetaMemberDescription members[7];
    static MetaOperationDescription operations[4]{};
    // Member flag 4 on the name: the key of the rule in its collection.
    constexpr uint32_t kNameMemberFlag = 0x4;
    // Fields without a row, namely the two property set handles and the use count, are not
    // described here. Serialize sets the handles up again after a read.
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(Rule, mName), kNameMemberFlag, GetMetaClassDescription<String>()},
        {"mRuntimePropName", META_MEMBER_OFFSET(Rule, mRuntimePropName), 0, GetMetaClassDescription<String>()},
        {"mFlags", META_MEMBER_OFFSET(Rule, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mConditions", META_MEMBER_OFFSET(Rule, mConditions), 0, GetMetaClassDescription<LogicGroup>()},
        {"mActions", META_MEMBER_OFFSET(Rule, mActions), 0, GetMetaClassDescription<LogicGroup>()},
        {"mElse", META_MEMBER_OFFSET(Rule, mElse), 0, GetMetaClassDescription<LogicGroup>()},
        {"mAgentCategory", META_MEMBER_OFFSET(Rule, mAgentCategory), 0, GetMetaClassDescription<String>()},
    };
    // Stops the build when a row is added without enlarging the members array. The operations
    // array has no such check, so a fifth Install needs a larger array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &RuleDetail::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &MetaOperation_SerializeFinish);
    ContainerMeta::Install(description, operations[2], eMetaOpAddScriptReference, &RuleDetail::AddUse);
    ContainerMeta::Install(description, operations[3], eMetaOpRemoveScriptReference, &RuleDetail::RemoveUse);
}
#pragma GCC diagnostic pop
