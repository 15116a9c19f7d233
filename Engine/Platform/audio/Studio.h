#pragma once

// The Studio half of the audio middleware stand-in: banks of events and
// buses (StudioBankFile.h) played through the low-level half (LowLevel.h).
//
// Objects. A Studio system is a real object, freed by release. Banks, event
// descriptions, event instances, buses, parameter and cue instances are
// handles: the pointer values name entries of one process-wide table, so a
// handle whose object is gone answers isValid false and every other call
// FMOD_ERR_INVALID_HANDLE (never touching freed memory). Never dereference
// them. Descriptions and buses live while their bank is loaded; an
// instance lives until it is released and has stopped; unloading a bank
// destroys its events' instances at once.
//
// Time. Studio::System::update is one step: it brings every instance up to
// the clock (starts due sounds, fires programmer-sound callbacks), runs one
// low-level update (which mixes AudioStandIn::UpdateStep frames, or what the
// clock leading it owes, AudioStandIn::LeadClock), then
// moves every running timeline by the frames mixed. Timelines count output
// frames at 48 kHz, so a sound placed at a whole number of steps starts on
// the first frame of a mix step.
//
// Instances (getPlaybackState):
// - created STOPPED; start makes it STARTING, and the next update PLAYING
//   at the position set before start (0 by default). start on a running
//   instance restarts it from 0.
// - A sound of the event starts when the timeline reaches its place, in
//   the instance's channel group (a child of its bus's group).
// - At an untriggered cue the timeline holds: SUSTAINING until
//   CueInstance::trigger, then PLAYING again.
// - At the event's length a one-shot, or an event with cues, is STOPPED;
//   an event without cues that is no one-shot loops its timeline.
// - stop(FMOD_STUDIO_STOP_ALLOWFADEOUT) is STOPPING while the instance's
//   volume falls linearly to 0 over kStopFadeMs (one gain per update), then
//   STOPPED; FMOD_STUDIO_STOP_IMMEDIATE is STOPPED at once. Stopping ends
//   the instance's sounds.
// - Paused instances hold their timeline and fade; their group is paused.
// - Parameters keep the value set (clamped to their range); the stand-in
//   gives them no effect except a snapshot's "Intensity" (below).
//
// Buses: a group per bus, under its parent's (the low-level master for a
// bus without one). Group volume = fader level x the factor of every
// running snapshot aimed at the bus. A snapshot is an event whose path
// starts "snapshot:/"; while it runs it scales its bus by
// 1 + (level - 1) x intensity / 100, where level is the snapshot's stored
// level and intensity its "Intensity" value (100 without that parameter),
// times the stop fade while STOPPING. getChannelGroup answers
// FMOD_ERR_NOTREADY unless the bus's group is locked or an instance plays
// at or below the bus.
//
// Programmer sounds: when a programmer sound's place is reached, and the
// instance's callback asks for FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND,
// the callback runs on the system's callback thread with a
// FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES whose sound it fills (update
// waits for it); the sound (or its sub-sound subsoundIndex) then plays,
// or, while it is still opening, at the first update that finds it open.
// When that sound's channel ends or the instance stops, the next update
// fires DESTROY_PROGRAMMER_SOUND with the same properties; the caller owns
// the sound. A DESTROY that follows a bank unload names an instance handle
// that is no longer valid.
//
// Threads: every call may come from any thread (one process-wide lock);
// event callbacks run on the callback thread, and the file callbacks a bank
// is read through run on the caller's, both with the lock free.
//
// Every call is logged and takes injected results through StandIn.h, named
// "Studio::<Class>::<method>" ("Studio::EventInstance::start").

#include "Platform/audio/Types.h"

namespace FMOD::Studio {
class System;
class Bank;
class Bus;
class EventDescription;
class EventInstance;
class ParameterInstance;
class CueInstance;
} // namespace FMOD::Studio

// The only header version the stand-in accepts.
constexpr unsigned int FMOD_VERSION = 0x10706;

