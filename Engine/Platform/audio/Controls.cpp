// Channels, channel groups and DSPs: the calls that steer them.

#include "Platform/audio/Mixer.h"
#include "Platform/audio/Objects.h"

#include <algorithm>
#include <cstdio>

using namespace AudioStandIn;

namespace AudioStandIn {

// Reaches the state both kinds share. The state types derive from the FMOD classes, so the pointer
// is cast down one step at a time, and IsChannelGroup must pick the branch because static_cast
// checks nothing at run time.
ControlState& ControlOf(FMOD::ChannelControl* control)
{
    if (FMOD::IsChannelGroup(control))
        return static_cast<GroupState*>(static_cast<FMOD::ChannelGroup*>(control))->mControl;
    return static_cast<ChannelState*>(static_cast<FMOD::Channel*>(control))->mControl;
}

} // namespace AudioStandIn

namespace {

// Finds the system whose lock a call must take, so it runs before that lock is held and before the
// live test. A channel's state must therefore stay readable after the channel has stopped.
SystemState* SystemOf(FMOD::ChannelControl* control)
{
    if (FMOD::IsChannelGroup(control))
        return StateOf(static_cast<FMOD::ChannelGroup*>(control))->mSystem;
    return StateOf(static_cast<FMOD::Channel*>(control))->mSystem;
}

// A group never counts as dead; only channels carry mLive. WithControl asks this inside the
// guarded part, so that the answer still holds while the body runs.
bool IsDeadChannel(FMOD::ChannelControl* control)
{
    return !FMOD::IsChannelGroup(control) && !StateOf(static_cast<FMOD::Channel*>(control))->mLive;
}

// Logs the call under the class's name and runs `body` on the object's state
// under its system's lock; a channel that stopped answers
// FMOD_ERR_INVALID_HANDLE.
template <class Body, class... Args>
FMOD_RESULT WithControl(FMOD::ChannelControl* control, const char* method, Body body, const Args&... args)
{
    // The prefix follows the object's kind at run time: setVolume on a group is logged as
    // ChannelGroup::setVolume, on a channel as Channel::setVolume, though both run the same
    // method.
    const std::string call = std::string(FMOD::IsChannelGroup(control) ? "ChannelGroup::" : "Channel::") + method;
    return Guarded(*SystemOf(control), call.c_str(), [&]() -> FMOD_RESULT {
        return IsDeadChannel(control) ? FMOD_ERR_INVALID_HANDLE : body(ControlOf(control));
    }, args...);
}

// For calls that only channels have: the body gets the whole ChannelState and not just the shared
// ControlState. The live test comes first, so a body may take the channel as playing and never
// tests it itself.
template <class Body, class... Args>
FMOD_RESULT WithChannel(FMOD::Channel* channel, const char* method, Body body, const Args&... args)
{
    ChannelState* self = StateOf(channel);
    const std::string call = std::string("Channel::") + method;
    return Guarded(*self->mSystem, call.c_str(), [&]() -> FMOD_RESULT {
        return self->mLive ? body(*self) : FMOD_ERR_INVALID_HANDLE;
    }, args...);
}

// Like WithChannel but with no live test, since a group has no stopped state. A group pointer is
// usable until FreeGroup has run on it.
template <class Body, class... Args>
FMOD_RESULT WithGroup(FMOD::ChannelGroup* group, const char* method, Body body, const Args&... args)
{
    GroupState* self = StateOf(group);
    const std::string call = std::string("ChannelGroup::") + method;
    return Guarded(*self->mSystem, call.c_str(), [&]() -> FMOD_RESULT { return body(*self); }, args...);
}

// The DSP counterpart of WithGroup. The body gets the DspState whether or not the DSP sits in a
// chain, so a unit can be set up before addDSP places it.
template <class Body, class... Args>
FMOD_RESULT WithDsp(FMOD::DSP* dsp, const char* method, Body body, const Args&... args)
{
    DspState* self = StateOf(dsp);
    const std::string call = std::string("DSP::") + method;
    return Guarded(*self->mSystem, call.c_str(), [&]() -> FMOD_RESULT { return body(*self); }, args...);
}

// Gives setters a single expression that writes and answers FMOD_OK. It checks nothing: a caller
// with a limited range tests or clamps the value first. Field and value must have the same type,
// or T cannot be deduced.
template <class T>
FMOD_RESULT Store(T& field, const T& value)
{
    field = value;
    return FMOD_OK;
}

// The null check for getters with one result: a null pointer answers FMOD_ERR_INVALID_PARAM and
// nothing is written. Callers that hand over a state pointer name T themselves, as in
// Load<ChannelGroup*>, so that it converts to its FMOD base class.
template <class T>
FMOD_RESULT Load(T* out, const T& value)
{
    if (!out)
        return FMOD_ERR_INVALID_PARAM;
    *out = value;
    return FMOD_OK;
}

// Visits the group's own channels first, then goes down into each child group. It ends only
// because the groups form a tree, which addGroup keeps up by refusing cycles.
void ForEachChannelBelow(GroupState& group, const std::function<void(ChannelState&)>& visit)
{
    // Walks a copy, since the visitor may end the channel and so change mChannels during the loop.
    // The list of child groups is not copied, so a visitor must not add or remove groups.
    for (ChannelState* channel : std::vector<ChannelState*>(group.mChannels))
        visit(*channel);
    for (GroupState* child : group.mGroups)
        ForEachChannelBelow(*child, visit);
}

// Climbs the parent links, starting with the group itself, so a group counts as below itself.
// addGroup relies on that to refuse a group as its own child.
bool IsBelow(const GroupState* group, const GroupState* ancestor)
{
    for (; group; group = group->mParent)
        if (group == ancestor)
            return true;
    return false;
}

// Limits the cutoff by filter type: 5 Hz becomes 10 for the simple low-pass but stays 5 for the
// simple high-pass, whose floor is 1. Both stop at 22000, and other types keep the number as
// given.
float ClampedCutoff(FMOD_DSP_TYPE type, float hz)
{
    if (type == FMOD_DSP_TYPE_LOWPASS_SIMPLE)
        return std::clamp(hz, 10.0f, 22000.0f);
    if (type == FMOD_DSP_TYPE_HIGHPASS_SIMPLE)
        return std::clamp(hz, 1.0f, 22000.0f);
    return hz;
}

} // namespace

