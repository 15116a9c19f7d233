#pragma once

// The sound-event resources: SoundEventData stands for one sound event and
// SoundEventSnapshotData for one mixer snapshot. Neither reads a file: a
// load of any name succeeds and makes an object named after its event (the
// Symbol of the event's GUID text). Both play under a chore's controller
// through the sound system (operation 3); a snapshot's length is a fixed
// half second.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class HandleObjectInfo;
struct AnimationInstancing;

class SoundEventData {
public:
    // Operation 3: plays the event under the record's controller through
    // the sound system, in the intervals of the record's chore resource;
    // inside a voice line's scope the controller is marked as a voice. 1
    // unless the record has no controller; nothing plays without a sound
    // system or a handle record.
    static int32_t PlayOnController(SoundEventData& event, const AnimationInstancing& record);
    // The stored length when above 0 and no refresh is asked; otherwise
    // asks the sound system (0 without one) and stores the answer.
    // Operation 11 always asks.
    float GetLength(bool refresh = false);

    Symbol mEventKey;
    Symbol mEventName;   // the same Symbol as the key
    float mLength = 0.0f;   // seconds, 0 until measured
    // The record the object was attached under; not owned.
    HandleObjectInfo* mpHandleInfo = nullptr;
};

class SoundEventSnapshotData {
public:
    // Operation 3: plays the snapshot under the record's controller, as
    // SoundEventData::PlayOnController plays an event.
    static int32_t PlayOnController(SoundEventSnapshotData& snapshot, const AnimationInstancing& record);
    // A snapshot's length (operation 11) is this, never asked of the audio
    // side.
    static constexpr float kLength = 0.5f;

    Symbol mEventKey;
    Symbol mEventName;
    float mLength = 0.0f;
    HandleObjectInfo* mpHandleInfo = nullptr;
};

ENGINE_CLASS_TYPE_NAME(SoundEventData);
ENGINE_CLASS_TYPE_NAME(SoundEventSnapshotData);

// No members; description flags 0x1000000 and 0x2000000. Operations: 25
// (load: reads nothing, succeeds), 72 (attach: the object keeps the handle's
// record), 2 (binding to a chore resource: succeeds and adds nothing), 30
// (answers 0), 3 (play) and, for SoundEventSnapshotData, 11 (its length,
// 0.5 s).
template <>
struct MetaClassBuilder<SoundEventData> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<SoundEventSnapshotData> {
    static void Build(MetaClassDescription& description);
};

// The event data of an event GUID (the Symbol of its text) from the object
// cache; made and registered, marked changed, when the cache has none. An
// empty handle for an empty GUID, a GUID whose name a resource of another
// type holds, or without a cache.
Handle<SoundEventData> GetSoundEventDataHandle(Symbol eventGuid);
// The same for a snapshot's GUID.
Handle<SoundEventSnapshotData> GetSoundEventSnapshotDataHandle(Symbol snapshotGuid);
