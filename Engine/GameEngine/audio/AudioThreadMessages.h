#pragma once

// What the audio thread does with each message the main thread posts: the
// two handler tables (frame queue and immediate queue), registered when the
// context is made, and the payload of every message as both threads write
// and read it. A payload is a fixed record; a handler refuses (does nothing
// with) a payload whose size is not its record's.
//
// Three things travel by address, each pointer-sized:
// - a reply cell (ReplyCell): the handler writes the answer through it and
//   then clears it, whatever it found, so the asker never waits forever;
// - the definition holder of "PlayAmbience" and the snapshot record of
//   "ChangeChannelSnapshot": the sender hands over one counted reference
//   (PassReference), which the handler takes over, or drops when it has no
//   use for it.
//
// Audio thread only, except the payload records and PassReference, which
// the main thread uses to write the messages.

#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class AudioThreadContext;
class ReplyCell;
namespace Win32 {
class CriticalSection;
} // namespace Win32
class SnapshotRecord;
struct AudioMessage;

namespace SoundSystemInternal::AudioThread {
class AmbienceDefinitionHolder;
class Channel;
struct AmbiencePlayRequest;
struct EventPlayRequest;
struct LowLevelSoundRequest;

// The channel of a request under the given audio id, entered in no map; null
// when the request cannot make one.
Ptr<Channel> CreateChannelFromRequest(AudioThreadContext& context, int32_t audioId, const EventPlayRequest& request);
Ptr<Channel> CreateChannelFromRequest(AudioThreadContext& context, int32_t audioId,
                                      const AmbiencePlayRequest& request);
Ptr<Channel> CreateChannelFromRequest(AudioThreadContext& context, int32_t audioId,
                                      const LowLevelSoundRequest& request);

// The channel of `audioId` when it is an event channel, alive or (with
// requireAlive false) finishing. A channel of another kind is asked to stop
// gently and gives none, as does a negative id.
Channel* FindEventChannel(AudioThreadContext& context, int32_t audioId, bool requireAlive);

} // namespace SoundSystemInternal::AudioThread