namespace FMOD {

FMOD_RESULT ChannelControl::getSystemObject(System** system)
{
    return WithControl(this, "getSystemObject", [this, system](ControlState&) {
        return Load<System*>(system, SystemOf(this));
    });
}

// Written as volume >= 0 so that NaN fails along with negative numbers. A refused volume leaves
// the old one in place. There is no upper limit, so 2.0 is stored as it is.
FMOD_RESULT ChannelControl::setVolume(float volume)
{
    return WithControl(this, "setVolume", [volume](ControlState& c) {
        return volume >= 0.0f ? Store(c.volume, volume) : FMOD_ERR_INVALID_PARAM;
    }, volume);
}

FMOD_RESULT ChannelControl::getVolume(float* volume)
{
    return WithControl(this, "getVolume", [volume](ControlState& c) { return Load(volume, c.volume); });
}

// The same test as for volume: 0 is accepted, while a negative pitch or NaN answers
// FMOD_ERR_INVALID_PARAM and keeps the old pitch.
FMOD_RESULT ChannelControl::setPitch(float pitch)
{
    return WithControl(this, "setPitch", [pitch](ControlState& c) {
        return pitch >= 0.0f ? Store(c.pitch, pitch) : FMOD_ERR_INVALID_PARAM;
    }, pitch);
}

FMOD_RESULT ChannelControl::getPitch(float* pitch)
{
    return WithControl(this, "getPitch", [pitch](ControlState& c) { return Load(pitch, c.pitch); });
}

// Out-of-range values are pulled in and not refused, unlike volume and pitch: 1.5 is stored as 1
// and the call answers FMOD_OK. The value passed on for logging is the one given, not the clamped
// one.
FMOD_RESULT ChannelControl::setPan(float pan)
{
    return WithControl(this, "setPan", [pan](ControlState& c) { return Store(c.pan, std::clamp(pan, -1.0f, 1.0f)); },
                       pan);
}

FMOD_RESULT ChannelControl::getPan(float* pan)
{
    return WithControl(this, "getPan", [pan](ControlState& c) { return Load(pan, c.pan); });
}

// Writes only this object's own flag. Pausing a group leaves the flags of its channels alone, so
// getPaused on a channel inside a paused group can still give false.
FMOD_RESULT ChannelControl::setPaused(bool paused)
{
    return WithControl(this, "setPaused", [paused](ControlState& c) { return Store(c.paused, paused); }, paused);
}

FMOD_RESULT ChannelControl::getPaused(bool* paused)
{
    return WithControl(this, "getPaused", [paused](ControlState& c) { return Load(paused, c.paused); });
}

FMOD_RESULT ChannelControl::setMute(bool mute)
{
    return WithControl(this, "setMute", [mute](ControlState& c) { return Store(c.mute, mute); }, mute);
}

FMOD_RESULT ChannelControl::getMute(bool* mute)
{
    return WithControl(this, "getMute", [mute](ControlState& c) { return Load(mute, c.mute); });
}

FMOD_RESULT ChannelControl::setMode(FMOD_MODE mode)
{
    // Hex makes the flags readable in the log. The longest text, 0x with eight digits and the
    // terminator, takes 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(mode));
    return WithControl(this, "setMode", [mode](ControlState& c) {
        // The mode holds two independent choices, loop and dimension. Naming both sides of one
        // choice is refused, and naming neither leaves that choice as it was: FMOD_LOOP_NORMAL
        // alone on a 3D channel with looping off turns looping on and keeps it 3D.
        const FMOD_MODE loop = mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL);
        const FMOD_MODE dimension = mode & (FMOD_2D | FMOD_3D);
        if (loop == (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL) || dimension == (FMOD_2D | FMOD_3D))
            return FMOD_ERR_INVALID_PARAM;
        FMOD_MODE next = c.mode;
        if (loop)
            next = (next & ~(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL)) | loop;
        // Choosing a dimension also drops the earlier rolloff flag; the line below puts it back
        // only if this call asks for it. Without a dimension, the flag can be added but not
        // removed. Bits outside these masks are ignored.
        if (dimension)
            next = (next & ~(FMOD_2D | FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF)) | dimension;
        next |= mode & FMOD_3D_LINEARSQUAREROLLOFF;
        return Store(c.mode, next);
    }, text);
}

