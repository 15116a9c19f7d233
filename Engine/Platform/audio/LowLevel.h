#pragma once

// The low-level half of the audio middleware stand-in: a system that opens
// sounds (16-bit PCM WAV files, or samples the Studio half hands it), plays
// them on up to 128 channels under a tree of channel groups, and mixes them
// into 48 kHz stereo on a virtual clock that only System::update advances.
// Headless: nothing reaches a sound device; StandIn.h captures the mix.
//
// Threads: every call may come from any thread (one lock per system guards
// the state); channel callbacks run inside update on the caller's thread;
// non-blocking opens load and call back on the system's loader thread while
// update waits for them, so a test that steps update sees a fixed order.
//
// Objects are made only by the system and released through release (or,
// for channels, when they stop). A channel that stopped stays a valid
// object until the system is released: its calls answer
// FMOD_ERR_INVALID_HANDLE (isPlaying gives false), and a later sound in its
// slot gets a new object.
//
// The mix, per update step of N output frames (48000 Hz, stereo):
// - A playing channel reads its sound at position p (source frames, a
//   double), advancing p by pitch x product of group pitches x sound rate /
//   48000 per output frame. A source sample at p is linear between
//   x[floor(p)] and x[floor(p) + 1], where the frame past the end is 0 and,
//   while looping, the frame after the loop end is the loop start. Samples
//   are int16 / 32768.
// - Looping (mode FMOD_LOOP_NORMAL with a loop count != 0): when p reaches
//   loopEnd + 1 it goes back by (loopEnd + 1 - loopStart) and a positive
//   loop count drops by one; at 0 the sound plays on to its end. Otherwise
//   the channel stops when p reaches the sound's length.
// - Sync points fire when floor(p) steps onto or past a point's offset
//   (the first frame counts; points up to the loop end or the last frame
//   fire before a wrap or the end), in frame order. The callback runs
//   before the frame is mixed and may move or stop the channel: a moved
//   channel reads that frame again at the new place, and a point where a
//   seek lands does not fire.
// - Gain = channel volume x every group's volume up to the master; a mute
//   anywhere silences, a pause anywhere holds the position and silences.
// - 2D pan (-1 left .. 1 right): a mono source goes left x cos(a), right x
//   sin(a) with a = (pan + 1) x pi / 4; a stereo source is balanced: left x
//   min(1, 1 - pan), right x min(1, 1 + pan).
// - 3D (mode FMOD_3D): pan is ignored and the channel is mixed as at pan 0,
//   scaled by the distance d to listener 0: with FMOD_3D_LINEARSQUAREROLLOFF
//   1 for d <= min, 0 for d >= max, else ((max - d) / (max - min))^2;
//   without it, min / d for d > min, else 1.
// - Filters, per output side, 48 kHz, one pole, state kept per DSP:
//   low-pass  y = y1 + a (x - y1), a = 1 - exp(-2 pi fc / 48000);
//   high-pass y = b (y1 + x - x1), b = exp(-2 pi fc / 48000).
//   The pan DSP keeps its parameters and passes the signal through.
//   A channel's chain runs from its tail (highest index) to its head (0),
//   before its gain; a group's chain runs on the sum of its members.
// - A channel's pitch and pan are read as its step begins, its volume and
//   3D factor (and every group's gain) as the step ends.
// - The master sum goes out as int16: clamp(round(x x 32767), -32768, 32767).
// - Audibility: the gain a channel would mix at (volume products and the 3D
//   factor, 0 when muted anywhere), not counting pan.

#include "Platform/audio/Types.h"

namespace FMOD {

class System {
public:
    // Makes a system; it must be init before anything plays.
    static FMOD_RESULT create(System** system);

    // 1..128 channels; flags are kept. A second init answers
    // FMOD_ERR_ALREADY_DONE.
    FMOD_RESULT init(int maxchannels, unsigned int flags, void* extradriverdata);
    // Stops every channel, frees every sound, group and DSP, ends the loader
    // thread and frees the system.
    FMOD_RESULT release();
    // Advances the virtual clock by one step, or up to the clock that leads
    // it (StandIn.h sets either): finishes the non-blocking opens that are
    // due, mixes, ends one-shots.
    FMOD_RESULT update();

