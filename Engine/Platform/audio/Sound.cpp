/*
 * Carries a sound from creation to release, and drives the update step that opens sounds and
 * mixes. Creation makes a SoundState charged to the pool; Load then reads and decodes its file and
 * hands the result to Install or InstallStream. A blocking createSound does this before it
 * returns, while a non-blocking one queues the sound for a later update, which runs Load on the
 * loader. File work is done without the system's lock, and the lock is taken again to install.
 * Most getters answer an error until the open state is ready, and a release during loading is put
 * off until update has finished with the sound.
 */
#include "Platform/audio/Objects.h"
#include "Platform/audio/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace AudioStandIn;

namespace AudioStandIn {
namespace {

// Milliseconds round down: 100 frames at 44100 Hz are 2 ms. A rate of 0 gives 0 instead of a
// division by zero. Units other than PCM are treated as milliseconds, so callers check KnownUnit
// first.
uint64_t ToUnit(uint64_t frames, FMOD_TIMEUNIT unit, uint32_t rate)
{
    return unit == FMOD_TIMEUNIT_PCM ? frames : (rate == 0 ? 0 : frames * 1000 / rate);
}

// Also rounds down, so a trip through milliseconds can lose frames: 100 frames at 44100 Hz become
// 2 ms, and 2 ms become 88 frames. The 64-bit product cannot overflow for the 32-bit values passed
// in.
uint64_t FromUnit(uint64_t value, FMOD_TIMEUNIT unit, uint32_t rate)
{
    return unit == FMOD_TIMEUNIT_PCM ? value : value * rate / 1000;
}

// The two units the conversions above can handle; methods that take a unit refuse the rest.
bool KnownUnit(FMOD_TIMEUNIT unit)
{
    return unit == FMOD_TIMEUNIT_MS || unit == FMOD_TIMEUNIT_PCM;
}

// Makes a sound in the loading state, or returns null when the pool has no room for its share. The
// object itself lives on the heap; the pool block is held beside it so that the object counts
// against the pool.
std::unique_ptr<SoundState> NewSound(SystemState& system, const std::string& name, FMOD_MODE mode)
{
    auto sound = std::make_unique<SoundState>();
    sound->mCharge = system.Allocate(sizeof(SoundState));
    if (!sound->mCharge)
        return nullptr;
    sound->mSystem = &system;
    sound->mName = name;
    sound->mMode = mode;
    return sound;
}

// The sound's state while it is readable, or the reason it is not.
FMOD_RESULT Readiness(const SoundState& sound)
{
    // Sounds start out as loading, so a queued non-blocking sound answers this until an update has
    // opened it.
    if (sound.mOpenState == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    // A failed sound must not answer FMOD_OK, so an error state without a recorded reason is
    // reported as a format error.
    if (sound.mOpenState == FMOD_OPENSTATE_ERROR)
        return sound.mOpenResult == FMOD_OK ? FMOD_ERR_FORMAT : sound.mOpenResult;
    return FMOD_OK;
}

} // namespace

// Installs sub-sounds first, depth first, then the sound's own samples. A failure part way leaves
// what was already installed in place, and the caller must clear it with DropSamples or FreeSound.
// `samples` is used up: its sync points are moved out.
FMOD_RESULT SystemState::Install(SoundState* sound, SoundSamples& samples)
{
    for (SoundSamples& subSamples : samples.subSounds) {
        // A sub-sound takes its parent's name and mode and is charged to the pool on its own.
        std::unique_ptr<SoundState> sub = NewSound(*this, sound->mName, sound->mMode);
        if (!sub)
            return FMOD_ERR_MEMORY;
        sub->mParent = sound;
        SoundState* held = sub.release();
        // Attached to its parent before its own install, so that if that fails, the cleanup of the
        // parent finds it. From here the raw pointer in mSubSounds is the owner.
        sound->mSubSounds.push_back(held);
        if (const FMOD_RESULT result = Install(held, subSamples))
            return result;
    }
    // Without samples of its own a sound gets no block here, and mData is left alone.
    // InstallStream relies on this to keep the window it has just allocated.
    if (!samples.samples.empty()) {
        sound->mData = Allocate(samples.samples.size() * sizeof(int16_t));
        if (!sound->mData)
            return FMOD_ERR_MEMORY;
        std::memcpy(sound->mData.Get(), samples.samples.data(), samples.samples.size() * sizeof(int16_t));
    }
    sound->mRate = samples.rate;
    sound->mChannels = samples.channels;
    sound->mFrames = samples.Frames();
    sound->mLoopStart = samples.hasLoop ? samples.loopStart : 0;
    // The loop end is inclusive: a sound of 1000 frames without a loop of its own gets 0 to 999.
    // The test for 0 frames keeps the subtraction from wrapping.
    sound->mLoopEnd = samples.hasLoop ? samples.loopEnd : (sound->mFrames == 0 ? 0 : sound->mFrames - 1);
    sound->mSyncPoints = std::move(samples.syncPoints);
    // Set last, so a sound whose install failed is not marked ready.
    sound->mOpenState = FMOD_OPENSTATE_READY;
    sound->mOpenResult = FMOD_OK;
    return FMOD_OK;
}

// Sets a sound up to read its frames as they play. Only the window is allocated, whatever the
// length of the file: 4096 frames x 2 channels x 2 bytes = 16384 bytes for stereo. The sound takes
// over the open file.
FMOD_RESULT SystemState::InstallStream(SoundState* sound, WavLayout& layout, std::unique_ptr<SoundFile> file)
{
    sound->mData = Allocate(size_t(kStreamFrames) * layout.info.channels * sizeof(int16_t));
    if (!sound->mData)
        return FMOD_ERR_MEMORY;
    const FMOD_RESULT result = Install(sound, layout.info);
    // Must follow Install, which works out the frame count and default loop end from the samples
    // it is given. The real length comes from the layout.
    sound->mFrames = layout.frames;
    if (!layout.info.hasLoop)
        sound->mLoopEnd = layout.frames == 0 ? 0 : layout.frames - 1;
    sound->mStream = std::move(file);
    sound->mDataOffset = layout.dataOffset;
    return result;
}

// Opens, reads and decodes with the lock released, so slow file callbacks do not hold up other
// threads. The caller must keep the sound alive meanwhile, which createSound and update do by
// setting mLoading.
FMOD_RESULT SystemState::Load(SoundState* sound)
{
    FileCallbacks callbacks;
    std::string name;
    std::vector<SoundDecoder> decoders;
    {
        // Copies what the open needs, so changes to the callbacks or decoders made during the read
        // do not affect it.
        Guard guard(mLock);
        callbacks = {mFileOpen, mFileClose, mFileRead, mFileSeek};
        name = sound->mName;
        decoders = mDecoders;
    }
    FMOD_RESULT result = FMOD_OK;
    std::unique_ptr<SoundFile> file;
    // An injected result takes the place of the open, and the later steps follow it as they would
    // a real failure.
    if (!TakeInjection("Sound::open", result))
        result = SoundFile::Open(callbacks, name, file);
    // A stream of a WAV file reads only its layout now.
    WavLayout layout;
    std::string error;
    // If the layout cannot be read as WAV, this is false and the file is read whole like any
    // other, so the stream flag does not rule out formats known to a decoder.
    const bool streamed = result == FMOD_OK && (sound->mMode & FMOD_STREAM) && ReadWavLayout(*file, layout, error);
    std::vector<uint8_t> bytes;
    SoundSamples samples;
    if (result == FMOD_OK && !streamed)
        result = file->ReadAll(bytes);
    if (result == FMOD_OK && !streamed) {
        // The bytes are in memory now, so the file is given up before the decoding starts.
        file.reset();
        bool read = ReadWav(bytes.data(), bytes.size(), samples, error);
        // Decoders are tried in the order they were added, after the built-in WAV reader. One that
        // reports success but whose samples fail the check is passed over for the next.
        for (size_t i = 0; !read && i < decoders.size(); ++i)
            read = decoders[i](bytes.data(), bytes.size(), samples, error) && CheckSamples(samples).empty();
        if (!read)
            result = FMOD_ERR_FORMAT;
    }
    Guard guard(mLock);
    if (result == FMOD_OK)
        result = streamed ? InstallStream(sound, layout, std::move(file)) : Install(sound, samples);
    if (result != FMOD_OK) {
        // The sound object itself stays, in the error state, so the owner of a non-blocking sound
        // can still ask why it failed and release it.
        DropSamples(sound); // what was installed before the failure
        sound->mOpenState = FMOD_OPENSTATE_ERROR;
        sound->mOpenResult = result;
    }
    return result;
}

// Without a led clock this is the fixed step, 960 frames or 20 ms by default. With one it is what
// the clock has reached less what has passed: at 0.5 s with 23040 frames passed, 24000 - 23040 =
// 960.
uint64_t SystemState::TakeFramesDue()
{
    if (!mClockLed)
        return mStepFrames;
    const double elapsed = mLeadSeconds - mLeadStart;
    // Worked out from the total time and not from the last difference, so rounding errors do not
    // add up. A clock that stands still or goes back owes 0 frames.
    const uint64_t reached = elapsed > 0.0 ? uint64_t(std::llround(elapsed * kMixRate)) : 0;
    const uint64_t due = reached > mLeadFramesPassed ? reached - mLeadFramesPassed : 0;
    // Counts the frames as passed even if the caller then does not mix them. Calling this twice
    // for one update would therefore give 0 the second time.
    mLeadFramesPassed += due;
    return due;
}

// The caller holds the lock, which also guards mMixing and the queue. Queued work runs at the end
// of Mix, so what it captures must stay valid until then.
void SystemState::FreeWhenSafe(std::function<void()> free)
{
    if (mMixing)
        mAfterMix.push_back(std::move(free));
    else
        free();
}

FMOD_RESULT AddSoundDecoder(FMOD::System* system, SoundDecoder decoder)
{
    if (const FMOD_RESULT injected = Enter("System::addSoundDecoder"))
        return injected;
    // Null is refused here because Load calls the entries of the list without checking them.
    if (!system || !decoder)
        return FMOD_ERR_INVALID_PARAM;
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->mDecoders.push_back(decoder);
    return FMOD_OK;
}

// Makes a finished sound from samples in memory, with no file and no loader. The samples pass the
// same check as a decoder's, and the sound is ready on return.
FMOD_RESULT CreateSoundFromSamples(FMOD::System* system, const char* name, FMOD_MODE mode, SoundSamples samples,
                                   FMOD::Sound** sound)
{
    if (const FMOD_RESULT injected = Enter("System::createSoundFromSamples", name ? name : ""))
        return injected;
    if (!system || !sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!CheckSamples(samples).empty())
        return FMOD_ERR_INVALID_PARAM;
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    // The non-blocking flag is dropped, since nothing is left to open later; getMode reports the
    // mode without it.
    std::unique_ptr<SoundState> made = NewSound(*self, name ? name : "", mode & ~FMOD_NONBLOCKING);
    if (!made)
        return FMOD_ERR_MEMORY;
    if (const FMOD_RESULT result = self->Install(made.get(), samples)) {
        // The sound is not in mSounds yet, so its contents are freed here and the object goes with
        // `made`.
        self->FreeSound(made.get());
        return result;
    }
    self->mSounds.push_back(std::move(made));
    *sound = self->mSounds.back().get();
    return FMOD_OK;
}

} // namespace AudioStandIn

namespace FMOD {

// Creates a top-level sound. A blocking call returns the open's own result and leaves no sound
// behind on failure. A non-blocking one returns FMOD_OK once the sound is queued; a file that
// cannot be opened shows up later, in getOpenState and the callback.
FMOD_RESULT System::createSound(const char* name, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    SystemState* self = StateOf(this);
    char modeText[16];
    std::snprintf(modeText, sizeof modeText, "0x%x", unsigned(mode));
    if (const FMOD_RESULT injected = Enter("System::createSound", name ? name : "", modeText))
        return injected;
    if (!name || !sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    // The caller states the size of the struct it was built with; a smaller one might lack fields
    // read below.
    if (exinfo && exinfo->cbsize < int(sizeof(FMOD_CREATESOUNDEXINFO)))
        return FMOD_ERR_INVALID_PARAM;
    SoundState* state = nullptr;
    {
        Guard guard(self->mLock);
        if (!self->mInitialized)
            return FMOD_ERR_UNINITIALIZED;
        std::unique_ptr<SoundState> made = NewSound(*self, name, mode);
        if (!made)
            return FMOD_ERR_MEMORY;
        if (exinfo) {
            made->mNonBlockCallback = exinfo->nonblockcallback;
            made->mUserData = exinfo->userdata;
            made->mSuggestedType = exinfo->suggestedsoundtype;
        }
        state = made.get();
        // The list owns the sound from here on. `state` stays valid as the list grows, because the
        // objects are held by pointer.
        self->mSounds.push_back(std::move(made));
        if (mode & FMOD_NONBLOCKING) {
            // With the default delay of 2, the first update counts down to 1 and the second opens
            // the sound.
            state->mUpdatesLeft = self->mOpenDelay;
            self->mOpening.push_back(state);
            *sound = state;
            return FMOD_OK;
        }
        // Set before the lock is let go, so a release that comes during the load marks the sound
        // instead of deleting it under Load.
        state->mLoading = true;
    }
    // Runs without the lock, which Load takes for itself where it needs it.
    const FMOD_RESULT result = self->Load(state);
    Guard guard(self->mLock);
    state->mLoading = false;
    if (result != FMOD_OK) {
        self->DeleteSound(state);
        return result;
    }
    *sound = state;
    return FMOD_OK;
}

// One step: counts down the queued opens, loads those that are due on the loader, then mixes the
// frames owed. Sounds opened here are thus ready before the mix of the same update.
FMOD_RESULT System::update()
{
    SystemState* self = StateOf(this);
    if (const FMOD_RESULT injected = Enter("System::update"))
        return injected;
    std::vector<SoundState*> due;
    {
        Guard guard(self->mLock);
        if (!self->mInitialized)
            return FMOD_ERR_UNINITIALIZED;
        // Turns away a nested call, such as one from a sync point callback during the mix. The
        // lock is recursive and would let that thread through.
        if (self->mUpdating)
            return FMOD_ERR_ALREADY_DONE;
        self->mUpdating = true;
        for (SoundState* sound : self->mOpening)
            if (--sound->mUpdatesLeft <= 0) {
                sound->mLoading = true;
                due.push_back(sound);
            }
        // Removed in a second pass, since erasing inside the loop above would break its iteration.
        for (SoundState* sound : due)
            self->mOpening.erase(std::find(self->mOpening.begin(), self->mOpening.end(), sound));
    }
    if (!due.empty()) {
        // The lock must not be held here: update waits for the loader, and Load takes the lock on
        // the loader's thread, so each would wait for the other. The wait also lets the lambda
        // capture `due` by reference.
        self->mLoader.Run([self, &due] {
            for (SoundState* sound : due) {
                const FMOD_RESULT result = self->Load(sound);
                FMOD_SOUND_NONBLOCK_CALLBACK callback = nullptr;
                {
                    Guard guard(self->mLock);
                    callback = sound->mNonBlockCallback;
                }
                // Called without the lock, and for failed opens too, with the result.
                if (callback)
                    callback(sound, result);
            }
        });
    }
    Guard guard(self->mLock);
    for (SoundState* sound : due) {
        // Cleared after the callbacks have returned, so a release made inside one is put off and
        // carried out here.
        sound->mLoading = false;
        if (sound->mReleased)
            self->DeleteSound(sound);
    }
    // Taken even when suspended, so the time spent suspended counts as passed and is not caught up
    // in one burst on resuming.
    const uint64_t owed = self->TakeFramesDue();
    if (!self->mSuspended) {
        // A second of the mix at a time keeps each buffer small.
        for (uint64_t left = owed; left > 0;) {
            // 100000 frames owed are mixed as 48000, 48000 and 4000.
            const uint32_t frames = uint32_t(std::min<uint64_t>(left, kMixRate));
            self->Mix(frames);
            self->mFramesMixed += frames;
            left -= frames;
        }
    }
    self->mUpdating = false;
    return FMOD_OK;
}

// Frees a top-level sound at once, after the load or after the mix, depending on what is using it.
// All three answer FMOD_OK, and the caller must not use the pointer afterwards.
FMOD_RESULT Sound::release()
{
    SoundState* self = StateOf(this);
    if (const FMOD_RESULT injected = Enter("Sound::release", self->mName))
        return injected;
    SystemState* system = self->mSystem;
    Guard guard(system->mLock);
    if (self->mParent)
        return FMOD_ERR_INVALID_PARAM; // freed with its parent
    // The loader is still working with the object, so the sound is marked and update deletes it.
    if (self->mLoading) {
        self->mReleased = true;
        return FMOD_OK;
    }
    system->FreeWhenSafe([system, self] { system->DeleteSound(self); });
    return FMOD_OK;
}

// The length is set to 0 before the state is checked, so a caller that ignores the error reads 0.
FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getLength", [&]() -> FMOD_RESULT {
        if (!length || !KnownUnit(lengthtype))
            return FMOD_ERR_INVALID_PARAM;
        *length = 0;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        *length = unsigned(ToUnit(self->mFrames, lengthtype, self->mRate));
        return FMOD_OK;
    }, self->mName, unsigned(lengthtype));
}