FMOD_RESULT ChannelControl::getMode(FMOD_MODE* mode)
{
    return WithControl(this, "getMode", [mode](ControlState& c) { return Load(mode, c.mode); });
}

// A null pos or vel keeps the stored vector, so either can be updated alone. An altpanpos is
// refused before anything is written. The log shows a null pos as 0 0 0, the same as a position at
// the origin, and does not show vel.
FMOD_RESULT ChannelControl::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* altpanpos)
{
    return WithControl(this, "set3DAttributes", [pos, vel, altpanpos](ControlState& c) {
        if (altpanpos)
            return FMOD_ERR_UNSUPPORTED;
        if (pos)
            c.position = *pos;
        if (vel)
            c.velocity = *vel;
        return FMOD_OK;
    }, pos ? pos->x : 0.0f, pos ? pos->y : 0.0f, pos ? pos->z : 0.0f);
}

// Each result is optional, and even three null pointers answer FMOD_OK. The altpanpos result is a
// zero vector, since set3DAttributes accepts none that could be given back.
FMOD_RESULT ChannelControl::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* altpanpos)
{
    return WithControl(this, "get3DAttributes", [pos, vel, altpanpos](ControlState& c) {
        if (pos)
            *pos = c.position;
        if (vel)
            *vel = c.velocity;
        if (altpanpos)
            *altpanpos = FMOD_VECTOR{};
        return FMOD_OK;
    });
}

FMOD_RESULT ChannelControl::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    return WithControl(this, "set3DMinMaxDistance", [mindistance, maxdistance](ControlState& c) {
        // The negated comparisons also catch NaN, which a plain mindistance < 0 would let through.
        // Equal distances are allowed; 5 and 3 are refused, and then both old values stay, because
        // the pair is written only after the test.
        if (!(mindistance >= 0.0f) || !(maxdistance >= mindistance))
            return FMOD_ERR_INVALID_PARAM;
        c.minDistance = mindistance;
        c.maxDistance = maxdistance;
        return FMOD_OK;
    }, mindistance, maxdistance);
}