    // Opens a sound by name through the file callbacks (or the host file
    // system when none are set). With FMOD_NONBLOCKING the sound is returned
    // LOADING and opens on the loader thread after the set number of updates.
    // With FMOD_STREAM a WAV file stays open until the sound is released and
    // its frames are read as they play, a window of 4,096 frames at a time
    // (the window is what the pool holds; a failed read plays silence).
    // Other modes load the whole sound; open-only, compressed-sample,
    // ignore-tags and low-memory are kept and change nothing.
    FMOD_RESULT createSound(const char* name, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo,
                            Sound** sound);
    // Plays a sound on a free channel (the oldest one when all are busy) in
    // `group` (the master when null). FMOD_ERR_NOTREADY while the sound is
    // still opening; FMOD_ERR_FORMAT for a sound in its ERROR state.
    FMOD_RESULT playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel);
    FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** group);
    FMOD_RESULT getMasterChannelGroup(ChannelGroup** group);
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP** dsp);
    // The channel in slot 0..maxchannels - 1; a slot with nothing playing
    // gives a channel whose calls answer FMOD_ERR_INVALID_HANDLE.
    FMOD_RESULT getChannel(int channelid, Channel** channel);

    // While suspended, update neither mixes nor moves channels.
    FMOD_RESULT mixerSuspend();
    FMOD_RESULT mixerResume();

    // Async read and cancel must be null; blockalign is kept.
    FMOD_RESULT setFileSystem(FMOD_FILE_OPEN_CALLBACK useropen, FMOD_FILE_CLOSE_CALLBACK userclose,
                              FMOD_FILE_READ_CALLBACK userread, FMOD_FILE_SEEK_CALLBACK userseek,
                              FMOD_FILE_ASYNCREAD_CALLBACK userasyncread,
                              FMOD_FILE_ASYNCCANCEL_CALLBACK userasynccancel, int blockalign);
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback, FMOD_SYSTEM_CALLBACK_TYPE callbackmask);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata) const;

    // Kept as state; the mixer always runs at 48000 Hz stereo. Only before
    // init. Any out pointer may be null.
    FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SPEAKERMODE speakermode, int numrawspeakers);
    FMOD_RESULT getSoftwareFormat(int* samplerate, FMOD_SPEAKERMODE* speakermode, int* numrawspeakers) const;

    // Output drivers: one by default (StandIn.h changes the count).
    FMOD_RESULT getNumDrivers(int* numdrivers) const;
    FMOD_RESULT setDriver(int driver);
    FMOD_RESULT getDriver(int* driver) const;

    // Instance 0..3; kept as state.
    FMOD_RESULT setReverbProperties(int instance, const FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getReverbProperties(int instance, FMOD_REVERB_PROPERTIES* prop) const;

    // Listener 0 only; null pointers leave that part as it is.
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    FMOD_RESULT get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward,
                                        FMOD_VECTOR* up) const;

    // Channels playing now, paused ones included.
    FMOD_RESULT getChannelsPlaying(int* channels) const;

protected:
    System() = default;
    ~System() = default;
};

class Sound {
public:
    FMOD_RESULT release();

    // Length of the sound (0 for a container of sub-sounds);
    // FMOD_ERR_NOTREADY while it is opening.
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
    // Inclusive loop range; the whole sound unless the file gave one.
    FMOD_RESULT getLoopPoints(unsigned int* loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int* loopend,
                              FMOD_TIMEUNIT loopendtype);
    FMOD_RESULT setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend,
                              FMOD_TIMEUNIT loopendtype);
    FMOD_RESULT getNumSyncPoints(int* numsyncpoints);
    // The point's offset in `offsettype`; name may be null.
    FMOD_RESULT getSyncPointInfo(int index, char* name, int namelen, unsigned int* offset,
                                 FMOD_TIMEUNIT offsettype);
    // The open state; `openresult` (may be null) the reason for ERROR.
    FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, FMOD_RESULT* openresult = nullptr);
    FMOD_RESULT getNumSubSounds(int* numsubsounds);
    // Sub-sounds belong to their parent and are freed with it.
    FMOD_RESULT getSubSound(int index, Sound** subsound);
    FMOD_RESULT getSubSoundParent(Sound** parentsound);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    // Frames per second and channels (1 or 2) of the sample data.
    FMOD_RESULT getFormat(float* frequency, int* channels);
    FMOD_RESULT getName(char* name, int namelen);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);
    FMOD_RESULT getSystemObject(System** system);

protected:
    Sound() = default;
    ~Sound() = default;
};

