/*
 * Implements the low-level audio system: its setup and teardown, its settings, and the life of its
 * channels, groups, DSPs and sounds. The system owns these objects in lists of unique_ptr, while
 * channels, groups and DSP chains refer to each other by plain pointers, so the Free and End
 * methods unlink an object before it goes. playSound checks a sound and hands it to Play, which
 * picks one of a fixed number of slots and ends the oldest channel when none is free. init must
 * come before groups, DSPs or playback, as it makes the master group they depend on. Apart from
 * create and release, the public calls pass their work to Guarded as a lambda.
 */
#include "Platform/audio/Objects.h"

#include <algorithm>
#include <cstring>

using namespace AudioStandIn;

namespace AudioStandIn {

// A failed allocation is announced through the system callback and also returned as an empty
// block, so each caller must still test the block.
PoolBlock SystemState::Allocate(size_t bytes)
{
    PoolBlock block(PoolAllocate(bytes));
    if (!block)
        RaiseCallback(FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED);
    return block;
}

// The callback runs directly on the calling thread, inside whatever locks that thread holds. A
// type whose bit is not in the mask is dropped without a word.
void SystemState::RaiseCallback(FMOD_SYSTEM_CALLBACK_TYPE type)
{
    if (mCallback && (mCallbackMask & type))
        mCallback(this, type, mUserData);
}

namespace {

// The returned pointer stays good while the list grows, because the vector moves its unique_ptrs
// and not the objects.
template <class T>
T* Adopt(std::vector<std::unique_ptr<T>>& owner, std::unique_ptr<T> object)
{
    owner.push_back(std::move(object));
    return owner.back().get();
}

// Destroys the object if the list holds it and otherwise does nothing. Just the address is
// compared, so the lookup itself does not read from `object`.
template <class T>
void Drop(std::vector<std::unique_ptr<T>>& owner, const T* object)
{
    const auto found = std::find_if(owner.begin(), owner.end(),
                                    [object](const std::unique_ptr<T>& held) { return held.get() == object; });
    if (found != owner.end())
        owner.erase(found);
}

// The pool is charged before the DSP is listed, so a failure returns null with FMOD_ERR_MEMORY and
// leaves nothing in mDsps. A new DSP has no owner set here; AddFader sets one for faders.
DspState* MakeDsp(SystemState& system, FMOD_DSP_TYPE type, FMOD_RESULT& result)
{
    auto dsp = std::make_unique<DspState>();
    dsp->mCharge = system.Allocate(sizeof(DspState));
    if (!dsp->mCharge) {
        result = FMOD_ERR_MEMORY;
        return nullptr;
    }
    dsp->mSystem = &system;
    dsp->mType = type;
    if (type == FMOD_DSP_TYPE_LOWPASS_SIMPLE)
        dsp->mFloats[FMOD_DSP_LOWPASS_SIMPLE_CUTOFF] = 5000.0f;
    if (type == FMOD_DSP_TYPE_HIGHPASS_SIMPLE)
        dsp->mFloats[FMOD_DSP_HIGHPASS_SIMPLE_CUTOFF] = 1000.0f;
    result = FMOD_OK;
    return Adopt(system.mDsps, std::move(dsp));
}

// Gives a new channel or group its fader; false when memory ran out.
bool AddFader(SystemState& system, FMOD::ChannelControl* owner, ControlState& control)
{
    FMOD_RESULT result = FMOD_OK;
    DspState* fader = MakeDsp(system, FMOD_DSP_TYPE_FADER, result);
    if (!fader)
        return false;
    // The owner link is how FreeDsp finds the chain to take the DSP out of. The control refers to
    // its fader twice, as `fader` and as the first chain entry, and both must be dropped together.
    fader->mOwner = owner;
    control.fader = fader;
    control.dsps.assign(1, fader);
    return true;
}

// The group comes back without a parent: createChannelGroup hangs it under the master, while init
// keeps it as the master itself. A null name becomes an empty one.
GroupState* MakeGroup(SystemState& system, const char* name, FMOD_RESULT& result)
{
    auto group = std::make_unique<GroupState>();
    group->mCharge = system.Allocate(sizeof(GroupState));
    // AddFader is the last step that can report failure. When it does, no fader exists, so none is
    // left pointing at the group that is destroyed on return.
    if (!group->mCharge || !AddFader(system, group.get(), group->mControl)) {
        result = FMOD_ERR_MEMORY;
        return nullptr;
    }
    group->mSystem = &system;
    group->mName = name ? name : "";
    result = FMOD_OK;
    return Adopt(system.mGroups, std::move(group));
}

} // namespace

// Takes the DSP out of its owner's chain before destroying it, so the chain keeps no dangling
// pointer. A DSP without an owner is simply destroyed.
void SystemState::FreeDsp(DspState* dsp)
{
    if (dsp->mOwner) {
        std::vector<DspState*>& chain = ControlOf(dsp->mOwner).dsps;
        chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
    }
    Drop(mDsps, dsp);
}

// Channels and child groups are not ended with the group; they move to the master and carry on.
// Only then is the group taken out of its parent and destroyed.
void SystemState::FreeGroup(GroupState* group)
{
    for (ChannelState* channel : group->mChannels) {
        channel->mGroup = mMaster;
        mMaster->mChannels.push_back(channel);
    }
    for (GroupState* child : group->mGroups) {
        child->mParent = mMaster;
        mMaster->mGroups.push_back(child);
    }
    // The parent may be the master, whose list has just received the children; only this group's
    // own entry is removed from it.
    if (group->mParent) {
        std::vector<GroupState*>& siblings = group->mParent->mGroups;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
    }
    // Loops over a copy, because FreeDsp erases the fader from the very chain being walked. The
    // other DSPs are not destroyed here; they lose their owner and stay in mDsps.
    for (DspState* dsp : std::vector<DspState*>(group->mControl.dsps)) {
        if (dsp == group->mControl.fader)
            FreeDsp(dsp);
        else
            dsp->mOwner = nullptr;
    }
    Drop(mGroups, group);
}

// Ends playback but keeps the ChannelState object, which mChannelObjects owns, so a pointer the
// caller still has does not dangle because of this call. The slot keeps pointing at it too, and
// Play sees the slot as free through mLive.
void SystemState::EndChannel(ChannelState* channel)
{
    if (!channel->mLive)
        return;
    // Cleared first, so that a second call for the same channel, even from inside the END
    // callback, returns at once.
    channel->mLive = false;
    if (GroupState* group = channel->mGroup) {
        std::vector<ChannelState*>& members = group->mChannels;
        members.erase(std::remove(members.begin(), members.end(), channel), members.end());
    }
    // The user's DSPs stay theirs; they just leave the chain. The mixer may
    // still be running this channel's chain: the fader goes after the mix.
    for (DspState* dsp : channel->mControl.dsps)
        dsp->mOwner = nullptr;
    // The pointer is saved before the control forgets it. Its mOwner is already null, so the
    // delayed FreeDsp will not reach back into this channel's chain.
    DspState* fader = channel->mControl.fader;
    channel->mControl.dsps.clear();
    FreeWhenSafe([this, fader] { FreeDsp(fader); });
    channel->mControl.fader = nullptr;
    // The object lives on, but the pool stops counting it now.
    channel->mCharge.Reset();
    // Called last, when the channel has already left its group and chain.
    if (channel->mControl.callback)
        channel->mControl.callback(channel, FMOD_CHANNELCONTROL_CHANNEL, FMOD_CHANNELCONTROL_CALLBACK_END, nullptr,
                                   nullptr);
}

// Sub-sounds go first. They are plain pointers owned by the parent sound, hence the delete, and
// FreeSound comes back here for any sub-sounds of their own. Channels playing the sound end before
// its data is reset, so no live channel is left using it. The sound object itself remains.
void SystemState::DropSamples(SoundState* sound)
{
    for (SoundState* sub : sound->mSubSounds) {
        FreeSound(sub);
        delete sub;
    }
    sound->mSubSounds.clear();
    for (ChannelState* channel : mSlots)
        if (channel && channel->mLive && channel->mSound == sound)
            EndChannel(channel);
    sound->mData.Reset();
    sound->mStream.reset();
}

// Empties the sound and takes it off the opening list but does not destroy it, which lets release
// call this while it walks mSounds.
void SystemState::FreeSound(SoundState* sound)
{
    DropSamples(sound);
    mOpening.erase(std::remove(mOpening.begin(), mOpening.end(), sound), mOpening.end());
    sound->mCharge.Reset();
}

// For sounds listed in mSounds. Sub-sounds are deleted by their parent in DropSamples instead.
void SystemState::DeleteSound(SoundState* sound)
{
    FreeSound(sound);
    Drop(mSounds, sound);
}

// Expects a sound that is ready and a group that is not null, which playSound sees to. Returns
// null with FMOD_ERR_MEMORY when the pool cannot hold the channel or its fader.
ChannelState* SystemState::Play(SoundState* sound, GroupState* group, bool paused, FMOD_RESULT& result)
{
    // A free slot, else the one that started first.
    int slot = -1;
    for (int i = 0; i < mMaxChannels && slot < 0; ++i)
        if (!mSlots[i] || !mSlots[i]->mLive)
            slot = i;
    // Every slot is live at this point, so the loop can read them without null checks, and init's
    // minimum of one channel means slot 0 exists. With start orders 9, 6, 7 and 8, slot 1 is ended
    // and reused.
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < mMaxChannels; ++i)
            if (mSlots[i]->mStartOrder < mSlots[slot]->mStartOrder)
                slot = i;
        EndChannel(mSlots[slot]);
    }
    // Each play gets a new object instead of reusing the slot's old one, so an old Channel pointer
    // does not start to control the new sound.
    auto made = std::make_unique<ChannelState>();
    made->mCharge = Allocate(sizeof(ChannelState));
    if (!made->mCharge || !AddFader(*this, made.get(), made->mControl)) {
        result = FMOD_ERR_MEMORY;
        return nullptr;
    }
    ChannelState* channel = Adopt(mChannelObjects, std::move(made));
    channel->mSystem = this;
    channel->mSlot = slot;
    channel->mLive = true;
    channel->mStartOrder = ++mStartCounter;
    channel->mSound = sound;
    channel->mGroup = group;
    // Exactly one loop bit and one dimension bit end up in the channel's mode. A sound with none
    // of them set gives FMOD_LOOP_OFF and FMOD_2D, and so does one with both bits of a pair set,
    // since the masked value then differs from the single flag tested.
    const FMOD_MODE loop = sound->mMode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL);
    const FMOD_MODE dimension = sound->mMode & (FMOD_2D | FMOD_3D);
    channel->mControl.mode = (loop == FMOD_LOOP_NORMAL ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF) |
                             (dimension == FMOD_3D ? FMOD_3D : FMOD_2D) |
                             (sound->mMode & FMOD_3D_LINEARSQUAREROLLOFF);
    channel->mControl.paused = paused;
    group->mChannels.push_back(channel);
    mSlots[slot] = channel;
    result = FMOD_OK;
    return channel;
}

} // namespace AudioStandIn