FMOD_RESULT ChannelControl::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    return WithControl(this, "get3DMinMaxDistance", [mindistance, maxdistance](ControlState& c) {
        if (mindistance)
            *mindistance = c.minDistance;
        if (maxdistance)
            *maxdistance = c.maxDistance;
        return FMOD_OK;
    });
}

// Each reverb instance has its own wet level, numbered from 0 to kReverbInstances - 1. The index
// is tested before it reaches the array, and a negative or NaN level is refused.
FMOD_RESULT ChannelControl::setReverbProperties(int instance, float wet)
{
    return WithControl(this, "setReverbProperties", [instance, wet](ControlState& c) {
        if (instance < 0 || instance >= kReverbInstances || !(wet >= 0.0f))
            return FMOD_ERR_INVALID_PARAM;
        return Store(c.reverbWet[size_t(instance)], wet);
    }, instance, wet);
}

FMOD_RESULT ChannelControl::getReverbProperties(int instance, float* wet)
{
    return WithControl(this, "getReverbProperties", [instance, wet](ControlState& c) {
        if (instance < 0 || instance >= kReverbInstances)
            return FMOD_ERR_INVALID_PARAM;
        return Load(wet, c.reverbWet[size_t(instance)]);
    }, instance);
}

// Puts a DSP into this object's chain and records the owner. A DSP sits in one chain at a time:
// one that already has an owner must go through removeDSP first, even to change its place in the
// same chain. Faders are refused by type.
FMOD_RESULT ChannelControl::addDSP(int index, DSP* dsp)
{
    return WithControl(this, "addDSP", [this, index, dsp](ControlState& c) {
        if (!dsp)
            return FMOD_ERR_INVALID_PARAM;
        DspState* state = StateOf(dsp);
        if (state->mOwner || state->mType == FMOD_DSP_TYPE_FADER)
            return FMOD_ERR_ALREADY_DONE;
        const int size = int(c.dsps.size());
        // HEAD and TAIL are special index values and must be translated before the range test.
        // With three DSPs in the chain, TAIL becomes 3, which appends; 3 given directly does the
        // same, and 4 is refused.
        const int at = index == FMOD_CHANNELCONTROL_DSP_HEAD ? 0 : index == FMOD_CHANNELCONTROL_DSP_TAIL ? size : index;
        if (at < 0 || at > size)
            return FMOD_ERR_INVALID_PARAM;
        // The chain entry and mOwner have to change together, because removeDSP takes the owner as
        // proof that the DSP is in the chain.
        c.dsps.insert(c.dsps.begin() + at, state);
        state->mOwner = this;
        return FMOD_OK;
    }, index, dsp ? int(StateOf(dsp)->mType) : 0);
}

// Takes a DSP out of the chain without freeing it; with mOwner cleared it can be added elsewhere.
// The object's own fader cannot be taken out.
FMOD_RESULT ChannelControl::removeDSP(DSP* dsp)
{
    return WithControl(this, "removeDSP", [this, dsp](ControlState& c) {
        if (!dsp || StateOf(dsp)->mOwner != this || StateOf(dsp) == c.fader)
            return FMOD_ERR_INVALID_PARAM;
        // The find cannot miss, as the owner test above has shown that the DSP is in this chain.
        // Erasing at end() would be undefined behaviour.
        c.dsps.erase(std::find(c.dsps.begin(), c.dsps.end(), StateOf(dsp)));
        StateOf(dsp)->mOwner = nullptr;
        return FMOD_OK;
    });
}

