#pragma once

// The scene module: binds the keys of a scene agent's property set to its
// Scene. It attaches only to the scene agent (the agent named after its
// scene) of a scene that is not referenced, when the agent inherits
// "module_scene.prop"; it then registers one callback per scene key, lives
// among the objects of the agent's node under the empty name, and calls
// every key once so the scene takes the values its set and parents hold.
// Every later change of a key (script, chore, saved game) reaches the scene
// at the property set's next callback flush. A key holding a value of
// another type than its own is not delivered. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Agent;
class PropertySet;
class Scene;

class SceneModule {
public:
    SceneModule() = default;
    // Removes every key callback the scene holds on the agent's set.
    ~SceneModule();
    SceneModule(const SceneModule&) = delete;
    SceneModule& operator=(const SceneModule&) = delete;

    // The registry's attach step of "module_scene.prop".
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

    // The bound keys: their names in table order and their count.
    static int32_t GetKeyCount();
    static const char* GetKeyName(int32_t index);

private:
    // The callbacks' owner, compared only: it may be gone before the binding.
    void* mpCallbackOwner = nullptr;
    // The set the callbacks were added to; held so they can be removed
    // after the agent has gone.
    Handle<PropertySet> mhAgentProperties;
};

ENGINE_CLASS_TYPE_NAME(SceneModule);

// No members: the binding is not stored.
template <>
struct MetaClassBuilder<SceneModule> {
    static void Build(MetaClassDescription&) {}
};