namespace {

// A channel object for a slot where nothing ever played.
ChannelState* IdleChannel(SystemState& system, int slot)
{
    auto made = std::make_unique<ChannelState>();
    made->mSystem = &system;
    made->mSlot = slot;
    // The object gets no fader, group or pool charge, and nothing here marks it live.
    system.mChannelObjects.push_back(std::move(made));
    return system.mChannelObjects.back().get();
}

} // namespace

namespace FMOD {

// Makes a bare system without a pool charge or master group; init adds both. Ownership passes to
// the caller, who ends it with System::release.
FMOD_RESULT System::create(System** system)
{
    if (const FMOD_RESULT injected = Enter("System::create"))
        return injected;
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    auto made = std::make_unique<SystemState>();
    made->mReverb[0] = FMOD_REVERB_PROPERTIES{};
    *system = made.release();
    return FMOD_OK;
}

FMOD_RESULT System::init(int maxchannels, unsigned int flags, void* extradriverdata)
{
    (void)extradriverdata;
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::init", [&]() -> FMOD_RESULT {
        if (self->mInitialized)
            return FMOD_ERR_ALREADY_DONE;
        if (maxchannels < 1 || maxchannels > kMaxChannels)
            return FMOD_ERR_INVALID_PARAM;
        // The charge comes first and is given back if the master group cannot be made.
        // mInitialized is still false then, so init can be called again.
        self->mCharge = self->Allocate(sizeof(SystemState));
        if (!self->mCharge)
            return FMOD_ERR_MEMORY;
        FMOD_RESULT result = FMOD_OK;
        GroupState* master = MakeGroup(*self, "Master", result);
        if (!master) {
            self->mCharge.Reset();
            return result;
        }
        master->mMaster = true;
        self->mMaster = master;
        self->mMaxChannels = maxchannels;
        self->mInitFlags = flags;
        // Slots start out null and are filled by Play or getChannel, so code that walks them has
        // to allow for null.
        self->mSlots.assign(size_t(maxchannels), nullptr);
        self->mInitialized = true;
        self->mLoader.Start();
        return FMOD_OK;
    }, maxchannels, flags);
}

