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

#include <cstdint>

template <class T>
class Handle;

class ActorAgentMapper {
public:
    static constexpr const char* kExtension = "aam";
    static constexpr const char* kPreferenceKey = "Actor to Agent Map";
    // Carried in the actor map's flag word from construction.
    static constexpr uint32_t kActorMapFlags = 0x40;

    ActorAgentMapper() { mActorAgentMap.SetFlags(kActorMapFlags); }
    ActorAgentMapper(const ActorAgentMapper& other)
        : mActorAgentMap(other.mActorAgentMap), mActionActors(other.mActionActors) {
        mActorAgentMap.SetFlags(kActorMapFlags);
    }
    ActorAgentMapper& operator=(const ActorAgentMapper&) = default;

    // Members mActorAgentMap, mActionActors; operations 4, 16 and 22 do
    // nothing and succeed.
    static void BuildMetaClassDescription(MetaClassDescription& description);

    // The mapper the preferences name; empty when the preferences or the key
    // are missing, or the key holds no name.
    static Handle<ActorAgentMapper> GetPreferencesMapper();

    // The agent that plays the actor; empty when no mapping is found.
    static String ActorToAgentName(const String& actor);
    // Whether the actor maps to an agent (the project's agent map) or, without
    // a usable agent map, whether the preferences' mapper has a key for it.
    static bool IsActorMapped(const String& actor);
    // Never while the project's agent map is usable; otherwise whether the
    // preferences' mapper lists the actor, ignoring case.
    static bool IsActionActor(const String& actor);

    // This mapper's agent for the actor: the String value of the set's own
    // key of that name (parents do not count); empty for any other value.
    String FindAgent(const String& actor);
    // Whether the set itself has a key of the actor's name.
    bool HasActor(const String& actor);
    // Whether the action actors hold the name, ignoring ASCII case.
    bool ListsActionActor(const String& actor) const;

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

// No longer name is an actor's; SIZE_MAX when the older mapper answers,
// as it keeps its actors by Symbol alone.
size_t LongestActorName();

ENGINE_CLASS_TYPE_NAME(ActorAgentMapper);
