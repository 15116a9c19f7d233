#pragma once

// How SoundSystem::Play starts a sound.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>

class Agent;
class Scene;

struct SoundPlayParameters {
    // The sound follows its position and takes its properties while it
    // lives (reached through SoundSceneService); may be empty.
    WeakPtr<Agent> mpAgent;
    // Stored on the controller; the scene's time scale then steers it.
    const Scene* mpScene = nullptr;
    // Made, named after the sound, when null.
    Ptr<PlaybackController> mpController;
    // Empty: the sound's default bus.
    Symbol mBus;
    Vector3 mPosition;
    float mVolume = 1.0f;
    float mFadeInTime = 0.0f;  // seconds
    // ORed into the controller's flags.
    uint32_t mControllerFlags = 0;
    bool mbLoop = false;
    // Carried to the audio thread: a stop stops at once, and the channel
    // reports whether it started ("ChannelPlayed").
    bool mbImmediateStop = false;
    bool mbStart = true;
    // Plays in 3D at mPosition.
    bool mbPositional = false;
};

// What Play answers: the controller and the sound's channel id, or {null, -1}.
struct SoundPlayResult {
    Ptr<PlaybackController> mpController;
    int32_t mChannelId = -1;
};
