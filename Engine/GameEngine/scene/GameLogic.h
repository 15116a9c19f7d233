#pragma once

// The game-logic set: the one property set that rules test and change. A
// single global handle names it. At start-up it is the in-memory set
// "runtime_game_logic.prop" whose only parent is the project's default
// game-logic file (preference "Default Game Logic Properties"); scripts can
// clear it, give it another parent, or point the handle at an agent's set.
// Main thread only.

#include "GameEngine/core/Ptr.h"

class Agent;
class PropertySet;
class String;
template <class T>
class Handle;

// The global handle: empty before GameLogic::Initialize. Rules and rule
// collections copy it when they are made.
Handle<PropertySet>* GetGameLogicPropertiesHandle();

class GameLogic {
public:
    static constexpr const char* kRuntimeSetName = "runtime_game_logic.prop";

    // Points the handle at the runtime set and gives it the default file as parent.
    static void Initialize();
    // Releases the handle before the handle registry goes away; a restart
    // runs Initialize again.
    static void Shutdown();
    // The default file's name from the preferences; the key is added there
    // with the empty text when neither the set nor its parents hold it.
    static String GetDefaultPropertiesName();
    // Nothing changes when the parent is already the set's parent at any
    // depth; otherwise the set is cleared and the parent, when it loads,
    // becomes its only parent.
    static void SetParent(const Handle<PropertySet>& parent);
    // Every parent, then every key with its callbacks, of a loadable set.
    static void Clear();
    // The handle names the agent's property set from now on; the old set
    // is left as it was.
    static void SetAgent(const Ptr<Agent>& agent);

private:
    GameLogic() = default;
};