// The loader stops before the lock is taken, so it is no longer at work when the sounds are freed.
// Channels end ahead of the sounds they play, and their END callbacks run while those sounds still
// exist.
FMOD_RESULT System::release()
{
    SystemState* self = StateOf(this);
    if (const FMOD_RESULT injected = Enter("System::release"))
        return injected;
    self->mLoader.Stop();
    {
        Guard guard(self->mLock);
        for (ChannelState* channel : self->mSlots)
            if (channel)
                self->EndChannel(channel);
        // FreeSound is used rather than DeleteSound, which would erase from the list during this
        // loop.
        for (const std::unique_ptr<SoundState>& sound : self->mSounds)
            self->FreeSound(sound.get());
        self->mSounds.clear();
        self->mChannelObjects.clear();
        self->mGroups.clear();
        self->mDsps.clear();
    }
    // The lock is a member of `self`, so the guard's scope has to close before the delete.
    delete self;
    return FMOD_OK;
}

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** group)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::createChannelGroup", [&]() -> FMOD_RESULT {
        if (!group)
            return FMOD_ERR_INVALID_PARAM;
        *group = nullptr;
        if (!self->mInitialized)
            return FMOD_ERR_UNINITIALIZED;
        FMOD_RESULT result = FMOD_OK;
        GroupState* made = MakeGroup(*self, name, result);
        if (!made)
            return result;
        // The link is kept on both sides, mParent here and mGroups in the parent; FreeGroup needs
        // both to unlink the group.
        made->mParent = self->mMaster;
        self->mMaster->mGroups.push_back(made);
        *group = made;
        return FMOD_OK;
    }, name ? name : "");
}