enum FMOD_STUDIO_PLAYBACK_STATE : int {
    FMOD_STUDIO_PLAYBACK_PLAYING = 0,
    FMOD_STUDIO_PLAYBACK_SUSTAINING = 1,
    FMOD_STUDIO_PLAYBACK_STOPPED = 2,
    FMOD_STUDIO_PLAYBACK_STARTING = 3,
    FMOD_STUDIO_PLAYBACK_STOPPING = 4,
};

enum FMOD_STUDIO_STOP_MODE : int {
    FMOD_STUDIO_STOP_ALLOWFADEOUT = 0,
    FMOD_STUDIO_STOP_IMMEDIATE = 1,
};

// How long an allowed fade-out takes.
constexpr int kStopFadeMs = 60;

using FMOD_STUDIO_INITFLAGS = unsigned int;
constexpr FMOD_STUDIO_INITFLAGS FMOD_STUDIO_INIT_NORMAL = 0;

using FMOD_STUDIO_LOAD_BANK_FLAGS = unsigned int;
constexpr FMOD_STUDIO_LOAD_BANK_FLAGS FMOD_STUDIO_LOAD_BANK_NORMAL = 0;

enum FMOD_STUDIO_PARAMETER_TYPE : int {
    FMOD_STUDIO_PARAMETER_SET_BY_CALLER = 0,
    FMOD_STUDIO_PARAMETER_AUTOMATIC = 1, // any other stored type
};

struct FMOD_STUDIO_PARAMETER_DESCRIPTION {
    const char* name = nullptr; // lives while the bank is loaded
    int index = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    FMOD_STUDIO_PARAMETER_TYPE type = FMOD_STUDIO_PARAMETER_SET_BY_CALLER;
};

enum FMOD_STUDIO_USER_PROPERTY_TYPE : int {
    FMOD_STUDIO_USER_PROPERTY_TYPE_INTEGER = 0,
    FMOD_STUDIO_USER_PROPERTY_TYPE_BOOLEAN = 1,
    FMOD_STUDIO_USER_PROPERTY_TYPE_FLOAT = 2,
    FMOD_STUDIO_USER_PROPERTY_TYPE_STRING = 3,
};

// The field of the property's type holds its value.
struct FMOD_STUDIO_USER_PROPERTY {
    const char* name = nullptr; // lives while the bank is loaded
    FMOD_STUDIO_USER_PROPERTY_TYPE type = FMOD_STUDIO_USER_PROPERTY_TYPE_INTEGER;
    int intValue = 0;
    bool boolValue = false;
    float floatValue = 0.0f;
    const char* stringValue = nullptr;
};

using FMOD_STUDIO_EVENT_CALLBACK_TYPE = unsigned int;
constexpr FMOD_STUDIO_EVENT_CALLBACK_TYPE FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND = 8;
constexpr FMOD_STUDIO_EVENT_CALLBACK_TYPE FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND = 16;
constexpr FMOD_STUDIO_EVENT_CALLBACK_TYPE FMOD_STUDIO_EVENT_CALLBACK_ALL = 0xFFFFFFFF;

// The parameters of both programmer-sound callbacks.
struct FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES {
    const char* name = nullptr;   // the programmer sound's name in the bank
    FMOD::Sound* sound = nullptr; // filled by CREATE, handed back by DESTROY
    int subsoundIndex = -1;       // a sub-sound of `sound` to play, -1: the sound
};

// `parameters` points at a FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES for the
// two programmer-sound types. The result is ignored.
using FMOD_STUDIO_EVENT_CALLBACK = FMOD_RESULT (*)(FMOD_STUDIO_EVENT_CALLBACK_TYPE type,
                                                   FMOD::Studio::EventInstance* event, void* parameters);

// An audio-table entry: open name_or_data with mode and exinfo through the
// low-level system, then play its sub-sound subsoundindex (-1: the sound).
struct FMOD_STUDIO_SOUND_INFO {
    const char* name_or_data = nullptr; // lives while the bank is loaded
    FMOD_MODE mode = FMOD_DEFAULT;
    FMOD_CREATESOUNDEXINFO exinfo;
    int subsoundindex = -1;
};

