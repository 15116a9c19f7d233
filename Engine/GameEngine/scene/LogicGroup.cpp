/*
 * Tests and applies trees of rules against property sets. A group walks its items, or its child
 * groups when it has no items; each item resolves its target once and then walks its own keys,
 * working on values through the meta operations of their type. Tests stop as soon as the operator
 * is settled, while actions run through the whole tree and write changes back with SetKeyValue.
 * Evaluate is the entry that loads the target and accepts an empty tree; calling TestConditions
 * directly skips both steps.
 */
#include "GameEngine/scene/LogicGroup.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/scene/Agent.h"

#include <cstddef>
#include <iterator>
#include <new>

// The header declares the Map and MapMeta instances extern, so code using them links against the
// definitions emitted here.
template class LengthCheckedTree<LogicGroup::ItemMap::Base>;
template class TreeContainerBase<LogicGroup::ItemMap::Base>;
template class Map<String, LogicGroup::LogicItem>;
template struct MapMeta<String, LogicGroup::LogicItem, std::less<String>>;

namespace LogicGroupDetail {

// The record starts as not equal, so an operation that leaves it untouched reads as a difference.
bool Equivalent(void* value, MetaClassDescription* type, const void* other) {
    MetaEquivalenceRecord record{false, other};
    PerformMetaOperation(value, type, nullptr, eMetaOpEquivalence, &MetaOpEquivalenceDefault, &record);
    return record.mbEqual;
}

// The comparison of kind `kind` between the target's value and the item's.
bool Compare(void* target, MetaClassDescription* type, const void* operand, int32_t kind) {
    // `operand` must point to a value of `type`: the operation receives a bare address and cannot
    // check it. GetOperandTarget ensures this for both callers.
    MetaComparisonRecord record{.mbEqual = false, .mbGreater = false, .mbLess = false, .mpOther = operand};
    PerformMetaOperation(target, type, nullptr, eMetaOpComparison, &MetaOperation_ComparisonDefault, &record);
    switch (kind) {
    case LogicGroup::eCompare_Less: return record.mbLess;
    case LogicGroup::eCompare_Greater: return record.mbGreater;
    case LogicGroup::eCompare_LessOrEqual: return record.mbEqual || record.mbLess;
    case LogicGroup::eCompare_GreaterOrEqual: return record.mbEqual || record.mbGreater;
    // eCompare_Equal would end here as false; TestConditions sends that kind to Equivalent
    // instead.
    default: return false;
    }
}

// Negation turns less into greater-or-equal and greater into less-or-equal.
int32_t Negated(int32_t kind) {
    // Swapping the kind is not the same as inverting the result: when a comparison sets none of
    // the three flags, both the plain and the negated form are false. For target 5 and operand 5,
    // a negated Less becomes GreaterOrEqual and holds through mbEqual.
    switch (kind) {
    case LogicGroup::eCompare_Less: return LogicGroup::eCompare_GreaterOrEqual;
    case LogicGroup::eCompare_GreaterOrEqual: return LogicGroup::eCompare_Less;
    case LogicGroup::eCompare_Greater: return LogicGroup::eCompare_LessOrEqual;
    case LogicGroup::eCompare_LessOrEqual: return LogicGroup::eCompare_Greater;
    default: return kind;
    }
}

// Whether the run of results may stop after `result` under `op`.
bool StopsAfter(int32_t op, bool result) {
    // False settles All and true settles Any. An operator with any other value never stops the
    // run, so the last result stands.
    return (op == LogicGroup::eOperator_All && !result) || (op == LogicGroup::eOperator_Any && result);
}

} // namespace LogicGroupDetail

using namespace LogicGroupDetail;

// ---- Items -------------------------------------------------------------------------------

LogicGroup::LogicItem::LogicItem() { SetFlags(kItemPropertyFlag); }

LogicGroup::LogicItem::LogicItem(const LogicItem& source) : PropertySet() {
    // The base is default-constructed rather than copied, so the flag is set here as in the
    // default constructor.
    SetFlags(kItemPropertyFlag);
    CopyFrom(source);
}

LogicGroup::LogicItem& LogicGroup::LogicItem::operator=(const LogicItem& source) {
    // CopyFrom clears this item before reading the source, so copying an item onto itself would
    // lose its keys and parents.
    if (this != &source)
        CopyFrom(source);
    return *this;
}

// Because this is noexcept, a new expression that gets null skips the constructor and yields null
// instead of throwing.
void* LogicGroup::LogicItem::operator new(size_t size) noexcept { return ::operator new(size, std::nothrow); }

void LogicGroup::LogicItem::operator delete(void* block) noexcept { ::operator delete(block); }

