// The agent playback modules' passes and what they set on playing channels.

#include "GameEngine/audio/SoundParameterKeys.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"

namespace {

// The id Play answered names a play request; its channel comes with the
// next update. A channel's own id serves too.
SoundSystem::Implementation::SharedState* StateOf(const SoundSystem& sounds, SoundSystem::Implementation& side,
                                                  int32_t id) {
    // The id is tried as a channel id first and only then translated through
    // GetPlayRequestChannel. Null when neither finds a holder or the holder has no state; the
    // setters below then do nothing, so a value set too early is not kept for later.
    SoundSystem::Implementation::ChannelHolder* holder = side.FindHolder(id);
    if (!holder)
        holder = side.FindHolder(sounds.GetPlayRequestChannel(id));
    return holder && holder->HasState() ? &holder->GetState() : nullptr;
}

} // namespace

void SoundSystem::UpdatePlaybackModules() {
    // With no scene service registered the passes are skipped.
    if (SoundSceneService* const service = Service<SoundSceneService>::Get())
        service->RunPlaybackModulePasses(*this);
}

void SoundSystem::SetChannel3dDistances(int32_t channelId, float minDistance, float maxDistance) {
    if (Implementation::SharedState* const state = StateOf(*this, *mpImplementation, channelId)) {
        // Only the shared state is written here; no FMOD call is made.
        state->mMinDistance = minDistance;
        state->mMaxDistance = maxDistance;
    }
}

void SoundSystem::SetChannelPitch(int32_t channelId, float pitch) {
    if (Implementation::SharedState* const state = StateOf(*this, *mpImplementation, channelId))
        state->mBasePitch = pitch;
}

void SoundSystem::SetChannelEventParameter(int32_t channelId, Symbol name, float value) {
    // Adds the parameter or overwrites its last value; the other parameters stay.
    if (Implementation::SharedState* const state = StateOf(*this, *mpImplementation, channelId))
        state->mEventParameters[name] = value;
}

void SoundSystem::SetChannelEventParameters(int32_t channelId, PropertySet& properties,
                                            const SoundParameterKeys& keys) {
    // Writes the listed keys into the same map, so parameters set by name before stay unless a
    // listed key has that name.
    if (Implementation::SharedState* const state = StateOf(*this, *mpImplementation, channelId))
        keys.WriteValues(properties, state->mEventParameters);
}