// Writes the pointer in either case; before init the result tells the caller not to use it.
FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** group)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::getMasterChannelGroup", [&]() -> FMOD_RESULT {
        if (!group)
            return FMOD_ERR_INVALID_PARAM;
        *group = self->mMaster;
        return self->mInitialized ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
    });
}

// Refuses any type but these three; faders, for one, are made by AddFader for each channel or
// group. When memory runs out, *dsp stays null.
FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::createDSPByType", [&]() -> FMOD_RESULT {
        if (!dsp)
            return FMOD_ERR_INVALID_PARAM;
        *dsp = nullptr;
        if (!self->mInitialized)
            return FMOD_ERR_UNINITIALIZED;
        if (type != FMOD_DSP_TYPE_LOWPASS_SIMPLE && type != FMOD_DSP_TYPE_HIGHPASS_SIMPLE && type != FMOD_DSP_TYPE_PAN)
            return FMOD_ERR_UNSUPPORTED;
        FMOD_RESULT result = FMOD_OK;
        *dsp = MakeDsp(*self, type, result);
        return result;
    }, int(type));
}

// `channel` may be null for a sound the caller will not control, and is nulled first so that
// failures leave no old value in it. A null group means the master group.
FMOD_RESULT System::playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::playSound", [&]() -> FMOD_RESULT {
        if (channel)
            *channel = nullptr;
        if (!sound)
            return FMOD_ERR_INVALID_PARAM;
        if (!self->mInitialized)
            return FMOD_ERR_UNINITIALIZED;
        SoundState* state = StateOf(sound);
        if (state->mOpenState == FMOD_OPENSTATE_LOADING)
            return FMOD_ERR_NOTREADY;
        // A failed sound reports why its opening failed. If no reason was stored, FMOD_ERR_FORMAT
        // is returned, so the caller does not see FMOD_OK for a sound that cannot play.
        if (state->mOpenState == FMOD_OPENSTATE_ERROR)
            return state->mOpenResult == FMOD_OK ? FMOD_ERR_FORMAT : state->mOpenResult;
        if (state->mChannels == 0)
            return FMOD_ERR_INVALID_PARAM; // a container of sub-sounds
        FMOD_RESULT result = FMOD_OK;
        ChannelState* made = self->Play(state, group ? StateOf(group) : self->mMaster, paused, result);
        if (channel)
            *channel = made;
        return result;
    }, sound ? StateOf(sound)->mName : "", paused);
}

