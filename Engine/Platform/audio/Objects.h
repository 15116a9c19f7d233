#pragma once

// Inside the stand-in: the state behind the public classes of LowLevel.h.
// The system owns every object; the public pointers are these objects.
// Everything here is guarded by the owning system's lock (SystemState::mLock),
// but for the loader's hand-off (Loader.h), which update waits on.

#include "Platform/audio/Calls.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Loader.h"
#include "Platform/audio/MemoryPool.h"
#include "Platform/audio/SoundFile.h"
#include "Platform/audio/SoundSamples.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace AudioStandIn {

class SystemState;
class GroupState;

constexpr uint32_t kMixRate = 48000;
constexpr int kMaxChannels = 128;
constexpr int kReverbInstances = 4;
constexpr int kDspParameters = 16;
constexpr uint32_t kStreamFrames = 4096;

class SoundState final : public FMOD::Sound {
public:
    SystemState* mSystem = nullptr;
    std::string mName;
    FMOD_MODE mMode = FMOD_DEFAULT;
    FMOD_OPENSTATE mOpenState = FMOD_OPENSTATE_LOADING;
    FMOD_RESULT mOpenResult = FMOD_OK;
    FMOD_SOUND_NONBLOCK_CALLBACK mNonBlockCallback = nullptr;
    int mUpdatesLeft = 0;     // non-blocking: updates until the open is due
    bool mLoading = false;    // the loader is working on it
    bool mReleased = false;   // released while loading: freed after the open
    void* mUserData = nullptr;
    int mSuggestedType = 0;

    uint32_t mRate = 0;
    uint32_t mChannels = 0;
    uint32_t mFrames = 0;
    PoolBlock mData;          // mChannels x mFrames int16, interleaved; a
                              // stream's window of kStreamFrames
    // A stream keeps its file open and reads its frames as they play.
    std::unique_ptr<SoundFile> mStream;
    uint64_t mDataOffset = 0; // of the stream's first frame in its file
    uint32_t mWindowStart = 0;
    uint32_t mWindowFrames = 0;
    uint32_t mLoopStart = 0;
    uint32_t mLoopEnd = 0;
    std::vector<SyncPoint> mSyncPoints;
    SoundState* mParent = nullptr;
    std::vector<SoundState*> mSubSounds; // owned
    PoolBlock mCharge;

    // The sample of `side` at `frame` (< mFrames); a stream reads the
    // window that holds it first, and plays silence where its file fails.
    int16_t SampleAt(uint32_t frame, uint32_t side);
};

class DspState final : public FMOD::DSP {
public:
    SystemState* mSystem = nullptr;
    FMOD_DSP_TYPE mType = FMOD_DSP_TYPE_FADER;
    FMOD::ChannelControl* mOwner = nullptr; // the chain it is in
    std::array<float, kDspParameters> mFloats{};
    std::array<int, kDspParameters> mInts{};
    bool mBypass = false;
    unsigned int mChannelMask = 0;
    int mNumChannels = 2;
    FMOD_SPEAKERMODE mSpeakerMode = FMOD_SPEAKERMODE_STEREO;
    void* mUserData = nullptr;
    // One-pole filter memory, per output side.
    double mLastOut[2] = {0.0, 0.0};
    double mLastIn[2] = {0.0, 0.0};
    PoolBlock mCharge;

    // Runs the filter over `frames` stereo frames in place.
    void Process(float* stereo, uint32_t frames);
};

// What channels and groups share.
struct ControlState {
    float volume = 1.0f;
    float pitch = 1.0f;
    float pan = 0.0f;
    bool paused = false;
    bool mute = false;
    FMOD_MODE mode = FMOD_LOOP_OFF | FMOD_2D;
    FMOD_VECTOR position;
    FMOD_VECTOR velocity;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    std::array<float, kReverbInstances> reverbWet{};
    std::vector<DspState*> dsps; // index 0 is the head; the fader is owned
    DspState* fader = nullptr;
    FMOD_CHANNELCONTROL_CALLBACK callback = nullptr;
    void* userData = nullptr;
};

class ChannelState final : public FMOD::Channel {
public:
    SystemState* mSystem = nullptr;
    int mSlot = 0;
    bool mLive = false;
    uint64_t mStartOrder = 0;
    SoundState* mSound = nullptr;
    GroupState* mGroup = nullptr;
    double mPosition = 0.0;     // source frames
    int64_t mLastFrame = -1;    // sync points up to this frame have fired
    uint64_t mSeeks = 0;        // counts setPosition, so the mixer sees a callback's seek
    int mLoopCount = -1;
    ControlState mControl;
    PoolBlock mCharge;
};

class GroupState final : public FMOD::ChannelGroup {
public:
    SystemState* mSystem = nullptr;
    std::string mName;
    bool mMaster = false;
    GroupState* mParent = nullptr;
    std::vector<GroupState*> mGroups;
    std::vector<ChannelState*> mChannels; // live channels playing here
    ControlState mControl;
    PoolBlock mCharge;
};

ControlState& ControlOf(FMOD::ChannelControl* control);

