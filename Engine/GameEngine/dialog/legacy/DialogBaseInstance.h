#pragma once

// The common part of the run-time instances of a legacy dialog's elements.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"

#include <cstdint>

class PropertySet;

// What every run-time instance has: its element, the run it belongs to, the
// priority its chores play at, and whether it holds its element's
// background chore.
template <class T>
class DialogBaseInstance {
public:
    explicit DialogBaseInstance(int32_t priority) : mPriority(priority) {}
    // The state key is the element's mUID in decimal.
    DialogBaseInstance(const Ptr<T>& element, int32_t instanceID, int32_t priority);
    int32_t GetPriority() const { return mPriority; }
    const String& GetStateKey() const { return mStateKey; }
    T* GetElement() const { return mpElement.Get(); }
    // The run this instance belongs to; -1 for a query-only instance.
    int32_t GetInstanceID() const { return mInstanceID; }
    bool HoldsBGChore() const { return mbHoldsBGChore; }

    // Takes a hold on the element's own background chore through the run;
    // without the version-2 behaviour none is taken on a chore the run
    // already plays. False when already started or there is no chore.
    bool StartBGChore();
    // Lets the hold go; nothing when none is held or the run is gone.
    void ReleaseBGChore();

    // The element's state in the runtime state set: one child set per state
    // key, made on first use with the kind's defaults as its parent. It
    // outlives the instance while it holds anything but default values.
    // Once the run has ended there is none: defaults are read, nothing is
    // written.
    bool HasState() const;
    PropertySet* GetStateSet();

    // Nothing here; a dialog and a branch let their chore go while
    // suspended and take it again on resume.
    virtual void Suspend() {}
    virtual void Resume() {}

protected:
    virtual ~DialogBaseInstance() = default;
    // For the destructors: values equal to the defaults go; a set left empty
    // goes now, one with values is looked at again at the next update.
    void ReleaseState();

    Ptr<T> mpElement;
    String mStateKey;
    int32_t mInstanceID = -1;
    bool mbBGChoreStarted = false;
    bool mbSuspended = false;
    int32_t mPriority;
    bool mbHoldsBGChore = false;
};
