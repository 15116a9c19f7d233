#pragma once

// How acting reaches the dialog system's actor-to-agent translation (the
// project's agent map first, then the older actor-to-agent mapper that the
// dialogs keep). The dialogs install it; without it acting answers from the
// project's agent map alone. Main thread only.

#include <cstddef>
#include <cstdint>

class String;

class ActorAgentService {
public:
    static constexpr const char* kServiceName = "ActorAgentService";

    // The agent that plays the actor; empty when none is found.
    virtual String ActorToAgentName(const String& actor) = 0;
    // Whether the project knows the name as an actor's.
    virtual bool IsActorName(const String& name) = 0;
    // No name longer than this is an actor's; SIZE_MAX when that cannot
    // be told.
    virtual size_t GetLongestActorName() { return SIZE_MAX; }
    // Whether the actor is one the mapping lists as acting only (it speaks
    // no lines of its own); false when that cannot be told.
    virtual bool IsActionActor(const String&) { return false; }

protected:
    ~ActorAgentService() = default;
};

// The agent that plays the actor: the dialogs' translation when they
// installed it, else the project's agent map while it has entries; empty
// when none is found.
String TranslateActorToAgent(const String& actor);
// Whether the actor has an agent mapping: the dialogs' answer when they
// installed the translation, else whether the project's agent map has the
// actor while it has entries.
bool IsMappedActor(const String& actor);
// The dialogs' answer when they installed the translation; false otherwise.
bool IsActionActorName(const String& actor);
