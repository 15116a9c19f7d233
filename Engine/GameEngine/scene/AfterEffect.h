#pragma once

// The after-effect module ("module_after_effect.prop"): marks its agent for
// the after-effect pass and carries the agent's selectable switch, mirrored
// from the key "Selectable" and set directly by RenderSetAgentSelectableAE.
// Every after effect stands in one global list, oldest first, from
// construction to destruction. An agent whose set inherits the module gets
// one among its node's objects, which own it. Nothing reads the list yet.
// Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class Agent;
class PropertySet;

class AfterEffect : public ListNode<AfterEffect, 0> {
public:
    static constexpr const char* kModuleSetName = "module_after_effect.prop";
    static constexpr const char* kSelectableKey = "Selectable";

    using List = LinkedList<AfterEffect, 0>;

    // The module's key at its default: not selectable.
    static void BuildModuleProperties(PropertySet& set);
    // When the agent's property set inherits `module`, an after effect on the
    // agent's node that follows the agent's key; otherwise nothing.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's after effect, or null.
    static AfterEffect* FindForAgent(const Agent* agent);
    static const List& GetList();

    // Joins the list, not selectable.
    AfterEffect();
    // Stops following the key and leaves the list.
    ~AfterEffect();
    AfterEffect(const AfterEffect&) = delete;
    AfterEffect& operator=(const AfterEffect&) = delete;

    // Follows the agent's key (once) and takes its current value.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    void SetSelectable(bool bSelectable) { mSelectable = bSelectable; }
    bool IsSelectable() const { return mSelectable; }

private:
    friend struct MetaClassBuilder<AfterEffect>;

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhAgentProperties;
    bool mSelectable = false;
};

ENGINE_CLASS_TYPE_NAME(AfterEffect);

// One member, mSelectable ("bool").
template <>
struct MetaClassBuilder<AfterEffect> {
    static void Build(MetaClassDescription& description);
};