FMOD_RESULT ChannelControl::getDSP(int index, DSP** dsp)
{
    return WithControl(this, "getDSP", [index, dsp](ControlState& c) {
        if (!dsp)
            return FMOD_ERR_INVALID_PARAM;
        *dsp = nullptr;
        // TAIL means the last entry here, size - 1, whereas addDSP takes it as the place after the
        // last. In an empty chain it becomes -1 and is refused, and the caller's pointer is left
        // null.
        const int size = int(c.dsps.size());
        const int at = index == FMOD_CHANNELCONTROL_DSP_HEAD ? 0 : index == FMOD_CHANNELCONTROL_DSP_TAIL ? size - 1 : index;
        if (at < 0 || at >= size)
            return FMOD_ERR_INVALID_PARAM;
        *dsp = c.dsps[size_t(at)];
        return FMOD_OK;
    }, index);
}

FMOD_RESULT ChannelControl::getNumDSPs(int* numdsps)
{
    return WithControl(this, "getNumDSPs", [numdsps](ControlState& c) { return Load(numdsps, int(c.dsps.size())); });
}

// The result is zeroed before the live test, so a stopped channel reads as silent even for a
// caller that ignores the error code.
FMOD_RESULT ChannelControl::getAudibility(float* audibility)
{
    if (audibility)
        *audibility = 0.0f;
    return WithControl(this, "getAudibility", [this, audibility](ControlState&) {
        return Load(audibility, Audibility(this));
    });
}

// False is written up front, so a stopped channel gives false together with
// FMOD_ERR_INVALID_HANDLE. A channel that reaches the body has passed the live test and is simply
// playing.
FMOD_RESULT ChannelControl::isPlaying(bool* isplaying)
{
    if (isplaying)
        *isplaying = false;
    return WithControl(this, "isPlaying", [this, isplaying](ControlState&) {
        if (!IsChannelGroup(this))
            return Load(isplaying, true);
        // A group plays when some channel is attached anywhere below it, nested groups included.
        // Paused channels count too, since only their presence is tested.
        bool any = false;
        ForEachChannelBelow(*StateOf(static_cast<ChannelGroup*>(this)), [&any](ChannelState&) { any = true; });
        return Load(isplaying, any);
    });
}

// On a group this ends each channel in it and in the groups below, while the groups themselves
// stay and can be used again. The walk over copied lists lets EndChannel run in the middle of it.
FMOD_RESULT ChannelControl::stop()
{
    return WithControl(this, "stop", [this](ControlState&) {
        SystemState* system = SystemOf(this);
        if (!IsChannelGroup(this))
            system->EndChannel(StateOf(static_cast<Channel*>(this)));
        else
            ForEachChannelBelow(*StateOf(static_cast<ChannelGroup*>(this)),
                                [system](ChannelState& channel) { system->EndChannel(&channel); });
        return FMOD_OK;
    });
}

// A null callback replaces the stored one, which leaves none set. The log is given only whether
// there was a callback, not its address.
FMOD_RESULT ChannelControl::setCallback(FMOD_CHANNELCONTROL_CALLBACK callback)
{
    return WithControl(this, "setCallback", [callback](ControlState& c) { return Store(c.callback, callback); },
                       callback != nullptr);
}

FMOD_RESULT ChannelControl::setUserData(void* userdata)
{
    return WithControl(this, "setUserData", [userdata](ControlState& c) { return Store(c.userData, userdata); });
}

FMOD_RESULT ChannelControl::getUserData(void** userdata)
{
    return WithControl(this, "getUserData", [userdata](ControlState& c) { return Load(userdata, c.userData); });
}

