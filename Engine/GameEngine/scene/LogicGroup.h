#pragma once

// A tree of conditions or actions over property sets. The leaves are items:
// property sets whose own keys name the keys to test or change and hold the
// operands, with per-key comparison, negation and action kinds. An item's
// name picks its target: the game-logic set ("Game Logic" or empty), a live
// agent's property set, or a dialog node's execution count.
//
// A group holds either items or child groups; when it has items, its child
// groups are ignored, and loading drops them. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

class LogicGroup {
public:
    // mOperator and mGroupOperator.
    enum Operator : int32_t {
        eOperator_All = 1,
        eOperator_Any = 2,
    };
    // mType: a kind tag kept with the group.
    enum Type : int32_t {
        eType_Conditions = 1,
        eType_Actions = 2,
    };
    // Per-key comparison kinds: target against the item's value.
    enum Comparison : int32_t {
        eCompare_Equal = 0,
        eCompare_Less = 1,
        eCompare_Greater = 2,
        eCompare_LessOrEqual = 3,
        eCompare_GreaterOrEqual = 4,
    };
    // Per-key action kinds.
    enum Action : int32_t {
        eAction_Set = 0,
        eAction_Add = 1,
        eAction_Subtract = 2,
    };

    // Property flag set on every item.
    static constexpr uint32_t kItemPropertyFlag = 0x20;

    class LogicItem : public PropertySet {
    public:
        LogicItem();
        LogicItem(const LogicItem& source);
        LogicItem& operator=(const LogicItem& source);
        ~LogicItem() = default;

        // Items are bigger than the property-set pool's blocks.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
        static void* operator new(size_t, void* place) noexcept { return place; }
        static void operator delete(void*, void*) noexcept {}

        // The property set (keys and parents), the name and the three maps.
        void CopyFrom(const LogicItem& source);

        // "{" + 8-4-4-4-12 characters separated by dashes + "}": 38 in all.
        static bool IsDialogNodeId(const String& name);
        bool NamesGameLogic() const;

        // A live agent named by the item replaces the target by its
        // property set; any other name leaves it.
        void ResolveTarget(Handle<PropertySet>& target) const;
        // The target's value of `key` (searching parents) and its type; null
        // and no type when it has none. `countStorage` holds the execution
        // count a dialog-node item answers.
        void* GetTargetValue(Symbol key, const Handle<PropertySet>& target, MetaClassDescription*& outType,
                             int32_t& countStorage);
        // GetTargetValue for an own key, null when the types differ.
        void* GetOperandTarget(KeyInfo& key, const Handle<PropertySet>& target, MetaClassDescription*& outType,
                               int32_t& countStorage);
        // The item's own keys in key order, combined under `op`.
        bool TestConditions(const Handle<PropertySet>& target, int32_t op);
        // Every own key is applied; false when any could not be. A
        // dialog-node item changes nothing: a change of the execution count
        // is reported on the console instead.
        bool PerformActions(const Handle<PropertySet>& target);

        int32_t GetComparison(Symbol key) const;
        bool IsNegated(Symbol key) const;
        int32_t GetAction(Symbol key) const;

        String mName;
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int32_t> mKeyComparisonList;
        Map<Symbol, int32_t> mKeyActionList;
    };

    using ItemMap = Map<String, LogicItem>;

    LogicGroup() = default;
    LogicGroup(int32_t type, const char* name) : mType(type), mName(name) {}

    // False for an empty or unloadable handle; true for an empty group;
    // else TestConditions.
    bool Evaluate(const Handle<PropertySet>& target);
    bool IsEmpty() const;
    // Items in name order under mOperator, else child groups under
    // mGroupOperator; the last result, false when nothing was tested.
    bool TestConditions(const Handle<PropertySet>& target);
    // Every item (or, without items, every child group); the AND of all.
    bool PerformActions(const Handle<PropertySet>& target);
    // The "Game Logic" item gets the set as its only parent; without such an
    // item the child groups do.
    void SetGameLogicParent(const Handle<PropertySet>& gameLogic);
    void ClearGameLogicParents();
    // Child groups first; a group with items and child groups loses the
    // child groups and sets `changed`.
    void DropChildrenOfItemGroups(bool& changed);
    // Operators and type back to 1, items and child groups gone; the name stays.
    void Clear();

    // The item of that name ("Game Logic" for an empty one), made when asked.
    LogicItem* FindOrAddItem(const String& name, bool bCreate);

    int32_t mOperator = eOperator_All;
    ItemMap mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eOperator_All;
    int32_t mType = eType_Conditions;
    String mName = "0";
};

ENGINE_CLASS_TYPE_NAME(LogicGroup);
ENGINE_TYPE_NAME(LogicGroup::LogicItem, "class LogicGroup::LogicItem");

// Members: mOperator, mItems, mLogicGroups, mGroupOperator, mType, mName.
template <>
struct MetaClassBuilder<LogicGroup> {
    static void Build(MetaClassDescription& description);
};
// Members: Baseclass_PropertySet, mName, mKeyNegateList, mKeyComparisonList,
// mKeyActionList.
template <>
struct MetaClassBuilder<LogicGroup::LogicItem> {
    static void Build(MetaClassDescription& description);
};

extern template class Map<String, LogicGroup::LogicItem>;
extern template struct MapMeta<String, LogicGroup::LogicItem, std::less<String>>;