// Gives whatever object the slot holds, including a channel that has already ended. An unused slot
// gets an idle object, which is stored through the `held` reference, so asking again returns the
// same pointer until Play takes the slot.
FMOD_RESULT System::getChannel(int channelid, Channel** channel)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::getChannel", [&]() -> FMOD_RESULT {
        if (!channel)
            return FMOD_ERR_INVALID_PARAM;
        *channel = nullptr;
        if (channelid < 0 || channelid >= self->mMaxChannels)
            return FMOD_ERR_INVALID_PARAM;
        ChannelState*& held = self->mSlots[size_t(channelid)];
        if (!held)
            held = IdleChannel(*self, channelid);
        *channel = held;
        return FMOD_OK;
    }, channelid);
}

// Sets a flag and leaves channels and their paused states alone, so mixerResume has nothing to
// restore.
FMOD_RESULT System::mixerSuspend()
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::mixerSuspend", [&]() -> FMOD_RESULT {
        self->mSuspended = true;
        return FMOD_OK;
    });
}

FMOD_RESULT System::mixerResume()
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::mixerResume", [&]() -> FMOD_RESULT {
        self->mSuspended = false;
        return FMOD_OK;
    });
}

FMOD_RESULT System::setFileSystem(FMOD_FILE_OPEN_CALLBACK useropen, FMOD_FILE_CLOSE_CALLBACK userclose,
                                  FMOD_FILE_READ_CALLBACK userread, FMOD_FILE_SEEK_CALLBACK userseek,
                                  FMOD_FILE_ASYNCREAD_CALLBACK userasyncread,
                                  FMOD_FILE_ASYNCCANCEL_CALLBACK userasynccancel, int blockalign)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::setFileSystem", [&]() -> FMOD_RESULT {
        if (userasyncread || userasynccancel)
            return FMOD_ERR_UNSUPPORTED;
        // All four or none: a half-set bridge could not read a file.
        const int given = (useropen != nullptr) + (userclose != nullptr) + (userread != nullptr) + (userseek != nullptr);
        // Open and read alone count as 2 and are refused, with the earlier callbacks left in
        // place. Four nulls remove the bridge, and Studio banks are then read straight from disk.
        if (given != 0 && given != 4)
            return FMOD_ERR_INVALID_PARAM;
        self->mFileOpen = useropen;
        self->mFileClose = userclose;
        self->mFileRead = userread;
        self->mFileSeek = userseek;
        self->mBlockAlign = blockalign;
        return FMOD_OK;
    }, blockalign);
}

FMOD_RESULT System::setCallback(FMOD_SYSTEM_CALLBACK callback, FMOD_SYSTEM_CALLBACK_TYPE callbackmask)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::setCallback", [&]() -> FMOD_RESULT {
        self->mCallback = callback;
        // Without a callback the mask is stored as 0, whatever the caller passed.
        self->mCallbackMask = callback ? callbackmask : 0;
        return FMOD_OK;
    }, callbackmask);
}

FMOD_RESULT System::setUserData(void* userdata)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::setUserData", [&]() -> FMOD_RESULT {
        self->mUserData = userdata;
        return FMOD_OK;
    });
}

// The getters cast const away because they go through the same StateOf and Guarded as the setters;
// they do not change the settings they read.
FMOD_RESULT System::getUserData(void** userdata) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::getUserData", [&]() -> FMOD_RESULT {
        if (!userdata)
            return FMOD_ERR_INVALID_PARAM;
        *userdata = self->mUserData;
        return FMOD_OK;
    });
}

// Has to come before init. Both limits are inclusive, so rates of 8000 and 192000 pass, and a
// refused call leaves all three settings as they were.
FMOD_RESULT System::setSoftwareFormat(int samplerate, FMOD_SPEAKERMODE speakermode, int numrawspeakers)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::setSoftwareFormat", [&]() -> FMOD_RESULT {
        if (self->mInitialized)
            return FMOD_ERR_ALREADY_DONE;
        if (samplerate < 8000 || samplerate > 192000 || numrawspeakers < 0 || numrawspeakers > 32)
            return FMOD_ERR_INVALID_PARAM;
        self->mSoftwareRate = samplerate;
        self->mSpeakerMode = speakermode;
        self->mRawSpeakers = numrawspeakers;
        return FMOD_OK;
    }, samplerate, int(speakermode), numrawspeakers);
}