// Either pointer may be null to skip that value. The end is the last frame played, not the one
// after it.
FMOD_RESULT Sound::getLoopPoints(unsigned int* loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int* loopend,
                                 FMOD_TIMEUNIT loopendtype)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getLoopPoints", [&]() -> FMOD_RESULT {
        if (!KnownUnit(loopstarttype) || !KnownUnit(loopendtype))
            return FMOD_ERR_INVALID_PARAM;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        if (loopstart)
            *loopstart = unsigned(ToUnit(self->mLoopStart, loopstarttype, self->mRate));
        if (loopend)
            *loopend = unsigned(ToUnit(self->mLoopEnd, loopendtype, self->mRate));
        return FMOD_OK;
    }, self->mName);
}

// Both ends are converted to frames and are inclusive, so a loop of one frame is allowed.
FMOD_RESULT Sound::setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend,
                                 FMOD_TIMEUNIT loopendtype)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::setLoopPoints", [&]() -> FMOD_RESULT {
        if (!KnownUnit(loopstarttype) || !KnownUnit(loopendtype))
            return FMOD_ERR_INVALID_PARAM;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        const uint64_t start = FromUnit(loopstart, loopstarttype, self->mRate);
        const uint64_t end = FromUnit(loopend, loopendtype, self->mRate);
        // The end must be a frame of the sound, so its length is refused: 44100 frames at 44100 Hz
        // last 1000 ms, and an end of 1000 ms converts to frame 44100, one past the last. A sound
        // without frames accepts no loop.
        if (start > end || end >= self->mFrames)
            return FMOD_ERR_INVALID_PARAM;
        self->mLoopStart = uint32_t(start);
        self->mLoopEnd = uint32_t(end);
        return FMOD_OK;
    }, self->mName, loopstart, loopend);
}