void LogicGroup::LogicItem::CopyFrom(const LogicItem& source) {
    // The copy below adds and overwrites but does not remove, so without these clears a key the
    // source lacks would survive.
    ClearParents(0);
    ClearKeys(false);
    CopyKeysAndParentsFrom(source, PropertySet::eCopy_Parents | PropertySet::eCopy_Overwrite);
    mName = source.mName;
    mKeyNegateList = source.mKeyNegateList;
    mKeyComparisonList = source.mKeyComparisonList;
    mKeyActionList = source.mKeyActionList;
}

bool LogicGroup::LogicItem::IsDialogNodeId(const String& name) {
    // The size test comes first and keeps the fixed indices in range. The dash positions follow
    // from the group lengths: 1 + 8 = 9, then 9 + 5 = 14, 19 and 24. The characters between are
    // not checked, so any name of this shape counts as a node id and is never looked up as an
    // agent.
    return name.size() == 38 && name[0] == '{' && name[37] == '}' && name[9] == '-' && name[14] == '-' &&
           name[19] == '-' && name[24] == '-';
}

bool LogicGroup::LogicItem::NamesGameLogic() const {
    return mName.empty() || mName == SettingKeys::kGameLogicItemName;
}

int32_t LogicGroup::LogicItem::GetComparison(Symbol key) const {
    const auto it = mKeyComparisonList.find(key);
    // The three per-key maps hold exceptions only: a key without an entry is compared for
    // equality, not negated, and set by an action.
    return it == mKeyComparisonList.end() ? eCompare_Equal : it->second;
}

bool LogicGroup::LogicItem::IsNegated(Symbol key) const {
    const auto it = mKeyNegateList.find(key);
    return it != mKeyNegateList.end() && it->second;
}

int32_t LogicGroup::LogicItem::GetAction(Symbol key) const {
    const auto it = mKeyActionList.find(key);
    return it == mKeyActionList.end() ? eAction_Set : it->second;
}

void LogicGroup::LogicItem::ResolveTarget(Handle<PropertySet>& target) const {
    if (NamesGameLogic() || IsDialogNodeId(mName))
        return;
    // This overwrites the handle it is given, so TestConditions and PerformActions pass a local
    // copy; the group's own target must still serve the next item.
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(mName));
    if (agent)
        target = agent->GetAgentPropertiesHandle();
}

// The pointer returned leads either into a stored value, possibly one held by a parent set, or to
// the caller's `countStorage`. It is borrowed, so callers must not delete it, and PerformActions
// changes the value through SetKeyValue rather than through this address.
void* LogicGroup::LogicItem::GetTargetValue(Symbol key, const Handle<PropertySet>& target,
                                            MetaClassDescription*& outType, int32_t& countStorage) {
    outType = nullptr;
    if (IsDialogNodeId(mName)) {
        if (key != SettingKeys::kExecutionCount)
            return nullptr;
        // The dialog manager keeps no execution counts yet: every node reads 0.
        countStorage = 0;
        outType = GetMetaClassDescription<int32_t>();
        return &countStorage;
    }
    PropertySet* const set = target.Get();
    if (!set)
        return nullptr;
    PropertySet::KeyInfo* const info = set->GetKeyInfo(key, nullptr, PropertySet::eLookup_WithParents);
    if (!info || info->mValue.IsEmpty())
        return nullptr;
    outType = info->mValue.GetType();
    return info->mValue.GetValueAddress();
}

// The target's value for one of the item's keys, when it has one of the
// key's type: a value of another type cannot be compared or combined, the
// operation would read the operand as the target's type.
void* LogicGroup::LogicItem::GetOperandTarget(KeyInfo& key, const Handle<PropertySet>& target,
                                              MetaClassDescription*& outType, int32_t& countStorage) {
    // On a type mismatch `outType` stays set although the result is null, so callers must test the
    // pointer and not the type.
    void* const current = GetTargetValue(key.mKeyName, target, outType, countStorage);
    return current && outType && key.mValue.GetType() == outType ? current : nullptr;
}

