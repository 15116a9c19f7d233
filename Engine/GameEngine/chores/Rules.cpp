/*
 * Keeps a set of rules by name, runs them together, and reads or writes them as one resource. The
 * map owns its rules through raw pointers, so the methods that drop an entry also delete its rule.
 * The game-logic handle is shared: it is passed on to the rules already held when it changes, and
 * to a new rule when AddRule makes one. The serializer stores the plain members through the
 * default walk and the rules in a block of its own.
 */
#include "GameEngine/chores/Rules.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"

#include <cstddef>
#include <iterator>
#include <new>

// Rules.h declares Map<String, Rule*> as an extern template, so its code has to be emitted by one
// source file, which is this one.
template class LengthCheckedTree<Rules::RuleMap::Base>;
template class TreeContainerBase<Rules::RuleMap::Base>;
template class Map<String, Rule*>;

Rules::Rules() {
    // The map is still empty here, so this just stores the handle that later rules are attached
    // to.
    SetLogicProps(*GetGameLogicPropertiesHandle());
    mFlags.mFlags |= kFlag_Inactive;
}

Rules::~Rules() { DeleteAllRules(); }

void Rules::SetLogicProps(const Handle<PropertySet>& gameLogic) {
    mhLogicProps = gameLogic;
    for (auto& [name, rule] : mRuleMap)
        if (rule)
            rule->AttachToGameLogic(gameLogic);
}

void Rules::SetActive(bool bActive) {
    if (bActive)
        mFlags.mFlags &= ~kFlag_Inactive;
    else
        mFlags.mFlags |= kFlag_Inactive;
}

void Rules::Execute() {
    // The walk holds an iterator into the map, so the entry being run has to stay in the map until
    // its Execute returns.
    for (auto& [name, rule] : mRuleMap)
        if (rule)
            rule->Execute();
}

Rule* Rules::AddRule(const String& name) {
    if (Rule* const existing = FindRule(name)) {
        ConsolePrintf("rules: a rule named \"%s\" exists\n", name.c_str());
        return existing;
    }
    Rule* const rule = new Rule();
    rule->mName = name;
    // SetLogicProps reaches the rules held at the time of its call, so a rule added later has to
    // be attached here.
    rule->AttachToGameLogic(mhLogicProps);
    mRuleMap[name] = rule;
    return rule;
}

void Rules::RemoveRule(const String& name) {
    const auto it = mRuleMap.find(name);
    if (it == mRuleMap.end()) {
        ConsolePrintf("rules: no rule named \"%s\" to delete\n", name.c_str());
        return;
    }
    // Erasing the entry would drop the pointer without freeing the rule, so the delete comes
    // first.
    delete it->second;
    mRuleMap.erase(it);
}

void Rules::RenameRule(const String& oldName, const String& newName) {
    const auto it = mRuleMap.find(oldName);
    if (it == mRuleMap.end() || oldName == newName)
        return;
    Rule* const rule = it->second;
    // A map key cannot be changed in place, so the entry is taken out and filed again. The Rule
    // object itself survives, and pointers to it stay good.
    mRuleMap.erase(it);
    // A rule already under the new name would be lost from the map: it goes.
    Rule*& slot = mRuleMap[newName];
    // A slot that operator[] has just made holds null, and deleting null does nothing. If "B"
    // already holds a rule, renaming "A" to "B" frees that rule before A's takes the slot.
    delete slot;
    slot = rule;
    if (rule)
        rule->mName = newName;
}

void Rules::ToggleRuleOneShot(const String& name) {
    if (Rule* const rule = FindRule(name))
        rule->ToggleOneShot();
}

Rule* Rules::FindRule(const String& name) const {
    const auto it = mRuleMap.find(name);
    return it == mRuleMap.end() ? nullptr : it->second;
}

void Rules::GetRuleNames(Set<String>& names) const {
    for (const auto& [name, rule] : mRuleMap)
        names.insert(name);
}

void Rules::DeleteAllRules() {
    for (auto& [name, rule] : mRuleMap)
        delete rule;
    mRuleMap.clear();
}

// ---- Description -------------------------------------------------------------------------

namespace RulesDetail {

// The members, then a block with the set of rule names and each rule in
// name order. Reading makes a rule for every stored name.
int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    Rules* const rules = static_cast<Rules*>(object);
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    // Covers mFlags and mhLogicProps; mRuleMap is marked as not serialised and is handled by the
    // block below.
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    stream->BeginBlock();
    Set<String> names;
    // Reading replaces the collection: the old rules go and the empty set is filled from the
    // stream. Writing fills the set from the map instead.
    if (stream->IsReading())
        rules->DeleteAllRules();
    else
        rules->GetRuleNames(names);
    MetaClassDescription* const setType = GetMetaClassDescription<Set<String>>();
    bool bDone = PerformMetaOperation(&names, setType, nullptr, eMetaOpSerialize, &MetaOperation_Serialize,
                                      stream) == eMetaOp_Succeed;
    MetaClassDescription* const ruleType = GetMetaClassDescription<Rule>();
    for (const String& name : names) {
        if (!bDone || stream->HasError())
            break;
        Rule* rule = rules->FindRule(name);
        if (stream->IsReading()) {
            // A rule that cannot be made fails the read; no entry is left without one.
            rule = new (std::nothrow) Rule();
            if (!rule) {
                bDone = false;
                break;
            }
            // Filed before its content is read, so a rule whose read fails is still owned by the
            // map and freed with it.
            rules->mRuleMap[name] = rule;
        }
        if (!rule)
            continue;
        bDone = PerformMetaOperation(rule, ruleType, nullptr, eMetaOpSerialize, &MetaOperation_Serialize,
                                     stream) == eMetaOp_Succeed;
    }
    // Reached after a failure too, because the loop breaks rather than returns; this keeps the
    // block opened above closed.
    stream->EndBlock();
    // Set after the member walk, so the stored flag does not decide: a collection that has just
    // been read stays inactive until SetActive(true).
    rules->mFlags.mFlags |= Rules::kFlag_Inactive;
    return bDone && !stream->HasError() ? eMetaOp_Succeed : eMetaOp_Fail;
}

} // namespace RulesDetail

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Rules>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    static MetaOperationDescription operations[2]{};
    description.mpExt = Rules::kExtension;
    const ContainerMeta::MemberLayout layout[] = {
        {"mFlags", META_MEMBER_OFFSET(Rules, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mhLogicProps", META_MEMBER_OFFSET(Rules, mhLogicProps), 0, GetMetaClassDescription<Handle<PropertySet>>()},
        {"mRuleMap", META_MEMBER_OFFSET(Rules, mRuleMap), MemberFlag_NotSerialized,
         GetMetaClassDescription<Rules::RuleMap>()},
    };
    // A member added to the layout needs a larger members array; this stops the build when the two
    // sizes differ.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &RulesDetail::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSetObjectName, &MetaOpReturnSuccess);
}
#pragma GCC diagnostic pop