FMOD_RESULT Sound::getNumSyncPoints(int* numsyncpoints)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getNumSyncPoints", [&]() -> FMOD_RESULT {
        if (!numsyncpoints)
            return FMOD_ERR_INVALID_PARAM;
        *numsyncpoints = 0;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        *numsyncpoints = int(self->mSyncPoints.size());
        return FMOD_OK;
    }, self->mName);
}

// Points are numbered in stored order, the same index that the mixer passes to the sync point
// callback. The name and the offset are both optional.
FMOD_RESULT Sound::getSyncPointInfo(int index, char* name, int namelen, unsigned int* offset,
                                    FMOD_TIMEUNIT offsettype)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getSyncPointInfo", [&]() -> FMOD_RESULT {
        if (!KnownUnit(offsettype))
            return FMOD_ERR_INVALID_PARAM;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        if (index < 0 || size_t(index) >= self->mSyncPoints.size())
            return FMOD_ERR_INVALID_PARAM;
        const SyncPoint& point = self->mSyncPoints[size_t(index)];
        // A name that does not fit is cut, and the buffer still ends in a terminator.
        if (name && namelen > 0)
            std::snprintf(name, size_t(namelen), "%s", point.name.c_str());
        if (offset)
            *offset = unsigned(ToUnit(point.frame, offsettype, self->mRate));
        return FMOD_OK;
    }, self->mName, index);
}

