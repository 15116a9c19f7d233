#pragma once

// Sound data ("wav"): the record behind a sound file the low-level channels
// play. It names the sound and the concrete location that holds it, and
// keeps its length once known and a flags byte; it holds no samples. The
// sound system loads, caches and plays the data by the name and location,
// and tells the length. Nothing of it is stored.
//
// Main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstdint>

class DataStream;
struct AnimationInstancing;
class HandleObjectInfo;
class PropertySet;
class SoundSystem;
struct PlaybackChannelRequest;

class SoundData {
public:
    static constexpr const char* kExtension = "wav";
    static constexpr float kUnknownLength = -1.0f;
    // The flags byte: play the sound as a stream.
    static constexpr uint8_t kFlagStream = 0x1;

    SoundData() = default;
    // Lets go of the handle record and the location.
    ~SoundData();
    SoundData(const SoundData&) = delete;
    SoundData& operator=(const SoundData&) = delete;

    // The cached length in seconds. When it is not above 0, or when asked to
    // refresh, the sound system is asked for the length of this name in this
    // location and the answer cached; without a sound system nothing is
    // asked and the cached value stays.
    float GetLengthSeconds(bool bRefresh = false);
    void SetLengthSeconds(float seconds) { mLength = seconds; }
    // The length its file's RIFF WAVE header gives, read from its location;
    // 0 when the file gives none.
    float ReadHeaderLength() const;
    uint8_t GetFlags() const { return mFlags; }
    void SetFlags(uint8_t flags) { mFlags = flags; }
    // Played from its file as it plays rather than decoded whole first.
    bool IsStream() const { return (mFlags & kFlagStream) != 0; }
    void SetStream(bool bStream) { mFlags = bStream ? uint8_t(mFlags | kFlagStream) : uint8_t(mFlags & ~kFlagStream); }
    // The location's name, empty without one: the sound's second cache key.
    Symbol GetLocationName() const { return mpLocation ? mpLocation->GetName() : Symbol(); }
    // Asks the sound system to let go of this sound's data.
    void Unload();

    // Operation 25: finds the location that holds the name (the request's,
    // else the first that has it). A load with a location found makes the
    // record; a locate answers whether a location has it; the mode that only
    // finds the location answers whether it found one.
    static int32_t Load(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* request);

    // Operation 3: plays the sound under the record's controller, in the
    // intervals of the record's chore resource. It is streamed when the
    // controller runs longer than kStreamAboveSeconds. When the resource
    // plays a language line (a LanguageRes) the sound is one, on "/Voice"
    // with the Studio banks, else on the bus named after the record's
    // agent. A record without a resource asks the voice line's scope
    // instead (which also marks the controller as a voice). Queued for
    // preload, then registered; 1 unless the record has no controller.
    static int32_t PlayOnController(SoundData& sound, const AnimationInstancing& record);
    static constexpr float kStreamAboveSeconds = 10.0f;
    // The preload a play queues is kept until it is dropped.
    static constexpr float kKeepPreloadForever = -1.0f;
    // Inside a voice line's scope: "/Voice" with the Studio banks, else the
    // speaking agent's name. Empty outside one.
    static Symbol GetVoiceLineBus(bool bStudioMode);

    // The settings every sound's own set inherits ("module_sound_data.prop"):
    // the "Sound Data: ..." keys at their defaults (0 dB, no pitch change,
    // no bus or snapshot override, not streamed, not 3D, both filters off,
    // the low pass open at 22000 Hz and the high pass at 0 Hz).
    static void BuildModuleProperties(PropertySet& set);
    // A low pass filter this high lets everything through.
    static constexpr float kOpenLowPassHertz = 22000.0f;

    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    float mLength = kUnknownLength;
    uint8_t mFlags = 0;
    // The record the object was attached under (operation 72).
    HandleObjectInfo* mpHandleInfo = nullptr;
};

ENGINE_CLASS_TYPE_NAME(SoundData);

// While it lives, the sounds played are a language line's voice, spoken by
// the named agent (empty when none); a dialog event played in it speaks the
// voice file (empty: none), its wave found under the agent's name. Scopes
// nest. Main thread only.
class SoundVoiceLineScope {
public:
    explicit SoundVoiceLineScope(Symbol agentName, Symbol voiceFile = Symbol());
    ~SoundVoiceLineScope();
    SoundVoiceLineScope(const SoundVoiceLineScope&) = delete;
    SoundVoiceLineScope& operator=(const SoundVoiceLineScope&) = delete;
    static const SoundVoiceLineScope* GetCurrent();

    const Symbol mAgentName;
    const Symbol mVoiceFile;

private:
    const SoundVoiceLineScope* const mpOuter;
};

// No members; description flags 0x2000000 (never preloaded); extension
// "wav"; operations 3 (play), 11 (length), 13, 25, 30, 69 and 72.
template <>
struct MetaClassBuilder<SoundData> {
    static void Build(MetaClassDescription& description);
};

// Registers a chore resource's request: as it is when it has intervals,
// else its single-channel copy (nothing would ever make its channel). The
// play request's id, -1 when none was registered.
int32_t PlayChoreChannelRequest(SoundSystem& sounds, const PlaybackChannelRequest& request);

// The settings of the named sound: its own set "<sound>.prop" when the
// master location holds one that loads and inherits "module_sound_data.prop"
// (at any depth); otherwise the module set itself, the sound system's handle
// while it runs.
Handle<PropertySet> GetSoundDataPropertySet(Symbol soundName);

// Seconds of sound in a RIFF WAVE stream: the "data" chunk's bytes (cut to
// what the stream holds) over the "fmt " chunk's bytes per second; 0 when
// the stream holds no such pair.
float ReadWaveLength(DataStream& stream);