// Both units are turned into a frame number, which must lie inside the sound. The end itself is
// refused, so a sound with no frames accepts no seek at all.
FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype)
{
    return WithChannel(this, "setPosition", [position, postype](ChannelState& channel) {
        const SoundState& sound = *channel.mSound;
        if (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM)
            return FMOD_ERR_INVALID_PARAM;
        // 1500 ms at 44100 Hz gives frame 66150. The product is formed in 64 bits, as it would
        // overflow 32 bits after about 97 seconds at that rate.
        const uint64_t frame = postype == FMOD_TIMEUNIT_PCM ? position : uint64_t(position) * sound.mRate / 1000;
        if (frame >= sound.mFrames)
            return FMOD_ERR_INVALID_PARAM;
        // Position, last frame and seek count change together, and only after the checks, so a
        // refused seek is not counted and leaves playback where it was.
        channel.mPosition = double(frame);
        channel.mLastFrame = int64_t(frame); // a point where a seek lands does not fire
        ++channel.mSeeks;
        return FMOD_OK;
    }, position, unsigned(postype));
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT postype)
{
    if (position)
        *position = 0;
    return WithChannel(this, "getPosition", [position, postype](ChannelState& channel) {
        if (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM)
            return FMOD_ERR_INVALID_PARAM;
        // The position can lie between two frames and is cut to a whole one. Milliseconds are cut
        // again, so a round trip may lose one: at 44100 Hz, 1 ms is set as frame 44, which reads
        // back as 0 ms.
        const uint64_t frame = uint64_t(channel.mPosition);
        const uint32_t rate = channel.mSound->mRate;
        return Load(position, unsigned(postype == FMOD_TIMEUNIT_PCM ? frame : frame * 1000 / rate));
    }, unsigned(postype));
}

// In FMOD -1 means loop without end and 0 means play once, so -1 is the lowest count accepted.
// This sets the count only; whether the channel loops at all is part of the mode given to setMode.
FMOD_RESULT Channel::setLoopCount(int loopcount)
{
    return WithChannel(this, "setLoopCount", [loopcount](ChannelState& channel) {
        return loopcount >= -1 ? Store(channel.mLoopCount, loopcount) : FMOD_ERR_INVALID_PARAM;
    }, loopcount);
}

FMOD_RESULT Channel::getLoopCount(int* loopcount)
{
    return WithChannel(this, "getLoopCount", [loopcount](ChannelState& channel) {
        return Load(loopcount, channel.mLoopCount);
    });
}

// Moves the channel to another group, or to the system's master group when null is given, so a
// channel always has a group. Asking for the group it is already in returns early and keeps its
// place in the list.
FMOD_RESULT Channel::setChannelGroup(ChannelGroup* channelgroup)
{
    return WithChannel(this, "setChannelGroup", [channelgroup](ChannelState& channel) {
        GroupState* target = channelgroup ? StateOf(channelgroup) : channel.mSystem->mMaster;
        if (target == channel.mGroup)
            return FMOD_OK;
        std::vector<ChannelState*>& old = channel.mGroup->mChannels;
        // The old list, the new list and mGroup must agree, because getChannel and the walks over
        // groups go by the lists. Removal shifts the later channels down by one index, and the
        // moved channel goes to the end of its new group.
        old.erase(std::remove(old.begin(), old.end(), &channel), old.end());
        target->mChannels.push_back(&channel);
        channel.mGroup = target;
        return FMOD_OK;
    }, channelgroup ? StateOf(channelgroup)->mName : "");
}

FMOD_RESULT Channel::getChannelGroup(ChannelGroup** channelgroup)
{
    return WithChannel(this, "getChannelGroup", [channelgroup](ChannelState& channel) {
        return Load<ChannelGroup*>(channelgroup, channel.mGroup);
    });
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound)
{
    if (sound)
        *sound = nullptr;
    return WithChannel(this, "getCurrentSound", [sound](ChannelState& channel) {
        return Load<Sound*>(sound, channel.mSound);
    });
}

// Does not go through WithChannel, so there is no live test and a stopped channel still tells its
// slot. FMOD_OK is 0, so only an injected error takes the early return.
FMOD_RESULT Channel::getIndex(int* index)
{
    const ChannelState* self = StateOf(this);
    if (const FMOD_RESULT injected = Enter("Channel::getIndex"))
        return injected;
    return Load(index, self->mSlot);
}

// Hangs a group under this one, taking it from its former parent first, so that it is listed once.
// Adding it again to the same parent moves it to the end of the list. propagatedspclock is passed
// on for logging and has no other effect here.
FMOD_RESULT ChannelGroup::addGroup(ChannelGroup* group, bool propagatedspclock)
{
    return WithGroup(this, "addGroup", [group](GroupState& self) {
        if (!group)
            return FMOD_ERR_INVALID_PARAM;
        GroupState* child = StateOf(group);
        // Refuses the master group as a child, and any child that is this group or stands above
        // it. If A holds B, B.addGroup(A) fails, as does A.addGroup(A); otherwise
        // ForEachChannelBelow would recurse without end.
        if (child->mMaster || IsBelow(&self, child))
            return FMOD_ERR_INVALID_PARAM;
        if (child->mParent) {
            std::vector<GroupState*>& siblings = child->mParent->mGroups;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
        }
        child->mParent = &self;
        self.mGroups.push_back(child);
        return FMOD_OK;
    }, group ? StateOf(group)->mName : "", propagatedspclock);
}