// Does not go through Readiness, because it must answer while the sound is loading or has failed.
// The call itself returns FMOD_OK then, and the open's outcome is in `openresult`.
FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* openstate, FMOD_RESULT* openresult)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getOpenState", [&]() -> FMOD_RESULT {
        if (!openstate)
            return FMOD_ERR_INVALID_PARAM;
        *openstate = self->mOpenState;
        if (openresult)
            *openresult = self->mOpenResult;
        return FMOD_OK;
    }, self->mName);
}

FMOD_RESULT Sound::getNumSubSounds(int* numsubsounds)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getNumSubSounds", [&]() -> FMOD_RESULT {
        if (!numsubsounds)
            return FMOD_ERR_INVALID_PARAM;
        *numsubsounds = 0;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        *numsubsounds = int(self->mSubSounds.size());
        return FMOD_OK;
    }, self->mName);
}

// The parent keeps ownership: release refuses a sub-sound, and the pointer is good for as long as
// the parent's contents are.
FMOD_RESULT Sound::getSubSound(int index, Sound** subsound)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getSubSound", [&]() -> FMOD_RESULT {
        if (!subsound)
            return FMOD_ERR_INVALID_PARAM;
        *subsound = nullptr;
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        if (index < 0 || size_t(index) >= self->mSubSounds.size())
            return FMOD_ERR_INVALID_PARAM;
        *subsound = self->mSubSounds[size_t(index)];
        return FMOD_OK;
    }, self->mName, index);
}

