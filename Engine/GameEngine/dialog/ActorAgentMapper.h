#pragma once

// The older actor-to-agent mapper ("aam"), named by the preference "Actor to
// Agent Map": its property set holds one key per actor, whose String value
// names the agent. Dialogs translate actors through the project's agent map
// when it is loaded and has entries, and through this mapper otherwise.
// Main thread only.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"

template <class T>
class Handle;

class ActorAgentMapper {
public:
    static constexpr const char* kExtension = "aam";
    static constexpr const char* kPreferenceKey = "Actor to Agent Map";

    static void BuildMetaClassDescription(MetaClassDescription& description);

    // The mapper the preferences name; empty when the preferences or the key
    // are missing, or the key holds no name.
    static Handle<ActorAgentMapper> GetProjectActorAgentMapper();

    // The agent that plays the actor; empty when no mapping is found.
    static String ActorToAgentName(const String& actor);

    // This mapper's agent for the actor: the String value of the actor's key.
    String FindAgent(const String& actor);
    // Whether the set has a key of the actor's name.
    bool HasActor(const String& actor);

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

// True when the project's agent map (loaded, with entries) maps the name to
// an agent, or, without a usable agent map, when the project's mapper has a
// key of that name.
bool IsActorName(const String& name);
// No longer name is an actor's; SIZE_MAX when the older mapper answers,
// as it keeps its actors by Symbol alone.
size_t LongestActorName();

ENGINE_CLASS_TYPE_NAME(ActorAgentMapper);
