#pragma once

// What the main thread asks of the sound system for one playing sound or for
// the audio side as a whole, outside of starting sounds: the sound playing
// under a controller, its timeline position, its pending seek and base
// pitch, its stop that lets the sound play its ending, an event's key from
// its display name, the event banks held for an owner, and the audio
// thread's pause threshold.
//
// Questions travel to the audio thread on the immediate queue with a reply
// cell and are answered before the call returns. No audio thread runs yet,
// so the immediate queue is handled here, on the calling thread.
//
// Main thread only.

#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PlaybackController;

namespace SoundSystemRequests {

// The owner tag under which scripts hold event banks.
constexpr const char* kScriptBankOwner = "Script";

using ChannelHolder = SoundSystem::Implementation::ChannelHolder;

// The holder of the newest sound that plays under the controller; null when
// none does (a controller of a chore, one whose sound has stopped).
ChannelHolder* FindControllerChannel(SoundSystem& system, const PlaybackController* controller);

// The timeline position of the sound's channel in seconds, asked of the
// audio thread; 0 while the sound has no channel there.
float GetChannelTime(SoundSystem& system, int32_t ownerId);
// The time the holder's next update starts the sound from.
void SetChannelTime(ChannelHolder& holder, float seconds);
// The pitch the sound's evaluated pitch is multiplied by.
void SetChannelPitch(ChannelHolder& holder, float pitch);
// Stops the sound at its next update, letting it play its ending unless it
// was started to stop at once; a channel still waiting to start never
// starts.
void StopChannelWithCoda(ChannelHolder& holder);

// The key (the Symbol of the GUID text) of the event whose path is the
// display name, asked of the audio thread; empty when no loaded bank has it.
// The name may carry its kind ("event:/Music/Theme") or not ("/Music/Theme"):
// the audio side keeps paths without it.
Symbol GetEventKeyFromDisplayName(SoundSystem& system, const String& displayName);

// The owner holds the bank from the audio thread's next frame on (where the
// resource locations hold it), and lets go of it. False when nothing was
// asked: an empty name, or a bank refused (no location holds it, its file is
// empty, or it did not load before; reported once under `name`). A request
// that does not fit into one frame's messages goes out with a later one.
bool LoadEventBank(SoundSystem& system, Symbol bank, const String& name, Symbol owner);
bool UnloadEventBank(SoundSystem& system, Symbol bank, Symbol owner);

// The middleware let go of as a whole, and made again with the master
// banks, the cached banks and the channels; false when sound is unavailable,
// the audio side did not answer, or (the restart) could not make it.
bool ShutdownTemporarily(SoundSystem& system);
bool RestartFromTemporaryShutdown(SoundSystem& system);
// Returns once the audio side has taken every preload sent before; false
// at once while sound is unavailable.
bool WaitForPreloads(SoundSystem& system);

// Seconds without a heartbeat from the main thread after which the audio
// thread pauses the sounds that do not loop.
void SetAudioThreadPauseThreshold(SoundSystem& system, float seconds);

} // namespace SoundSystemRequests