class SystemState final : public FMOD::System {
public:
    std::recursive_mutex mLock;
    bool mInitialized = false;
    int mMaxChannels = 0;
    unsigned int mInitFlags = 0;

    std::vector<std::unique_ptr<ChannelState>> mChannelObjects; // every channel ever made
    std::vector<ChannelState*> mSlots;                          // the last channel of each slot
    uint64_t mStartCounter = 0;
    GroupState* mMaster = nullptr;
    std::vector<std::unique_ptr<GroupState>> mGroups;
    std::vector<std::unique_ptr<SoundState>> mSounds; // top-level sounds
    std::vector<std::unique_ptr<DspState>> mDsps;
    std::vector<SoundState*> mOpening;  // non-blocking opens not finished
    std::vector<SoundDecoder> mDecoders;

    FMOD_FILE_OPEN_CALLBACK mFileOpen = nullptr;
    FMOD_FILE_CLOSE_CALLBACK mFileClose = nullptr;
    FMOD_FILE_READ_CALLBACK mFileRead = nullptr;
    FMOD_FILE_SEEK_CALLBACK mFileSeek = nullptr;
    int mBlockAlign = -1;
    FMOD_SYSTEM_CALLBACK mCallback = nullptr;
    FMOD_SYSTEM_CALLBACK_TYPE mCallbackMask = 0;
    void* mUserData = nullptr;

    int mSoftwareRate = kMixRate;
    FMOD_SPEAKERMODE mSpeakerMode = FMOD_SPEAKERMODE_STEREO;
    int mRawSpeakers = 0;
    int mDriverCount = 1;
    int mDriver = 0;
    std::array<FMOD_REVERB_PROPERTIES, kReverbInstances> mReverb{};
    FMOD_3D_ATTRIBUTES mListener{{}, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};

    bool mSuspended = false;
    uint32_t mStepFrames = 960;
    int mOpenDelay = 2;
    uint64_t mFramesMixed = 0;
    // The clock a caller leads (LeadClock): its seconds at the first call,
    // its latest seconds, and the frames of it that have passed, mixed or
    // (while suspended) not.
    bool mClockLed = false;
    double mLeadStart = 0.0;
    double mLeadSeconds = 0.0;
    uint64_t mLeadFramesPassed = 0;
    // The frames this update mixes: the step, or what the led clock owes.
    uint64_t TakeFramesDue();
    bool mCapturing = false;
    std::vector<int16_t> mCapture;
    bool mMixing = false;
    bool mUpdating = false;
    std::vector<std::function<void()>> mAfterMix; // frees asked for while mixing

    // Runs `free` now, or after the mix when a callback asked for it.
    void FreeWhenSafe(std::function<void()> free);

    Loader mLoader;
    PoolBlock mCharge; // the system's own share, from init

    // Allocates a pool block; on failure raises MEMORYALLOCATIONFAILED.
    PoolBlock Allocate(size_t bytes);
    void RaiseCallback(FMOD_SYSTEM_CALLBACK_TYPE type);

    // Opens `sound` from its file (or fails it): called on the loader thread
    // for non-blocking opens, on the caller's otherwise. Takes the lock only
    // to install what it read.
    FMOD_RESULT Load(SoundState* sound);
    // Fills a sound from decoded samples; under the lock.
    FMOD_RESULT Install(SoundState* sound, SoundSamples& samples);
    // Makes a sound a stream over its open file; under the lock.
    FMOD_RESULT InstallStream(SoundState* sound, WavLayout& layout, std::unique_ptr<SoundFile> file);

    ChannelState* Play(SoundState* sound, GroupState* group, bool paused, FMOD_RESULT& result);
    // Ends a live channel: out of its group, END callback.
    void EndChannel(ChannelState* channel);
    void Mix(uint32_t frames);
    // Ends the channels playing the sound and frees its samples and
    // sub-sounds; FreeSound also gives back the sound's own share.
    void DropSamples(SoundState* sound);
    void FreeSound(SoundState* sound);
    // Frees a top-level sound and the object itself.
    void DeleteSound(SoundState* sound);
    void FreeGroup(GroupState* group);
    void FreeDsp(DspState* dsp);
};

inline SystemState* StateOf(FMOD::System* system) { return static_cast<SystemState*>(system); }
inline SoundState* StateOf(FMOD::Sound* sound) { return static_cast<SoundState*>(sound); }
inline DspState* StateOf(FMOD::DSP* dsp) { return static_cast<DspState*>(dsp); }
inline ChannelState* StateOf(FMOD::Channel* channel) { return static_cast<ChannelState*>(channel); }
inline GroupState* StateOf(FMOD::ChannelGroup* group) { return static_cast<GroupState*>(group); }

using Guard = std::lock_guard<std::recursive_mutex>;

// Logs "<call> <args...>", answers an injected result if there is one, and
// otherwise runs `body` under the system's lock.
template <class Body, class... Args>
FMOD_RESULT Guarded(SystemState& system, const char* call, Body body, const Args&... args)
{
    if (const FMOD_RESULT injected = Enter(call, args...))
        return injected;
    Guard guard(system.mLock);
    return body();
}

} // namespace AudioStandIn