// Counts direct children only, which makes it the upper bound for getGroup's index.
FMOD_RESULT ChannelGroup::getNumGroups(int* numgroups)
{
    return WithGroup(this, "getNumGroups", [numgroups](GroupState& self) {
        return Load(numgroups, int(self.mGroups.size()));
    });
}

// The index is a place in the current list. Moving a child to another parent shifts the later ones
// down, so a loop that moves groups while counting up would skip some.
FMOD_RESULT ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    return WithGroup(this, "getGroup", [index, group](GroupState& self) {
        if (!group || index < 0 || size_t(index) >= self.mGroups.size())
            return FMOD_ERR_INVALID_PARAM;
        return Load<ChannelGroup*>(group, self.mGroups[size_t(index)]);
    }, index);
}

// A group without a parent answers FMOD_OK with a null pointer, so callers must test the pointer
// and not just the result.
FMOD_RESULT ChannelGroup::getParentGroup(ChannelGroup** group)
{
    return WithGroup(this, "getParentGroup", [group](GroupState& self) {
        return Load<ChannelGroup*>(group, self.mParent);
    });
}

// Counts the channels attached directly to this group. It can be 0 while isPlaying gives true,
// when the channels sit in a child group.
FMOD_RESULT ChannelGroup::getNumChannels(int* numchannels)
{
    return WithGroup(this, "getNumChannels", [numchannels](GroupState& self) {
        return Load(numchannels, int(self.mChannels.size()));
    });
}

FMOD_RESULT ChannelGroup::getChannel(int index, Channel** channel)
{
    return WithGroup(this, "getChannel", [index, channel](GroupState& self) {
        if (!channel || index < 0 || size_t(index) >= self.mChannels.size())
            return FMOD_ERR_INVALID_PARAM;
        return Load<Channel*>(channel, self.mChannels[size_t(index)]);
    }, index);
}

FMOD_RESULT ChannelGroup::getName(char* name, int namelen)
{
    return WithGroup(this, "getName", [name, namelen](GroupState& self) {
        if (!name || namelen <= 0)
            return FMOD_ERR_INVALID_PARAM;
        // A name too long for the buffer is cut and still terminated: "Music" with namelen 4 gives
        // "Mus". A length of 0 is refused above, as it leaves no room even for the terminator.
        std::snprintf(name, size_t(namelen), "%s", self.mName.c_str());
        return FMOD_OK;
    });
}

// The master group cannot be released; setChannelGroup falls back on it. For other groups the
// freeing is handed to FreeWhenSafe, and the closure holds plain pointers by value, so it does not
// depend on this call's locals if it runs later.
FMOD_RESULT ChannelGroup::release()
{
    return WithGroup(this, "release", [](GroupState& self) {
        if (self.mMaster)
            return FMOD_ERR_INVALID_PARAM;
        SystemState* system = self.mSystem;
        GroupState* group = &self;
        system->FreeWhenSafe([system, group] { system->FreeGroup(group); });
        return FMOD_OK;
    }, StateOf(this)->mName);
}

// Follows the same path as a group's release. Faders are refused, since a fader is a fixed part of
// its channel's or group's chain and removeDSP will not take it out either.
FMOD_RESULT DSP::release()
{
    return WithDsp(this, "release", [](DspState& self) {
        if (self.mType == FMOD_DSP_TYPE_FADER)
            return FMOD_ERR_INVALID_PARAM;
        SystemState* system = self.mSystem;
        DspState* dsp = &self;
        system->FreeWhenSafe([system, dsp] { system->FreeDsp(dsp); });
        return FMOD_OK;
    }, int(StateOf(this)->mType));
}

