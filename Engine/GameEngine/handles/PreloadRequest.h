#pragma once

// One preload a preloader runs: the entry of its preload list copied whole,
// the object that asked for it (followed weakly, so that a requester that
// goes away lets its preloads lapse), the entry's index in the list and the
// timer that owns the request.
//
// Owner's thread.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PreloadTimer;

// An entry of a preload list: the resource and its type (the Symbol CRC of
// the type's name), the time it is wanted and kept until on the owner's
// timer, its priority and flags.
struct PreloadListEntry {
    Symbol mResourceName;
    uint64_t mTypeCrc = 0;
    float mWantedTime = 0.0f;
    float mKeepUntil = 0.0f;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
};

class PreloadRequest {
public:
    // Takes its own reference to the requester's slot; the one passed by
    // value is released when the call returns, so the slot ends one count
    // higher than before the call.
    PreloadRequest(const PreloadListEntry& entry, WeakPtr<WeakPointerID> requester, int32_t listIndex,
                   PreloadTimer* owner)
        : mEntry(entry), mpRequester(requester), mListIndex(listIndex), mpOwner(owner) {}

    PreloadListEntry mEntry;
    WeakPtr<WeakPointerID> mpRequester;
    int32_t mListIndex;
    PreloadTimer* mpOwner;
};
