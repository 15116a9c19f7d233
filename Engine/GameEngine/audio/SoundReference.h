#pragma once

// What a sound plays: a resource handle, an event name and the kind the
// handle's type gives it. Assigning a handle decides the kind again; a
// handle of any other type is dropped. An event named without a handle is
// kind 4, played by name.
//
// The typed accessors answer only for their kind and only when the handle's
// object is loaded or loads now: reading it stamps the handle's last use and
// loads it on the spot when it has an address. Main thread.

#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>

class SoundData;
class SoundEventData;
class SoundEventSnapshotData;

class SoundReference {
public:
    enum Kind : int32_t {
        eKind_None = 0,
        eKind_SoundFile = 1,    // SoundData
        eKind_Event = 2,        // SoundEventData
        eKind_Snapshot = 3,     // SoundEventSnapshotData
        eKind_EventByName = 4,  // no handle, an event name
        eKind_Ambience = 5,     // SoundAmbience::AmbienceDefinition
    };

    SoundReference() = default;
    explicit SoundReference(const HandleBase& handle) { SetHandle(handle); }
    explicit SoundReference(const SoundEventName<0>& name) { SetEventName(name); }
    // A snapshot played by name: kind 4 on the snapshot's identifier and
    // resolved key, its name marked as made for kind 1.
    explicit SoundReference(const SoundEventName<1>& snapshot) {
        SoundEventName<0> name(1);
        name.TakeNamesOf(snapshot);
        SetEventName(name);
    }

    void SetHandle(const HandleBase& handle);
    void SetEventName(const SoundEventName<0>& name);

    Kind GetKind() const { return mKind; }
    const HandleBase& GetHandle() const { return mHandle; }
    const SoundEventName<0>& GetEventName() const { return mEventName; }

    // The object of the kind, null for another kind or when it cannot load.
    SoundData* GetSoundData() const;
    SoundEventData* GetSoundEventData() const;
    SoundEventSnapshotData* GetSoundEventSnapshotData() const;
    SoundAmbience::AmbienceDefinition* GetAmbienceDefinition() const;
    // The event name when this plays an event by name.
    bool IsEventByName() const { return mKind == eKind_EventByName; }
    // Whatever the kind: its object loads, or it names an event.
    bool IsPlayable() const;

    // Equal kinds, and equal names for kind 4 or equal handles otherwise.
    bool operator==(const SoundReference& other) const;

private:
    void* GetObjectOf(Kind kind) const;
    void DecideKind();

    HandleBase mHandle;
    SoundEventName<0> mEventName;
    Kind mKind = eKind_None;
};
