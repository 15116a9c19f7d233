#pragma once

// A rule: when its conditions hold on the game-logic set, its actions
// change that set; otherwise its else-actions do. A bool key "Inactive" in
// the rule's own runtime set switches it off, and a one-shot rule switches
// itself off after its actions ran. Rules live in rule collections or
// singly in dialog conditions. Main thread only.

#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/scene/LogicGroup.h"

#include <cstdint>

class PropertySet;
class ScriptCall;

class Rule {
public:
    enum Flag : uint32_t {
        eFlag_Constructed = 0x1 | 0x2,     // set by the constructor
        eFlag_Dialog = 0x4,                // made by dialog conditions and legacy dialogs
        eFlag_OneShot = 0x20,              // deactivates itself after its actions ran
        eFlag_NoRuntimeProperties = 0x40,  // loading makes no runtime set
    };
    static constexpr const char* kInactiveKey = "Inactive";

    // Attached to the current game-logic set.
    Rule();
    Rule(const Rule& source) = default;
    Rule& operator=(const Rule& source) = default;
    ~Rule() = default;

    // Keeps the handle and gives it to the conditions and actions as the
    // "Game Logic" items' parent; the else-actions are not attached.
    void AttachToGameLogic(const Handle<PropertySet>& gameLogic);
    // False only when the runtime set loads and "Inactive" is true there.
    bool IsActive();
    // "Inactive" = true in a runtime set that loads.
    void Deactivate();
    bool TestConditions();
    // True without effect for an inactive rule; false when the actions
    // failed; a one-shot rule deactivates after they succeeded.
    bool PerformActions();
    bool PerformElse();
    // The actions when active and the conditions hold, else the else-actions.
    bool Execute();
    // No items in the actions and the conditions.
    bool IsEmpty() const;
    // Empties the conditions and the actions (operators back to all, items
    // and child groups gone); the else-actions stay.
    void ClearConditionsAndActions();
    void ToggleOneShot() { mFlags.mFlags ^= eFlag_OneShot; }

    const Handle<PropertySet>& GetGameLogicHandle() const { return mhLogicProps; }
    const Handle<PropertySet>& GetRuntimePropertiesHandle() const { return mhRuntimeProps; }

    Handle<PropertySet> mhLogicProps;     // not stored
    String mName;
    String mRuntimePropName;
    String mAgentCategory;
    Flags mFlags;
    int32_t mUseCount = 0;                // script references; not stored
    Handle<PropertySet> mhRuntimeProps;   // not stored
    LogicGroup mConditions{LogicGroup::eType_Conditions, "0"};
    LogicGroup mActions{LogicGroup::eType_Actions, "0"};
    LogicGroup mElse{LogicGroup::eType_Actions, "0"};

private:
    bool PerformGroup(LogicGroup& group);
};

ENGINE_CLASS_TYPE_NAME(Rule);

// Class flags 0x804; members mName, mRuntimePropName, mFlags, mConditions,
// mActions, mElse, mAgentCategory; its serializer, and use counts (18, 19).
template <>
struct MetaClassBuilder<Rule> {
    static constexpr uint32_t kPresetFlags = 0x804;
    static void Build(MetaClassDescription& description);
};

// The rule a script argument stands for: a Rule object, or a handle of type
// Rule (loaded). A handle of another type is reported; null otherwise.
Rule* ScriptGetRule(const ScriptCall& call, int arg);