namespace FMOD::Studio {

class System {
public:
    // headerversion must be FMOD_VERSION. Makes the low-level system too.
    static FMOD_RESULT create(System** system, unsigned int headerversion = FMOD_VERSION);

    // Inits the low-level system with maxchannels, flags and extra driver
    // data, and starts the callback thread.
    FMOD_RESULT initialize(int maxchannels, FMOD_STUDIO_INITFLAGS studioflags, unsigned int flags,
                           void* extradriverdata);
    // Unloads every bank, fires the pending callbacks, ends the callback
    // thread, releases the low-level system and frees the system.
    FMOD_RESULT release();
    FMOD_RESULT getLowLevelSystem(FMOD::System** lowlevel) const;
    FMOD_RESULT update();
    // Commands run as they are called here: nothing is waiting.
    FMOD_RESULT flushCommands();

    // Reads the whole file through the low-level file callbacks when set
    // (else the host file system). FMOD_ERR_FILE_NOTFOUND, FMOD_ERR_FILE_BAD
    // for a file the bank reader refuses, FMOD_ERR_ALREADY_DONE for a bank
    // of that name that is loaded. A loaded bank counts its file's size in
    // the memory pool; FMOD_ERR_MEMORY when the pool cannot hold it.
    FMOD_RESULT loadBankFile(const char* filename, FMOD_STUDIO_LOAD_BANK_FLAGS flags, Bank** bank);
    FMOD_RESULT getBankCount(int* count) const;
    // Up to capacity banks in load order; count gets how many were written.
    FMOD_RESULT getBankList(Bank** array, int capacity, int* count) const;

    // The path of an event or bus named by a loaded strings bank: retrieved
    // gets its length without the terminator, path (when not null and size
    // above 0) the text, terminated, cut to size - 1 bytes when longer.
    FMOD_RESULT lookupPath(const FMOD_GUID* id, char* path, int size, int* retrieved) const;
    FMOD_RESULT getEventByID(const FMOD_GUID* id, EventDescription** event) const;
    FMOD_RESULT getBusByID(const FMOD_GUID* id, Bus** bus) const;
    // The audio-table entry `key` of a loaded bank.
    FMOD_RESULT getSoundInfo(const char* key, FMOD_STUDIO_SOUND_INFO* info) const;

    // Listener 0 only; feeds the low-level listener.
    FMOD_RESULT setListenerAttributes(int listener, const FMOD_3D_ATTRIBUTES* attributes);
    FMOD_RESULT getListenerAttributes(int listener, FMOD_3D_ATTRIBUTES* attributes) const;

protected:
    System() = default;
    ~System() = default;
};

class Bank {
public:
    // Destroys the bank's events (and their instances) and buses.
    FMOD_RESULT unload();
    bool isValid() const;
    FMOD_RESULT getEventCount(int* count) const;
    FMOD_RESULT getEventList(EventDescription** array, int capacity, int* count) const;
    FMOD_RESULT getBusCount(int* count) const;
    FMOD_RESULT getBusList(Bus** array, int capacity, int* count) const;

protected:
    Bank() = default;
    ~Bank() = default;
};

class EventDescription {
public:
    FMOD_RESULT getID(FMOD_GUID* id) const;
    FMOD_RESULT createInstance(EventInstance** instance) const;
    FMOD_RESULT getLength(int* length) const; // ms
    FMOD_RESULT isOneshot(bool* oneshot) const;
    FMOD_RESULT is3D(bool* is3d) const;
    bool isValid() const;
    // FMOD_ERR_INVALID_PARAM when the event has no property of that name.
    FMOD_RESULT getUserProperty(const char* name, FMOD_STUDIO_USER_PROPERTY* property) const;
    FMOD_RESULT getParameterCount(int* count) const;
    FMOD_RESULT getParameterByIndex(int index, FMOD_STUDIO_PARAMETER_DESCRIPTION* parameter) const;
    // Counted: the event's sounds are open while the count is above 0 or an
    // instance runs. Unloading below 0 answers FMOD_ERR_ALREADY_DONE.
    FMOD_RESULT loadSampleData();
    FMOD_RESULT unloadSampleData();
    FMOD_RESULT getInstanceCount(int* count) const;

protected:
    EventDescription() = default;
    ~EventDescription() = default;
};

class EventInstance {
public:
    FMOD_RESULT getDescription(EventDescription** description) const;
    FMOD_RESULT start();
    FMOD_RESULT stop(FMOD_STUDIO_STOP_MODE mode);
    FMOD_RESULT getPlaybackState(FMOD_STUDIO_PLAYBACK_STATE* state) const;
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused) const;
    FMOD_RESULT setVolume(float volume); // linear, 0 or more
    FMOD_RESULT getVolume(float* volume) const;
    // 3D events hand the position and velocity to their channels.
    FMOD_RESULT set3DAttributes(const FMOD_3D_ATTRIBUTES* attributes);
    FMOD_RESULT get3DAttributes(FMOD_3D_ATTRIBUTES* attributes) const;
    // ms; a position past the length is refused with FMOD_ERR_INVALID_PARAM.
    FMOD_RESULT setTimelinePosition(int position);
    FMOD_RESULT getTimelinePosition(int* position) const;

