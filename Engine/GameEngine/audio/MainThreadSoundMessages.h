#pragma once

// What the main thread posts to the audio thread for one sound, and the
// records of the replies it gets back. The main thread keeps a copy of each
// sound's ChannelParams; its setters raise change bits, and once per frame
// the raised bits become messages here (only what changed), after which the
// caller clears the mask. The play messages copy the whole record.
//
// Every message name is one of SoundKeys.
//
// Main thread only. A snapshot record handed to the audio thread is counted
// atomically, because the audio thread releases it.

#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventHelpers.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <cstdint>

class AudioCommandQueue;
class SnapshotRecord;
class SoundData;
template <class T>
class Handle;

// "InitComplete": how the audio thread's start went.
struct InitCompletePayload {
    uint8_t mFailed = 0;
    uint8_t mBusDescriptionPresent = 0;
    uint8_t mStudioMode = 0;
};
static_assert(sizeof(InitCompletePayload) == 3);

// "BankLoadFailed": a Studio bank the middleware refused, and its answer.
struct BankLoadFailedPayload {
    Symbol mBank;
    Symbol mLocation;
    int32_t mResult = 0;
    uint32_t mUnused = 0;
};
static_assert(sizeof(BankLoadFailedPayload) == 24);
// Why the middleware's answer refused a bank, in words for the console.
const char* DescribeBankLoadResult(int32_t result);

// What a "Synchronize" carries by address: the audio thread hands it back
// once it has drained everything posted before it, and the main thread
// signals it. The sender keeps it alive until then.
class SoundSyncRecord {
public:
    void Signal() { mbSignalled.store(true, std::memory_order_release); }
    bool IsSignalled() const { return mbSignalled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> mbSignalled{false};
};

namespace MainThreadSoundMessages {

// The effects "ChangeChannelEffectEnabled" numbers.
constexpr int32_t kEffectSurroundPan = 0;
constexpr int32_t kEffectLowPass = 1;
constexpr int32_t kEffectHighPass = 2;

// A sound file's request that the cache drop it once no channel uses it: bit
// 13 of its handle's flags.
constexpr uint32_t kUnloadWhenUnusedFlag = 1u << 13;

// A new snapshot record for the snapshot resource the Symbol names; null
// when the name is empty or the resource does not load.
Ptr<SnapshotRecord> MakeSnapshotRecord(Symbol snapshot);

// "ChangeChannelSnapshot" with the record (one reference handed over) or,
// when null, with none: that removes the channel's snapshot.
//
// Every Post answers false when a message did not fit the queue's write
// buffer; nothing is handed over then, nothing after it is appended (so the
// order holds when it is sent again), and the caller keeps what it owes.
bool PostChannelSnapshot(AudioCommandQueue& queue, int32_t ownerId, const Ptr<SnapshotRecord>& record,
                         float intensity);

// "PlaySoundData" for a loaded sound file: its name, its location's name,
// the handle's unload-when-unused bit, the sound's stream flag and a copy of
// the parameters (whose owner becomes ownerId). Then, when the parameters
// name a snapshot that loads, "ChangeChannelSnapshot" with a new record.
// False (nothing posted) when the handle has no object or the play message
// does not fit.
bool PostPlaySoundData(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params,
                       const Handle<SoundData>& sound);

// "QueueSoundDataForPreload" (on the immediate queue): a loaded sound
// file's cache key, at no particular priority (0), kept for no particular
// time (-1), of no generation (0).
struct SoundDataPreloadPayload {
    Symbol mKey;   // the sound's name
    Symbol mKey2;  // its resource location
    float mPriority = 0.0f;
    float mKeepUntil = -1.0f;
    int32_t mGeneration = 0;
    uint32_t mPadding = 0;
};
static_assert(sizeof(SoundDataPreloadPayload) == 32);

// The preload above. False (nothing posted) when the handle has no object.
bool PostQueueSoundDataForPreload(AudioCommandQueue& queue, const Handle<SoundData>& sound);

// "PlaySoundEventData": the event's Symbol, the parameters, the request kind
// (0 event, 1 snapshot, 2 dialog) and the length the caller expects. A
// dialog line's voice found in a wave map gives the wave-map key, the wave
// and its length (in place of `expectedLength`); a loose file gives the
// file and its location; the other pair stays empty.
bool PostPlaySoundEventData(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params, Symbol event,
                            int32_t requestKind, float expectedLength,
                            const SoundEventHelpers::DialogVoice& voice = {});

// "PlayAmbience" with a counted copy of the definition's events (one
// reference handed over) and the ambience's key.
bool PostPlayAmbience(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params,
                      const SoundAmbience::AmbienceDefinition& definition, Symbol key);

// The messages of the change bits that steer a playing channel's sound,
// pitch to high-pass enable, in their fixed order; each carries ownerId.
// The mask is left as it is.
bool PostChannelChanges(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params);

} // namespace MainThreadSoundMessages
