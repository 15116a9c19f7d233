#pragma once

// The selection module of an agent: its selection box, an axis-aligned box
// in the agent's own frame, mirrored from the agent's keys "Extents Min",
// "Extents Max" and "Game Selectable". It lives among the objects of the
// agent's node under the empty name. Picking and the global pick order arrive
// with the renderer's picking; this is the box and its keys.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Agent;
class PropertySet;

class Selectable {
public:
    // The module property set agents inherit to be selectable.
    static constexpr const char* kModuleSetName = "module_selectable.prop";
    // The larger corner stays this far beyond the smaller one when attached.
    static constexpr float kMinimumExtent = 0.001f;

    Selectable() = default;
    ~Selectable();
    Selectable(const Selectable&) = delete;
    Selectable& operator=(const Selectable&) = delete;

    // When the agent's property set inherits `module` (searched through its
    // parents), makes a Selectable, binds it to the agent and stores it on
    // the agent's node; otherwise nothing.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's Selectable, or null.
    static Selectable* FindForAgent(const Agent* agent);

    // Watches the agent's three keys and takes their current values.
    void SetAgent(const Ptr<Agent>& agent);
    void SetGameSelectable(bool bGameSelectable) { mbGameSelectable = bGameSelectable; }
    void SetExtentsMin(const Vector3& corner) { mBoundingBox.mMin = corner; }
    void SetExtentsMax(const Vector3& corner) { mBoundingBox.mMax = corner; }

    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    // All public, so the description can take member offsets.
    BoundingBox mBoundingBox{};
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;
    Ptr<Agent> mpAgent;
    // The agent's set, held so the destructor can drop this object's
    // callbacks even after the agent has gone.
    Handle<PropertySet> mhAgentProperties;
};

ENGINE_CLASS_TYPE_NAME(Selectable);

// Members: mbGameSelectable, mSelectionOrder.
template <>
struct MetaClassBuilder<Selectable> {
    static void Build(MetaClassDescription& description);
};