    FMOD_RESULT getParameterCount(int* count) const;
    // FMOD_ERR_INVALID_PARAM when the event has no parameter of that name.
    FMOD_RESULT getParameter(const char* name, ParameterInstance** parameter) const;
    FMOD_RESULT getParameterByIndex(int index, ParameterInstance** parameter) const;
    FMOD_RESULT setParameterValue(const char* name, float value);
    FMOD_RESULT getParameterValue(const char* name, float* value) const;

    FMOD_RESULT getCueCount(int* count) const;
    FMOD_RESULT getCueByIndex(int index, CueInstance** cue) const;

    // The instance's own group; FMOD_ERR_NOTREADY before the first start.
    FMOD_RESULT getChannelGroup(FMOD::ChannelGroup** group) const;
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata) const;
    FMOD_RESULT setCallback(FMOD_STUDIO_EVENT_CALLBACK callback,
                            FMOD_STUDIO_EVENT_CALLBACK_TYPE callbackmask = FMOD_STUDIO_EVENT_CALLBACK_ALL);
    // The instance is destroyed once it has stopped (at once when it has).
    FMOD_RESULT release();
    bool isValid() const;

protected:
    EventInstance() = default;
    ~EventInstance() = default;
};

class ParameterInstance {
public:
    FMOD_RESULT getDescription(FMOD_STUDIO_PARAMETER_DESCRIPTION* description) const;
    FMOD_RESULT setValue(float value); // clamped to the range
    FMOD_RESULT getValue(float* value) const;
    bool isValid() const;

protected:
    ParameterInstance() = default;
    ~ParameterInstance() = default;
};

class CueInstance {
public:
    // Lets the timeline go on past this cue (for the rest of the run).
    FMOD_RESULT trigger();
    bool isValid() const;

protected:
    CueInstance() = default;
    ~CueInstance() = default;
};

class Bus {
public:
    FMOD_RESULT getID(FMOD_GUID* id) const;
    FMOD_RESULT setFaderLevel(float level); // linear, 0 or more
    FMOD_RESULT getFaderLevel(float* level) const;
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute) const;
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused) const;
    FMOD_RESULT getChannelGroup(FMOD::ChannelGroup** group) const;
    // Counted; unlock below 0 answers FMOD_ERR_ALREADY_DONE.
    FMOD_RESULT lockChannelGroup();
    FMOD_RESULT unlockChannelGroup();
    bool isValid() const;

protected:
    Bus() = default;
    ~Bus() = default;
};

} // namespace FMOD::Studio