FMOD_RESULT DSP::getType(FMOD_DSP_TYPE* type)
{
    return WithDsp(this, "getType", [type](DspState& self) { return Load(type, self.mType); });
}

// Index 0 goes through ClampedCutoff, so 30000 set on a simple low-pass reads back as 22000. Other
// indexes are stored unchanged. The index limit is the same for all DSP types, so an index that a
// type has no use for is still accepted.
FMOD_RESULT DSP::setParameterFloat(int index, float value)
{
    return WithDsp(this, "setParameterFloat", [index, value](DspState& self) {
        if (index < 0 || index >= kDspParameters)
            return FMOD_ERR_INVALID_PARAM;
        return Store(self.mFloats[size_t(index)], index == 0 ? ClampedCutoff(self.mType, value) : value);
    }, int(StateOf(this)->mType), index, value);
}

FMOD_RESULT DSP::getParameterFloat(int index, float* value)
{
    return WithDsp(this, "getParameterFloat", [index, value](DspState& self) {
        if (index < 0 || index >= kDspParameters)
            return FMOD_ERR_INVALID_PARAM;
        return Load(value, self.mFloats[size_t(index)]);
    }, index);
}

// Integers live in their own array: setting integer 0 neither changes float 0 nor goes through the
// cutoff limits.
FMOD_RESULT DSP::setParameterInt(int index, int value)
{
    return WithDsp(this, "setParameterInt", [index, value](DspState& self) {
        if (index < 0 || index >= kDspParameters)
            return FMOD_ERR_INVALID_PARAM;
        return Store(self.mInts[size_t(index)], value);
    }, int(StateOf(this)->mType), index, value);
}

FMOD_RESULT DSP::getParameterInt(int index, int* value)
{
    return WithDsp(this, "getParameterInt", [index, value](DspState& self) {
        if (index < 0 || index >= kDspParameters)
            return FMOD_ERR_INVALID_PARAM;
        return Load(value, self.mInts[size_t(index)]);
    }, index);
}

FMOD_RESULT DSP::setBypass(bool bypass)
{
    return WithDsp(this, "setBypass", [bypass](DspState& self) { return Store(self.mBypass, bypass); }, bypass);
}

FMOD_RESULT DSP::getBypass(bool* bypass)
{
    return WithDsp(this, "getBypass", [bypass](DspState& self) { return Load(bypass, self.mBypass); });
}

// Accepts 0 to 32 channels and tests the count before writing, so a refused call leaves mask,
// count and speaker mode as they were. The mask is not compared with the count.
FMOD_RESULT DSP::setChannelFormat(unsigned int channelmask, int numchannels, FMOD_SPEAKERMODE source_speakermode)
{
    return WithDsp(this, "setChannelFormat", [=](DspState& self) {
        if (numchannels < 0 || numchannels > 32)
            return FMOD_ERR_INVALID_PARAM;
        self.mChannelMask = channelmask;
        self.mNumChannels = numchannels;
        self.mSpeakerMode = source_speakermode;
        return FMOD_OK;
    }, channelmask, numchannels, int(source_speakermode));
}

// Each pointer may be null, so a caller can ask for one of the three values alone.
FMOD_RESULT DSP::getChannelFormat(unsigned int* channelmask, int* numchannels, FMOD_SPEAKERMODE* source_speakermode)
{
    return WithDsp(this, "getChannelFormat", [=](DspState& self) {
        if (channelmask)
            *channelmask = self.mChannelMask;
        if (numchannels)
            *numchannels = self.mNumChannels;
        if (source_speakermode)
            *source_speakermode = self.mSpeakerMode;
        return FMOD_OK;
    });
}

// Each DSP keeps one pointer of its own, separate from the one its channel or group holds. Setting
// it again overwrites the old pointer without touching what that pointed to.
FMOD_RESULT DSP::setUserData(void* userdata)
{
    return WithDsp(this, "setUserData", [userdata](DspState& self) { return Store(self.mUserData, userdata); });
}

FMOD_RESULT DSP::getUserData(void** userdata)
{
    return WithDsp(this, "getUserData", [userdata](DspState& self) { return Load(userdata, self.mUserData); });
}

} // namespace FMOD