class DSP {
public:
    // Takes the DSP out of the chain it is in, then frees it.
    FMOD_RESULT release();
    FMOD_RESULT getType(FMOD_DSP_TYPE* type);
    // Float parameters: the filters' cutoff (0); the panner's 0..15. Values
    // outside a filter's range are clamped.
    FMOD_RESULT setParameterFloat(int index, float value);
    FMOD_RESULT getParameterFloat(int index, float* value);
    FMOD_RESULT setParameterInt(int index, int value);
    FMOD_RESULT getParameterInt(int index, int* value);
    FMOD_RESULT setBypass(bool bypass);
    FMOD_RESULT getBypass(bool* bypass);
    // Kept as state (the fader head of a group carries its speaker mode).
    FMOD_RESULT setChannelFormat(unsigned int channelmask, int numchannels, FMOD_SPEAKERMODE source_speakermode);
    FMOD_RESULT getChannelFormat(unsigned int* channelmask, int* numchannels, FMOD_SPEAKERMODE* source_speakermode);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

protected:
    DSP() = default;
    ~DSP() = default;
};

// What channels and groups share.
class ChannelControl {
public:
    FMOD_RESULT getSystemObject(System** system);

    // Linear volume, 0 or more.
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // Playback speed factor, 0 or more.
    FMOD_RESULT setPitch(float pitch);
    FMOD_RESULT getPitch(float* pitch);
    // -1 .. 1, clamped.
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT getPan(float* pan);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute);
    // Loop, 2D/3D and rolloff bits; conflicting bits (LOOP_OFF with
    // LOOP_NORMAL, 2D with 3D) answer FMOD_ERR_INVALID_PARAM.
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                const FMOD_VECTOR* altpanpos = nullptr);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* altpanpos = nullptr);
    // 0 <= min <= max; anything else answers FMOD_ERR_INVALID_PARAM.
    FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
    FMOD_RESULT get3DMinMaxDistance(float* mindistance, float* maxdistance);
    // The send to reverb instance 0..3, a linear wet level; kept as state.
    FMOD_RESULT setReverbProperties(int instance, float wet);
    FMOD_RESULT getReverbProperties(int instance, float* wet);

    // index 0 is the head (FMOD_CHANNELCONTROL_DSP_HEAD); a new control
    // holds only its fader. A DSP can be in one chain at a time.
    FMOD_RESULT addDSP(int index, DSP* dsp);
    FMOD_RESULT removeDSP(DSP* dsp);
    FMOD_RESULT getDSP(int index, DSP** dsp);
    FMOD_RESULT getNumDSPs(int* numdsps);

    FMOD_RESULT getAudibility(float* audibility);
    // A channel: playing (even paused). A group: any channel below it plays.
    FMOD_RESULT isPlaying(bool* isplaying);
    // A channel ends (END callback); a group stops every channel below it.
    FMOD_RESULT stop();

    FMOD_RESULT setCallback(FMOD_CHANNELCONTROL_CALLBACK callback);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

protected:
    explicit ChannelControl(bool group) : mGroup(group) {}
    ~ChannelControl() = default;

private:
    friend bool IsChannelGroup(const ChannelControl* control);
    const bool mGroup;
};

inline bool IsChannelGroup(const ChannelControl* control) { return control->mGroup; }

class Channel : public ChannelControl {
public:
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT postype);
    // -1 loops for ever, 0 plays once more to the end, n loops n times.
    FMOD_RESULT setLoopCount(int loopcount);
    FMOD_RESULT getLoopCount(int* loopcount);
    // Null moves the channel to the master group.
    FMOD_RESULT setChannelGroup(ChannelGroup* channelgroup);
    FMOD_RESULT getChannelGroup(ChannelGroup** channelgroup);
    FMOD_RESULT getCurrentSound(Sound** sound);
    // The slot the channel plays in.
    FMOD_RESULT getIndex(int* index);

protected:
    Channel() : ChannelControl(false) {}
    ~Channel() = default;
};

class ChannelGroup : public ChannelControl {
public:
    // Moves `group` under this one (out of its old parent). A group cannot
    // go under itself or its own descendants. The DSP clock is one for the
    // whole system, so propagatedspclock is accepted and kept.
    FMOD_RESULT addGroup(ChannelGroup* group, bool propagatedspclock = true);
    FMOD_RESULT getNumGroups(int* numgroups);
    FMOD_RESULT getGroup(int index, ChannelGroup** group);
    FMOD_RESULT getParentGroup(ChannelGroup** group);
    // Channels playing directly in this group.
    FMOD_RESULT getNumChannels(int* numchannels);
    FMOD_RESULT getChannel(int index, Channel** channel);
    FMOD_RESULT getName(char* name, int namelen);
    // Its channels and child groups move to the master group. The master
    // group itself is released only with the system.
    FMOD_RESULT release();

protected:
    ChannelGroup() : ChannelControl(true) {}
    ~ChannelGroup() = default;
};

} // namespace FMOD
