#pragma once

// The base of node instances that play a chore (exchange, chore): it holds
// the playback controller the kind starts, pauses, resumes and releases it,
// and lets the instance finish early when the chore reaches its crossfade
// time, so the next node starts while this chore fades out.
//
// The controller lives from the kind's first Update until ReleasePlayback
// or the instance's destruction. The destructor only drops the reference:
// a controller left fading out after an early finish plays on. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>

class Chore;

class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    // No early finish: the chore holds no crossfade time.
    static constexpr float kNoEarlyFinish = -1.0f;
    // The boolean keyframed value of a ".scene" agent's resource whose
    // samples mark the crossfade.
    static constexpr const char* kCrossfadeValueName = "Chore Crossfade";
    static constexpr const char* kSceneAgentSuffix = ".scene";

    DlgNodeInstanceChorePlayer(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstanceChorePlayer() override;

    // Pauses the controller, when there is one.
    void Pause() override;
    // Plays a paused controller again; an unpaused one is left alone.
    void Resume() override;
    // Stops and kills a controller that has not finished, then drops it.
    void ReleasePlayback() override;
    // The chore the kind plays; empty when its node is gone.
    virtual Handle<Chore> GetChoreHandle() = 0;

    // After the chore started: the crossfade time is the last sample of the
    // last "Chore Crossfade" value among the chore's ".scene" agents.
    void SetupChorePlayback();
    // Each Update while running: once the controller reaches the crossfade
    // time, the instance finishes and the controller, one priority higher,
    // fades out over the rest of its length.
    // A running instance's step: the early finish, then state 3 once the
    // controller has finished (its playback released). Other states are
    // answered as they are.
    int32_t UpdatePlaying();
    void CheckEarlyFinish();

    // The controller playing the chore; null before the start and after
    // the release.
    PlaybackController* GetController() const { return mpController.Get(); }
    float GetEarlyFinishTime() const { return mEarlyFinishTime; }

    // The execution id of the instance making its chore's instance right
    // now (the playback that making starts belongs to it); -1 at all other
    // times.
    static int32_t GetPlayingInstanceID();

protected:
    // A new controller in mpController, on the top scene when one is shown;
    // null when the pool is exhausted.
    PlaybackController* CreateController();
    // Plays the chore on mpController at the priority, renaming its agents
    // through the remap (null or empty: none); false when nothing was made.
    bool CreateChoreInstance(const Handle<Chore>& chore, int32_t priority, const Map<String, String>* remap);
    // Clears looping, plays the controller and reads the crossfade time.
    void StartPlayback();

    Ptr<PlaybackController> mpController;
    float mEarlyFinishTime = kNoEarlyFinish;
};
