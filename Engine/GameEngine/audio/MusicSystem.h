#pragma once

// The music of each scene, one entry per scene by the scene's name, kept by
// the sound system's main-thread side. Scenes ask through requests (their
// music module, or the update's poll of scenes without an entry); the
// update turns them into channels on the "/Music" bus under a controller of
// the entry's own, pauses the music of scenes not on top, and lets a piece
// carry on across a scene change (drift): an entry whose scene closed, or
// that was asked to drift and lost the top, becomes ownerless and keeps its
// channel until a scene asks for the same target (it takes the channel
// over) or any scene starts new music. Main thread only.

#include "GameEngine/audio/SoundParameterKeys.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <vector>

class Scene;
class SoundSystem;

// Kind 4 with an event name, or another kind whose object loads.
bool IsValidSceneSoundTarget(const SoundReference& target);

// A pending change of one scene's music or ambience.
struct SceneSoundRequest {
    Symbol mScene;
    SoundReference mTarget;
};

// The requests of one system: at most one per scene, a newer target
// replacing the pending one.
class SceneSoundRequests {
public:
    void Queue(Symbol scene, const SoundReference& target);
    bool Has(Symbol scene) const;
    // Takes every request, in order, leaving none.
    std::vector<SceneSoundRequest> Take();

private:
    std::vector<SceneSoundRequest> mRequests;
};

class MusicSystem {
public:
    struct Entry {
        Symbol mScene;  // empty once ownerless
        int32_t mOrder = 0;
        int32_t mChannelId = -1;
        SoundReference mTarget;
        Ptr<PlaybackController> mpController;
        // Set by StartDrift; the update makes the entry ownerless once its
        // scene is no longer on top.
        bool mbDriftRequested = false;
        // Lost its scene: waits to be taken over or stopped.
        bool mbStale = false;
        float mFadeTime = 0.0f;
        bool mbDontDrift = false;
        // The open scene that let the entry drift away: it asks for no
        // music of its own while the entry lives.
        Symbol mDriftedFrom;
        // The music agent's float keys that reach the event.
        SoundParameterKeys mParameterKeys;
    };

    // The scene's entry, made (in entry order) when missing.
    Entry& GetOrAddEntry(Symbol scene);
    const Entry* FindEntry(Symbol scene) const;
    const std::vector<Entry>& GetEntries() const { return mEntries; }
    // Marks the scene's entry for drift; no effect when the scene has none.
    void StartDrift(Symbol scene);
    // Replaces the scene's pending request, or adds one.
    void QueueRequest(Symbol scene, const SoundReference& target);

    // The frame's pass: poll, requests, then each entry's pause, drift and
    // settings; entries without channel or scene go.
    void Update(SoundSystem& sounds);
    // The scene's music becomes the target (stopping, taking over or
    // starting a channel).
    void SetMusic(SoundSystem& sounds, const Scene& scene, const SoundReference& target);
    // A channel that failed to start is stopped and its entry let go of.
    void OnChannelPlayed(SoundSystem& sounds, int32_t channelId, bool bStarted);
    // The audio side found no event for the channel: its entries go, and
    // their scenes ask again at the next poll.
    void OnChannelMissing(int32_t channelId);

private:
    Entry& AddEntry(Symbol scene, int32_t order);
    void StopEntry(SoundSystem& sounds, Entry& entry);
    void StartChannel(SoundSystem& sounds, const Scene& scene, Entry& entry);
    // The music agent's settings into the entry and (when given) the channel.
    void ApplySettings(SoundSystem& sounds, const Scene& scene, Entry& entry, int32_t channelId);

    std::vector<Entry> mEntries;
    SceneSoundRequests mRequests;
};
