/*
 * Holds what a sound plays and keeps its kind in step with it: the setters go through DecideKind,
 * which reads the handle's type and falls back to the event name. The accessors and the comparison
 * then go by that kind.
 */
#include "GameEngine/audio/SoundReference.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"

void SoundReference::SetHandle(const HandleBase& handle) {
    mHandle = handle;
    DecideKind();
}

void SoundReference::SetEventName(const SoundEventName<0>& name) {
    mEventName = name;
    // With a handle deciding the kind, a new name changes nothing but mEventName; it counts again
    // once the handle is emptied.
    if (mKind == eKind_None || mKind == eKind_EventByName)
        DecideKind();
}

void SoundReference::DecideKind() {
    const MetaClassDescription* const type = mHandle.IsEmpty() ? nullptr : mHandle.GetTypeDescription();
    if (type && type == GetMetaClassDescription<SoundData>())
        mKind = eKind_SoundFile;
    else if (type && type == GetMetaClassDescription<SoundEventData>())
        mKind = eKind_Event;
    else if (type && type == GetMetaClassDescription<SoundEventSnapshotData>())
        mKind = eKind_Snapshot;
    else if (type && type == GetMetaClassDescription<SoundAmbience::AmbienceDefinition>())
        mKind = eKind_Ambience;
    else {
        // Reached with an empty handle too. After this, kinds 0 and 4 hold no handle.
        mHandle.Clear();
        mKind = mEventName.IsEmpty() ? eKind_None : eKind_EventByName;
    }
}

void* SoundReference::GetObjectOf(Kind kind) const {
    // The kind check is what makes the casts below valid: a handle of kind 2 asked for its
    // SoundData gives null, not a wrongly typed pointer.
    return mKind == kind ? mHandle.GetHandleObjectPointer() : nullptr;
}

SoundData* SoundReference::GetSoundData() const { return static_cast<SoundData*>(GetObjectOf(eKind_SoundFile)); }

SoundEventData* SoundReference::GetSoundEventData() const {
    return static_cast<SoundEventData*>(GetObjectOf(eKind_Event));
}

SoundEventSnapshotData* SoundReference::GetSoundEventSnapshotData() const {
    return static_cast<SoundEventSnapshotData*>(GetObjectOf(eKind_Snapshot));
}

SoundAmbience::AmbienceDefinition* SoundReference::GetAmbienceDefinition() const {
    return static_cast<SoundAmbience::AmbienceDefinition*>(GetObjectOf(eKind_Ambience));
}

bool SoundReference::IsPlayable() const {
    switch (mKind) {
    case eKind_None: return false;
    case eKind_EventByName: return true;
    default: return mHandle.GetHandleObjectPointer() != nullptr;
    }
}

bool SoundReference::operator==(const SoundReference& other) const {
    if (mKind != other.mKind)
        return false;
    // Two references of kind 2 on one handle are equal even when their event names differ.
    return mKind == eKind_EventByName ? mEventName == other.mEventName : mHandle == other.mHandle;
}