bool LogicGroup::LogicItem::TestConditions(const Handle<PropertySet>& target, int32_t op) {
    Handle<PropertySet> resolved = target;
    ResolveTarget(resolved);
    // An item without own keys never enters the loop and tests false under either operator.
    bool result = false;
    for (KeyInfo& key : GetKeyMap()) {
        MetaClassDescription* type = nullptr;
        int32_t count = 0;
        void* const current = GetOperandTarget(key, resolved, type, count);
        if (!current) {
            // A value that is missing or of another type ends the item as false even under Any,
            // and later keys are not tested.
            result = false;
            break;
        }
        const void* const operand = key.mValue.GetValueAddress();
        const int32_t kind = GetComparison(key.mKeyName);
        const bool bNegated = IsNegated(key.mKeyName);
        // Equality has no opposite kind, so its negation inverts the result: target 3 and operand
        // 3 give true, and negated true != true, which is false. The ordered kinds are swapped by
        // Negated instead.
        if (kind == eCompare_Equal)
            result = Equivalent(current, type, operand) != bNegated;
        else
            result = Compare(current, type, operand, bNegated ? Negated(kind) : kind);
        if (StopsAfter(op, result))
            break;
    }
    return result;
}

bool LogicGroup::LogicItem::PerformActions(const Handle<PropertySet>& target) {
    Handle<PropertySet> resolved = target;
    ResolveTarget(resolved);
    // A failed key clears the result but the loop goes on, so false can still mean that other keys
    // were changed.
    bool result = true;
    for (KeyInfo& key : GetKeyMap()) {
        MetaClassDescription* type = nullptr;
        int32_t count = 0;
        void* const current = GetOperandTarget(key, resolved, type, count);
        if (!current) {
            result = false;
            continue;
        }
        const void* const operand = key.mValue.GetValueAddress();
        const int32_t action = GetAction(key.mKeyName);
        void* computed = nullptr;
        const void* newValue = operand;
        if (action == eAction_Add || action == eAction_Subtract) {
            // The result goes into a fresh value because `current` may belong to a parent set and
            // must stay as it is. With target 5, Add and operand 2, `computed` becomes 7 and is
            // then written under the key in the resolved set.
            computed = type->New();
            MetaArithmeticRecord record{action == eAction_Add ? eMetaArithmetic_Add : eMetaArithmetic_Subtract,
                                        operand, computed};
            // A type without arithmetic must not write its default value.
            if (!computed || PerformMetaOperation(current, type, nullptr, eMetaOpArithmetic,
                                                  &MetaOperation_ArithmeticDefault, &record) != eMetaOp_Succeed) {
                // This exit bypasses the delete at the end of the loop, so the temporary is
                // released here.
                if (computed)
                    type->Delete(computed);
                result = false;
                continue;
            }
            newValue = computed;
        } else if (action != eAction_Set) {
            result = false;   // no defined result
            continue;
        }
        // An equal value is not written, so a value inherited from a parent gains no own key in
        // the target. For a dialog node, whose count reads 0, Set 0 therefore succeeds silently,
        // while Add 1 yields 1, differs and is reported as an error.
        if (!Equivalent(current, type, newValue)) {
            // The count belongs to the dialog manager, and writing it into the
            // target set would leave a stray "Execution Count" key there.
            if (IsDialogNodeId(mName)) {
                ConsolePrintf("ERROR: logic item \"%s\": the execution count of a dialog node is not written\n",
                              mName.c_str());
                result = false;
            } else if (PropertySet* const set = resolved.Get();
                       !set || !set->SetKeyValue(key.mKeyName, newValue, type, true)) {
                result = false;
            }
        }
        if (computed)
            type->Delete(computed);
    }
    return result;
}

// ---- Groups ------------------------------------------------------------------------------

bool LogicGroup::Evaluate(const Handle<PropertySet>& target) {
    if (!target.EnsureLoaded())
        return false;
    // This check has to precede TestConditions, which returns false when there is nothing to test.
    if (IsEmpty())
        return true;
    return TestConditions(target);
}

bool LogicGroup::IsEmpty() const {
    // An item counts even when it has no keys, so such a group is not empty. Child groups count
    // only if something in them holds an item, at any depth.
    if (!mItems.empty())
        return false;
    for (const LogicGroup& child : mLogicGroups)
        if (!child.IsEmpty())
            return false;
    return true;
}

bool LogicGroup::TestConditions(const Handle<PropertySet>& target) {
    bool result = false;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            // mOperator is used twice: among the keys inside an item and among the items
            // themselves.
            result = item.TestConditions(target, mOperator);
            if (StopsAfter(mOperator, result))
                break;
        }
        return result;
    }
    for (LogicGroup& child : mLogicGroups) {
        // A child group that is empty tests false here, since the acceptance of empty trees
        // applies to the root in Evaluate alone. Under All it fails its parent.
        result = child.TestConditions(target);
        if (StopsAfter(mGroupOperator, result))
            break;
    }
    return result;
}

bool LogicGroup::PerformActions(const Handle<PropertySet>& target) {
    bool result = true;
    if (!mItems.empty()) {
        // `&=` does not short-circuit, so an item still runs after an earlier one has failed. With
        // nothing to do the result is true, unlike in TestConditions.
        for (auto& [name, item] : mItems)
            result &= item.PerformActions(target);
        return result;
    }
    for (LogicGroup& child : mLogicGroups)
        result &= child.PerformActions(target);
    return result;
}