// Gives null for a top-level sound, which is not an error.
FMOD_RESULT Sound::getSubSoundParent(Sound** parentsound)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getSubSoundParent", [&]() -> FMOD_RESULT {
        if (!parentsound)
            return FMOD_ERR_INVALID_PARAM;
        *parentsound = self->mParent;
        return FMOD_OK;
    }, self->mName);
}

// Answers in any open state, as the mode is known from creation.
FMOD_RESULT Sound::getMode(FMOD_MODE* mode)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getMode", [&]() -> FMOD_RESULT {
        if (!mode)
            return FMOD_ERR_INVALID_PARAM;
        *mode = self->mMode;
        return FMOD_OK;
    }, self->mName);
}

// The rate and channel count are 0 until the open has filled them in, hence the readiness check.
FMOD_RESULT Sound::getFormat(float* frequency, int* channels)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getFormat", [&]() -> FMOD_RESULT {
        if (const FMOD_RESULT result = Readiness(*self))
            return result;
        if (frequency)
            *frequency = float(self->mRate);
        if (channels)
            *channels = int(self->mChannels);
        return FMOD_OK;
    }, self->mName);
}

FMOD_RESULT Sound::getName(char* name, int namelen)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getName", [&]() -> FMOD_RESULT {
        if (!name || namelen <= 0)
            return FMOD_ERR_INVALID_PARAM;
        // Cuts a long name to fit, terminator included.
        std::snprintf(name, size_t(namelen), "%s", self->mName.c_str());
        return FMOD_OK;
    }, self->mName);
}

FMOD_RESULT Sound::setUserData(void* userdata)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::setUserData", [&]() -> FMOD_RESULT {
        self->mUserData = userdata;
        return FMOD_OK;
    }, self->mName);
}

FMOD_RESULT Sound::getUserData(void** userdata)
{
    SoundState* self = StateOf(this);
    return Guarded(*self->mSystem, "Sound::getUserData", [&]() -> FMOD_RESULT {
        if (!userdata)
            return FMOD_ERR_INVALID_PARAM;
        *userdata = self->mUserData;
        return FMOD_OK;
    }, self->mName);
}

// Takes no lock: it reads one pointer, which NewSound sets before the sound is handed out.
FMOD_RESULT Sound::getSystemObject(System** system)
{
    SoundState* self = StateOf(this);
    if (const FMOD_RESULT injected = Enter("Sound::getSystemObject", self->mName))
        return injected;
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = self->mSystem;
    return FMOD_OK;
}

} // namespace FMOD
