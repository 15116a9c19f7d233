#pragma once

// The palette idles of style idle slots 1 to 4. For one agent and one slot
// a chain of statuses: each plays the idle of a group of a palette class,
// or an idle given directly, fades it in over the transition time, and then
// ends the status it replaces (which fades out in 0.01 s). While a new idle
// fades in over the one before it, it plays one priority above it; when the
// old one ends it drops back to -600.
//
// Ownership: the slot registries own every status (one map per slot, agent
// name to statuses in creation order; the last is the agent's latest). A
// status that ends only marks itself ended; the monitor's sweep deletes it
// in the frame (PaletteClassMonitor.h). A status holds its controller and
// keeps the style guide loaded through it; it knows its previous status
// only while that one lives (the previous one's end callbacks clear the
// link). Deleting a class deletes the statuses that play it.
//
// Main thread only: statuses update from the frame's periodic list.

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>

class ActingPaletteGroup;
class StyleGuide;

class ActingPaletteClass::PaletteClassStatus final : public Periodic, private PlaybackStopCallback {
public:
    enum State : int32_t {
        eStatePending = 1,
        eStateFadingIn = 2,
        eStateEstablished = 3,
        eStateFadingOut = 4,
        eStateEnded = 5,
    };
    enum Mode : int32_t { eModePaletteClass = 1, eModeDirectIdle = 2 };

    static constexpr int32_t kFirstSlot = 1;
    static constexpr int32_t kLastSlot = 4;
    static constexpr int32_t kBasePriority = -600;
    // Slot 2's replaced idle while its successor fades in, when additive
    // idles do not pop in.
    static constexpr int32_t kLoweredPriority = -601;
    // No idle change is shorter.
    static constexpr float kMinTransitionTime = 0.00001f;
    // How fast a replaced status fades out once its successor is in.
    static constexpr float kPreviousFadeTime = 0.01f;
    // Stop's request for the group's own time.
    static constexpr float kGroupTime = -1.0f;

    explicit PaletteClassStatus(bool bRefresh) : mbRefresh(bRefresh) {}

    // Statuses sit side by side in a pool of their own, so that the frame's
    // walk over them touches few cache lines.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Calls the end callbacks and detaches; an idle still playing ends at
    // once. Leaves the periodic list.
    ~PaletteClassStatus() override;
    PaletteClassStatus(const PaletteClassStatus&) = delete;
    PaletteClassStatus& operator=(const PaletteClassStatus&) = delete;

    // ---- The slots ----
    // Plays the group (-1: the class's default group) of the class in the
    // agent's slot, over the latest status; a null class empties the slot,
    // fading its latest idle out. False, changing nothing, for a slot
    // outside 1 to 4, a group the class does not have, or the same class
    // and group playing already (one fading out is started again, with a
    // new status on top of it).
    static bool SetPaletteClass(int32_t slot, const String& agentName, const Handle<StyleGuide>& hStyleGuide,
                                ActingPaletteClass* paletteClass, bool bRefresh, int32_t groupID,
                                int32_t ownerDialogID);
    // Plays the idle in the agent's slot; an idle that names nothing
    // empties the slot. False, changing nothing, for a slot outside 1 to 4
    // or the idle playing already as the slot's latest direct idle.
    static bool SetDirectIdle(int32_t slot, const String& agentName, const AnimOrChore& idle, bool bRefresh,
                              int32_t ownerDialogID);
    // The agent's latest status of the slot; null for none and for slots
    // outside 1 to 4.
    static PaletteClassStatus* FindSlotStatus(int32_t slot, const String& agentName);
    // Ends every status the legacy dialog owns and clears the style keys of
    // their agents (the dialog instance is going).
    static void StopStatusesOfDialog(int32_t dialogID);
    // Deletes every status of every slot (shutdown, all scenes closed).
    static void DestroyAll();
    // Deletes the ended statuses.
    static void RemoveEndedStatuses();
    // Deletes the statuses that play the class.
    static void DeleteStatusesOfClass(const ActingPaletteClass* paletteClass);
    // Steps every status and its controller by hand, on top of the frame.
    static void AdvanceAll(float step);
    // Starts the idle looping on the agent (an animation through its
    // animation manager, else a chore with the agent as "default", or the
    // walk animator's idle remap) at the priority, fading in over the time
    // with the curve; the controller holds the resource. Null when the idle
    // loads neither way. An agent that does not exist gets no values, but
    // the controller plays all the same.
    static Ptr<PlaybackController> PlayIdleOnAgent(int32_t priority, const HandleBase& hHeld, const AnimOrChore& idle,
                                                   const String& agentName, float fadeInTime, int32_t curve);

    // ---- One status ----
    // A pending status starts its idle.
    void Start();
    // The frame's step: starts a pending status, establishes a faded-in one
    // (ending the one it replaces), ends a faded-out one.
    void Update() override;
    // Ends the status, fading its idle out over the time (-1: the group's
    // transition time); no time, or no idle playing, ends it at once.
    void Stop(float fadeTime);
    // The replaced status fades out in 0.01 s; this one is established.
    void StopPrevious();
    // Lets go of the previous status and the controller; ended.
    void Detach();
    // Ends the status at once.
    void Finish();

    // The group it plays; null for a direct idle or a group its class no
    // longer has.
    ActingPaletteGroup* GetGroup() const;
    // Told with the status (PaletteClassStatus*) when it ends or goes.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }

    const String& GetAgentName() const { return mAgentName; }
    ActingPaletteClass* GetPaletteClass() const { return mpPaletteClass; }
    int32_t GetGroupID() const { return mGroupID; }
    PlaybackController* GetController() const { return mpController.Get(); }
    PaletteClassStatus* GetPrevious() const { return mpPrevious; }
    int32_t GetOwnerDialogID() const { return mOwnerDialogID; }
    int32_t GetState() const { return mState; }
    int32_t GetPriority() const { return mPriority; }
    const AnimOrChore& GetIdle() const { return mIdle; }
    int32_t GetMode() const { return mMode; }
    bool GetRefresh() const { return mbRefresh; }

private:
    // A new status registered last in the agent's slot, over `latest`; null
    // when the heap is exhausted.
    static PaletteClassStatus* Append(int32_t slot, const String& agentName, PaletteClassStatus* latest,
                                      int32_t ownerDialogID, bool bRefresh);
    // The priority rule of slots 1 to 4, then the start.
    void Begin(int32_t slot);
    // Runs the end callbacks, then detaches.
    void End();
    void SetPriority(int32_t priority);
    void ReleaseController();
    void OnPreviousEnded(PaletteClassStatus* ending);
    // The controller stopped for good: the status ends.
    void OnPlaybackStopped(PlaybackController* controller) override;

    // First, beside the list links the frame's pass reads with it.
    int32_t mState = eStatePending;
    String mAgentName;
    ActingPaletteClass* mpPaletteClass = nullptr;
    int32_t mGroupID = UID::InvalidID;
    Ptr<PlaybackController> mpController;
    PaletteClassStatus* mpPrevious = nullptr;
    int32_t mOwnerDialogID = -1;
    int32_t mPriority = kBasePriority;
    Handle<StyleGuide> mhStyleGuide;
    AnimOrChore mIdle;
    int32_t mMode = eModePaletteClass;
    bool mbRefresh;
    CallbackList mEndCallbacks;
};

// End callbacks get the status as a bare pointer, which has no description.
template <>
struct FunctionArgDescription<ActingPaletteClass::PaletteClassStatus*> {
    static MetaClassDescription* Get() { return nullptr; }
};