void LogicGroup::SetGameLogicParent(const Handle<PropertySet>& gameLogic) {
    // The search goes by map key and stops descending at the first group on a branch that has the
    // item.
    const auto it = mItems.find(String(SettingKeys::kGameLogicItemName));
    if (it == mItems.end()) {
        for (LogicGroup& child : mLogicGroups)
            child.SetGameLogicParent(gameLogic);
        return;
    }
    // Old parents go first, which is how ClearGameLogicParents detaches with an empty handle. The
    // parent adds no conditions or actions, because those loops cover own keys.
    it->second.ClearParents(0);
    it->second.AddParent(gameLogic, PropertySet::eAddParent_CheckDuplicateChild);
}

// An empty handle adds no parent.
void LogicGroup::ClearGameLogicParents() { SetGameLogicParent(Handle<PropertySet>()); }

void LogicGroup::DropChildrenOfItemGroups(bool& changed) {
    for (LogicGroup& child : mLogicGroups)
        child.DropChildrenOfItemGroups(changed);
    // Dropping the child groups changes no test or action result, since both ignore them once
    // there are items. `changed` is set but never reset, so the caller has to start it at false.
    if (!mItems.empty() && mLogicGroups.GetSize() > 0) {
        mLogicGroups.Truncate(0);
        changed = true;
    }
}

void LogicGroup::Clear() {
    mOperator = eOperator_All;
    mGroupOperator = eOperator_All;
    // A group built with eType_Actions is tagged as conditions after this. The tag affects neither
    // TestConditions nor PerformActions.
    mType = eType_Conditions;
    mItems.clear();
    mLogicGroups.Truncate(0);
}

LogicGroup::LogicItem* LogicGroup::FindOrAddItem(const String& name, bool bCreate) {
    // Both spellings share one entry, under the name SetGameLogicParent looks for.
    const String key = name.empty() ? String(SettingKeys::kGameLogicItemName) : name;
    const auto it = mItems.find(key);
    if (it != mItems.end())
        return &it->second;
    if (!bCreate)
        return nullptr;
    LogicItem& item = mItems[key];
    // The map creates the item without a name, and ResolveTarget goes by mName rather than the map
    // key, so the two must match.
    item.mName = key;
    return &item;
}

// ---- Descriptions ------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LogicGroup>::Build(MetaClassDescription& description) {
    // Static storage lets the member records outlive this call.
    static MetaMemberDescription members[6];
    const ContainerMeta::MemberLayout layout[] = {
        {"mOperator", META_MEMBER_OFFSET(LogicGroup, mOperator), 0, GetMetaClassDescription<int32_t>()},
        {"mItems", META_MEMBER_OFFSET(LogicGroup, mItems), 0, GetMetaClassDescription<LogicGroup::ItemMap>()},
        {"mLogicGroups", META_MEMBER_OFFSET(LogicGroup, mLogicGroups), 0,
         GetMetaClassDescription<DCArray<LogicGroup>>()},
        {"mGroupOperator", META_MEMBER_OFFSET(LogicGroup, mGroupOperator), 0, GetMetaClassDescription<int32_t>()},
        {"mType", META_MEMBER_OFFSET(LogicGroup, mType), 0, GetMetaClassDescription<int32_t>()},
        {"mName", META_MEMBER_OFFSET(LogicGroup, mName), 0, GetMetaClassDescription<String>()},
    };
    // The array size is written by hand; a field added to the layout alone stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<LogicGroup::LogicItem>::Build(MetaClassDescription& description) {
    using Item = LogicGroup::LogicItem;
    static MetaMemberDescription members[5];
    // The base entry stands for the keys and parents, so only the item's own four fields follow
    // it.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_PropertySet", 0, MemberFlag_BaseClass, GetMetaClassDescription<PropertySet>()},
        {"mName", META_MEMBER_OFFSET(Item, mName), 0, GetMetaClassDescription<String>()},
        {"mKeyNegateList", META_MEMBER_OFFSET(Item, mKeyNegateList), 0, GetMetaClassDescription<Map<Symbol, bool>>()},
        {"mKeyComparisonList", META_MEMBER_OFFSET(Item, mKeyComparisonList), 0,
         GetMetaClassDescription<Map<Symbol, int32_t>>()},
        {"mKeyActionList", META_MEMBER_OFFSET(Item, mKeyActionList), 0,
         GetMetaClassDescription<Map<Symbol, int32_t>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