// Each output is optional; a null pointer skips that value and is not an error.
FMOD_RESULT System::getSoftwareFormat(int* samplerate, FMOD_SPEAKERMODE* speakermode, int* numrawspeakers) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::getSoftwareFormat", [&]() -> FMOD_RESULT {
        if (samplerate)
            *samplerate = self->mSoftwareRate;
        if (speakermode)
            *speakermode = self->mSpeakerMode;
        if (numrawspeakers)
            *numrawspeakers = self->mRawSpeakers;
        return FMOD_OK;
    });
}

FMOD_RESULT System::getNumDrivers(int* numdrivers) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::getNumDrivers", [&]() -> FMOD_RESULT {
        if (!numdrivers)
            return FMOD_ERR_INVALID_PARAM;
        *numdrivers = self->mDriverCount;
        return FMOD_OK;
    });
}

// Valid indexes run from 0 to mDriverCount - 1, so with no drivers every index is refused.
FMOD_RESULT System::setDriver(int driver)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::setDriver", [&]() -> FMOD_RESULT {
        if (driver < 0 || driver >= self->mDriverCount)
            return FMOD_ERR_INVALID_PARAM;
        self->mDriver = driver;
        return FMOD_OK;
    }, driver);
}

FMOD_RESULT System::getDriver(int* driver) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::getDriver", [&]() -> FMOD_RESULT {
        if (!driver)
            return FMOD_ERR_INVALID_PARAM;
        *driver = self->mDriver;
        return FMOD_OK;
    });
}

// The properties are copied, so the caller's struct need not outlive the call. The arguments after
// the lambda are evaluated before it rejects a null `prop`, so they need null checks of their own.
FMOD_RESULT System::setReverbProperties(int instance, const FMOD_REVERB_PROPERTIES* prop)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::setReverbProperties", [&]() -> FMOD_RESULT {
        if (instance < 0 || instance >= kReverbInstances || !prop)
            return FMOD_ERR_INVALID_PARAM;
        self->mReverb[size_t(instance)] = *prop;
        return FMOD_OK;
    }, instance, prop ? prop->DecayTime : 0.0f, prop ? prop->WetLevel : 0.0f);
}

FMOD_RESULT System::getReverbProperties(int instance, FMOD_REVERB_PROPERTIES* prop) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::getReverbProperties", [&]() -> FMOD_RESULT {
        if (instance < 0 || instance >= kReverbInstances || !prop)
            return FMOD_ERR_INVALID_PARAM;
        *prop = self->mReverb[size_t(instance)];
        return FMOD_OK;
    }, instance);
}

// A null vector leaves that part of the listener unchanged, so a caller can update the position
// alone.
FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    SystemState* self = StateOf(this);
    return Guarded(*self, "System::set3DListenerAttributes", [&]() -> FMOD_RESULT {
        if (listener != 0)
            return FMOD_ERR_INVALID_PARAM;
        if (pos)
            self->mListener.position = *pos;
        if (vel)
            self->mListener.velocity = *vel;
        if (forward)
            self->mListener.forward = *forward;
        if (up)
            self->mListener.up = *up;
        return FMOD_OK;
    }, listener);
}

FMOD_RESULT System::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward,
                                            FMOD_VECTOR* up) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::get3DListenerAttributes", [&]() -> FMOD_RESULT {
        if (listener != 0)
            return FMOD_ERR_INVALID_PARAM;
        if (pos)
            *pos = self->mListener.position;
        if (vel)
            *vel = self->mListener.velocity;
        if (forward)
            *forward = self->mListener.forward;
        if (up)
            *up = self->mListener.up;
        return FMOD_OK;
    }, listener);
}

// Paused channels count, as they are still live. Ended and idle channels stay in their slots but
// do not count, so the result lies between 0 and the number of slots.
FMOD_RESULT System::getChannelsPlaying(int* channels) const
{
    SystemState* self = StateOf(const_cast<System*>(this));
    return Guarded(*self, "System::getChannelsPlaying", [&]() -> FMOD_RESULT {
        if (!channels)
            return FMOD_ERR_INVALID_PARAM;
        *channels = int(std::count_if(self->mSlots.begin(), self->mSlots.end(),
                                      [](const ChannelState* channel) { return channel && channel->mLive; }));
        return FMOD_OK;
    });
}

} // namespace FMOD