namespace AudioThreadMessages {

// The entries of each table.
constexpr int kFrameMessageCount = 25;
constexpr int kImmediateMessageCount = 16;

// The bank name the current voice bank is kept under in the sound cache.
constexpr const char* kDialogBankName = "__INTERNAL__DIALOG__";
// The master banks a temporary shutdown unloads and the restart loads.
constexpr const char* kMasterBank = "Master Bank.bank";
constexpr const char* kMasterStringsBank = "Master Bank.strings.bank";
// "ChangeChannelParameter" takes a volume within this of 0 as silence.
constexpr float kSilentVolume = 1e-6f;

// Registers both tables on the context; a later registration of a name
// replaces the earlier one.
void RegisterHandlers(AudioThreadContext& context);

// Brings the middleware down and up again for a temporary shutdown. The
// context's owner installs one (AudioThreadContext::mpMiddlewareHost);
// without one the shutdown keeps the middleware as it is and does the rest.
class MiddlewareHost {
public:
    virtual ~MiddlewareHost() = default;
    // Sets the context's system pointers (Studio and low-level, or only the
    // low-level one) and installs the file callbacks; false on failure.
    virtual bool CreateSystem(AudioThreadContext& context) = 0;
    // Releases what CreateSystem made; the context's pointers are cleared
    // by the caller.
    virtual void ReleaseSystem(AudioThreadContext& context) = 0;
    // The name the middleware opens a bank file by.
    virtual String BankFileName(const char* bank) = 0;
};

// Hands one counted reference of `object` to a message: the handler that
// reads the pointer takes it over.
template <class T>
T* PassReference(T* object) {
    if (object)
        PtrModifyRefCount(object, 1);
    return object;
}

// --- payloads -------------------------------------------------------------

// "PlaySoundEventData".
struct PlaySoundEventDataPayload {
    int32_t mOwnerId = -1;
    uint32_t mPadding0 = 0;
    Symbol mEvent;  // the Symbol of the event GUID's text
    ChannelParams mParams;
    int32_t mRequestKind = 0;  // 0 event, 1 snapshot, 2 dialog
    uint32_t mPadding1 = 0;
    Symbol mVoiceKey[2];
    Symbol mTableKey[2];
    float mExpectedLength = 0.0f;  // seconds
    uint32_t mPadding2 = 0;
};

// "PlayAmbience". mpDefinition carries one reference (PassReference).
struct PlayAmbiencePayload {
    int32_t mOwnerId = -1;
    uint32_t mPadding0 = 0;
    ChannelParams mParams;
    SoundSystemInternal::AudioThread::AmbienceDefinitionHolder* mpDefinition = nullptr;
    Symbol mKey;
};

// "PlaySoundData".
struct PlaySoundDataPayload {
    int32_t mOwnerId = -1;
    uint32_t mPadding0 = 0;
    Symbol mKey;   // the sound's name
    Symbol mKey2;  // its resource location
    uint8_t mUnloadWhenUnused = 0;
    uint8_t mStream = 0;
    uint8_t mPadding1[6] = {};
    ChannelParams mParams;
};

// "ChangeChannelEventParameter".
struct ChannelEventParameterPayload {
    int32_t mOwnerId = -1;
    uint32_t mPadding0 = 0;
    Symbol mName;
    float mValue = 0.0f;
    uint32_t mPadding1 = 0;
};

// "ChangeChannelEffectEnabled": effect 0 panner, 1 low-pass, 2 high-pass.
struct ChannelEffectPayload {
    int32_t mOwnerId = -1;
    uint8_t mEnabled = 0;
    uint8_t mPadding[3] = {};
    int32_t mEffect = 0;
};

// "ChangeChannelBus".
struct ChannelBusPayload {
    int32_t mOwnerId = -1;
    uint32_t mPadding = 0;
    Symbol mBus;
};

// "ChangeChannelSnapshot". A null record removes the channel's snapshot;
// a record carries one reference (PassReference).
struct ChannelSnapshotPayload {
    int32_t mOwnerId = -1;
    uint32_t mPadding0 = 0;
    SnapshotRecord* mpSnapshot = nullptr;
    float mIntensity = 1.0f;
    uint32_t mPadding1 = 0;
};

// "ChangeBusParameter": 1 volume scale, 2 reverb scale, 3 low-pass amount,
// 4 high-pass amount.
struct BusParameterPayload {
    Symbol mBus;
    int32_t mNumber = 0;
    float mValue = 0.0f;
};

// "UpdateListener".
struct ListenerPayload {
    Vector3 mPosition;
    Quaternion mOrientation;
    uint8_t mUsePlayerOrigin = 0;
    uint8_t mPadding[3] = {};
    Vector3 mPlayerPosition;
};

// "AdjustUserControlVolume".
struct UserVolumePayload {
    int32_t mSlot = 0;
    float mVolume = 1.0f;
};

// "OverrideMuteUserControlBus".
struct UserMutePayload {
    int32_t mSlot = 0;
    uint8_t mMute = 0;
    uint8_t mPadding[3] = {};
};

// "MuteSystem", "PauseSystem".
struct SystemFlagPayload {
    uint8_t mFlag = 0;
};

// "QueueSoundEventDataForPreload": an event's sample data wanted soon.
// (Sound files travel as MainThreadSoundMessages::SoundDataPreloadPayload.)
struct SoundEventPreloadPayload {
    Symbol mEvent;  // the Symbol of the event GUID's text
    float mPriority = 0.0f;
    float mKeepUntil = -1.0f;
    int32_t mGeneration = 0;
    uint32_t mPadding = 0;
};

// "LoadEventBank", "UnloadEventBank".
struct EventBankPayload {
    Symbol mKey;
    Symbol mKey2;
    Symbol mBankName;
};

// "LoadDialogSoundBank", "UnloadDialogSoundBank".
struct DialogBankPayload {
    Symbol mKey;
    Symbol mKey2;
};

// "UnloadSoundData": the sound's cache key.
struct UnloadSoundDataPayload {
    Symbol mKey;   // the sound's name
    Symbol mKey2;  // its resource location
};

// "ChannelTimelinePosition": answers a float, seconds.
struct TimelinePositionRequest {
    ReplyCell* mpReply = nullptr;
    int32_t mOwnerId = -1;
    uint32_t mPadding = 0;
};

// "SoundEventLength" (answers a float, seconds) and
// "SoundEventGuidFromDisplayName" (answers a Symbol).
struct SymbolRequest {
    ReplyCell* mpReply = nullptr;
    Symbol mSymbol;
};

// "SoundLength": the sound's cache key; answers a float, seconds, once the
// sound is ready (0 when it failed).
struct SoundLengthRequest {
    ReplyCell* mpReply = nullptr;
    Symbol mKey;   // the sound's name
    Symbol mKey2;  // its resource location
    uint8_t mStream = 0;
    uint8_t mPadding[7] = {};
};

// "QueryAsyncSoundDataLength", answered with "AsyncSoundDataLengthResult".
struct AsyncSoundLengthRequest {
    Symbol mKey;
    Symbol mKey2;
    uint8_t mStream = 0;
    uint8_t mPadding[7] = {};
};

struct AsyncSoundLengthResult {
    Symbol mKey;
    float mLength = 0.0f;  // seconds
    uint32_t mPadding = 0;
};

// "ShutdownTemporarily", "RestartFromTemporaryShutdown": answer an int32 1.
struct ReplyOnlyRequest {
    ReplyCell* mpReply = nullptr;
};

// "Synchronize" that parks the audio thread: the answer (a byte 1) goes to
// the cell, then the thread enters the section the sender holds, leaves it,
// and deletes and frees it (engine heap).
struct SynchronizeRequest {
    ReplyCell* mpReply = nullptr;
    Win32::CriticalSection* mpSection = nullptr;
};

static_assert(sizeof(PlaySoundEventDataPayload) == 184 && offsetof(PlaySoundEventDataPayload, mRequestKind) == 136);
static_assert(sizeof(PlayAmbiencePayload) == 144 && offsetof(PlayAmbiencePayload, mKey) == 136);
static_assert(sizeof(PlaySoundDataPayload) == 152 && offsetof(PlaySoundDataPayload, mParams) == 32);
static_assert(sizeof(ChannelEventParameterPayload) == 24);
static_assert(sizeof(ChannelEffectPayload) == 12 && offsetof(ChannelEffectPayload, mEffect) == 8);
static_assert(sizeof(ChannelBusPayload) == 16);
static_assert(sizeof(ChannelSnapshotPayload) == 16 + sizeof(void*));
static_assert(sizeof(BusParameterPayload) == 16);
static_assert(sizeof(ListenerPayload) == 44 && offsetof(ListenerPayload, mPlayerPosition) == 32);
static_assert(sizeof(UserVolumePayload) == 8 && sizeof(UserMutePayload) == 8 && sizeof(SystemFlagPayload) == 1);
static_assert(sizeof(EventBankPayload) == 24 && sizeof(DialogBankPayload) == 16);
static_assert(sizeof(UnloadSoundDataPayload) == 16 && sizeof(SoundEventPreloadPayload) == 24);
static_assert(sizeof(TimelinePositionRequest) == sizeof(void*) + 8);
static_assert(sizeof(SoundLengthRequest) == sizeof(void*) + 24 && sizeof(AsyncSoundLengthRequest) == 24 &&
              sizeof(AsyncSoundLengthResult) == 16);
static_assert(sizeof(SymbolRequest) == sizeof(void*) + 8 && sizeof(ReplyOnlyRequest) == sizeof(void*));

} // namespace AudioThreadMessages
