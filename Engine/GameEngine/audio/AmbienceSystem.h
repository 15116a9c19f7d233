#pragma once

// The ambience of each scene, one entry per scene: a looping channel on the
// "/Ambience" bus for the scene's ambience definition (or older content's
// sound file), paused while its scene is not on top or is frozen, stopped
// when its scene closes. Requests work as the music's; ambience never
// drifts and has no controller. Main thread only.

#include "GameEngine/audio/MusicSystem.h"

class AmbienceSystem {
public:
    struct Entry {
        Symbol mScene;
        int32_t mOrder = 0;
        int32_t mChannelId = -1;
        SoundReference mTarget;
    };

    void QueueRequest(Symbol scene, const SoundReference& target);
    void SetAmbience(SoundSystem& sounds, const Scene& scene, const SoundReference& target);
    void Update(SoundSystem& sounds);
    const std::vector<Entry>& GetEntries() const { return mEntries; }

private:
    void ApplySettings(SoundSystem& sounds, const Scene& scene, int32_t channelId);

    std::vector<Entry> mEntries;
    SceneSoundRequests mRequests;
};
