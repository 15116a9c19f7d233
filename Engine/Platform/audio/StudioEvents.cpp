// Entry points of event descriptions, instances, their parameters and cues.

#include "StudioState.h"

#include "Platform/audio/Calls.h"

#include <algorithm>
#include <cstring>

using AudioStandIn::Enter;
using namespace StudioInternal;

namespace StudioInternal {

EventState* FindEventState(const FMOD::Studio::EventDescription* event) {
    return static_cast<EventState*>(FindHandle(HandleOf(event), HandleKind::Event));
}

// An instance, its parameters and its cues share one handle kind and differ only in the sub
// number: 0 is the instance itself, and n stands for parameter or cue n - 1. The pointer is void
// because three public types lead here.
InstanceState* FindInstanceState(const void* pointer, uint32_t* sub = nullptr) {
    return static_cast<InstanceState*>(
        FindHandle(uint64_t(reinterpret_cast<uintptr_t>(pointer)), HandleKind::Instance, sub));
}

// The instance an EventInstance handle names (not one of its parameters or
// cues), or null.
InstanceState* FindInstanceOnly(const FMOD::Studio::EventInstance* pointer) {
    uint32_t sub = 0;
    InstanceState* instance = FindInstanceState(pointer, &sub);
    // A nonzero sub is refused, so a parameter or cue pointer cast to EventInstance does not pass
    // as its instance.
    return sub == 0 ? instance : nullptr;
}

// The parameter a ParameterInstance handle names, or null.
InstanceState* FindParameter(const FMOD::Studio::ParameterInstance* parameter, size_t& index) {
    uint32_t sub = 0;
    InstanceState* instance = FindInstanceState(parameter, &sub);
    // Valid subs run from 1 to the number of values, so with three parameters sub 3 gives index 2
    // and sub 4 is refused. `index` is written only on success.
    if (instance == nullptr || sub == 0 || sub > instance->values.size())
        return nullptr;
    index = sub - 1;
    return instance;
}

// The name points into the stored bank data and is not copied, so it holds only as long as that
// data does.
void DescribeParameter(const StudioBank::Parameter& stored, int index, FMOD_STUDIO_PARAMETER_DESCRIPTION& out) {
    out.name = stored.name.c_str();
    out.index = index;
    out.minimum = stored.minimum;
    out.maximum = stored.maximum;
    out.type = stored.type == 0 ? FMOD_STUDIO_PARAMETER_SET_BY_CALLER : FMOD_STUDIO_PARAMETER_AUTOMATIC;
}

// Exact, case-sensitive match. If two parameters share a name the first one wins, and -1 means
// none matched.
int ParameterIndex(const InstanceState& instance, const char* name) {
    const std::vector<StudioBank::Parameter>& parameters = instance.event->data->parameters;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name)
            return int(i);
    return -1;
}

// The index must already be in range; callers get it from ParameterIndex or FindParameter.
void SetParameterTo(InstanceState& instance, size_t index, float value) {
    const StudioBank::Parameter& stored = instance.event->data->parameters[index];
    // std::clamp requires low <= high, so a stored range that is the wrong way round is narrowed
    // to its maximum: minimum 5 and maximum 2 turn every ordinary value into 2.
    instance.values[index] = std::clamp(value, std::min(stored.minimum, stored.maximum), stored.maximum);
    // A snapshot acts on bus volumes, so a change to one of its parameters has to be followed by a
    // new calculation.
    if (instance.event->snapshot)
        SystemOf(instance)->ApplyBusVolumes();
}

} // namespace StudioInternal

namespace FMOD::Studio {

// --- EventDescription --------------------------------------------------------

#define STUDIO_EVENT(call, ...)                                                   \
    const StudioGuard guard(StudioLock());                                        \
    if (FMOD_RESULT injected = Enter("Studio::EventDescription::" call __VA_OPT__(,) __VA_ARGS__)) \
        return injected;                                                          \
    EventState* event = FindEventState(this);                                     \
    if (event == nullptr)                                                         \
        return FMOD_ERR_INVALID_HANDLE;

FMOD_RESULT EventDescription::getID(FMOD_GUID* id) const {
    // STUDIO_EVENT takes the lock, returns early on an injected result or a dead handle, and
    // leaves `event` in scope for the rest of the call.
    STUDIO_EVENT("getID")
    if (id == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *id = event->data->id;
    return FMOD_OK;
}

// Builds the instance in full before publishing it. The event description owns it through
// `instances`; the caller receives only a handle in the shape of a pointer.
FMOD_RESULT EventDescription::createInstance(EventInstance** instance) const {
    STUDIO_EVENT("createInstance")
    if (instance == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    auto state = std::make_unique<InstanceState>();
    state->event = event;
    const StudioBank::Event& data = *event->data;
    state->bus = event->bank->system->BusOfEvent(data);
    // A parameter starts at zero, moved into its range: -1 to 1 starts at 0, while 1 to 10 starts
    // at 1. `values` keeps the order of the stored parameters, which lets one index serve both.
    for (const StudioBank::Parameter& parameter : data.parameters)
        state->values.push_back(std::clamp(0.0f, std::min(parameter.minimum, parameter.maximum), parameter.maximum));
    // One flag per stored cue; cue handles are later checked against this size.
    state->cuesTriggered.assign(data.cuesMs.size(), false);
    // Registered by the address of the state itself, which stays the same when the unique_ptr is
    // moved into the list below.
    state->handle = AddHandle(HandleKind::Instance, state.get());
    *instance = PointerOf<EventInstance>(state->handle);
    event->instances.push_back(std::move(state));
    return FMOD_OK;
}

FMOD_RESULT EventDescription::getLength(int* length) const {
    STUDIO_EVENT("getLength")
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *length = int(event->data->lengthMs);
    return FMOD_OK;
}

FMOD_RESULT EventDescription::isOneshot(bool* oneshot) const {
    STUDIO_EVENT("isOneshot")
    if (oneshot == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *oneshot = (event->data->flags & StudioBank::kEventOneShot) != 0;
    return FMOD_OK;
}

FMOD_RESULT EventDescription::is3D(bool* is3d) const {
    STUDIO_EVENT("is3D")
    if (is3d == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *is3d = (event->data->flags & StudioBank::kEvent3D) != 0;
    return FMOD_OK;
}

// Answers with a plain bool, so a result injected by Enter has no way out and is dropped.
bool EventDescription::isValid() const {
    const StudioGuard guard(StudioLock());
    Enter("Studio::EventDescription::isValid");
    return FindEventState(this) != nullptr;
}

// Finds the first property with exactly this name. A name that is not there gives the same
// FMOD_ERR_INVALID_PARAM as a null argument.
FMOD_RESULT EventDescription::getUserProperty(const char* name, FMOD_STUDIO_USER_PROPERTY* property) const {
    STUDIO_EVENT("getUserProperty", name ? name : "(null)")
    if (name == nullptr || property == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    for (const StudioBank::Property& stored : event->data->properties) {
        if (stored.name != name)
            continue;
        *property = FMOD_STUDIO_USER_PROPERTY{};
        // The name and the string value point into the stored property, so the caller must not
        // keep them longer than the bank data lives.
        property->name = stored.name.c_str();
        // The number is carried over unchanged, so PropertyKind and the public enum must number
        // the kinds alike.
        property->type = FMOD_STUDIO_USER_PROPERTY_TYPE(stored.kind);
        property->intValue = stored.intValue;
        // Bool properties are stored in intValue as a raw byte, where anything but zero is true.
        property->boolValue = stored.intValue != 0;
        property->floatValue = stored.floatValue;
        property->stringValue = stored.text.c_str();
        return FMOD_OK;
    }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT EventDescription::getParameterCount(int* count) const {
    STUDIO_EVENT("getParameterCount")
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = int(event->data->parameters.size());
    return FMOD_OK;
}

FMOD_RESULT EventDescription::getParameterByIndex(int index, FMOD_STUDIO_PARAMETER_DESCRIPTION* parameter) const {
    STUDIO_EVENT("getParameterByIndex", index)
    if (parameter == nullptr || index < 0 || size_t(index) >= event->data->parameters.size())
        return FMOD_ERR_INVALID_PARAM;
    // The result describes the stored parameter, not the current value of some instance.
    DescribeParameter(event->data->parameters[size_t(index)], index, *parameter);
    return FMOD_OK;
}

// Loads are counted in sampleLoads, so repeated calls add up and each needs its own
// unloadSampleData.
FMOD_RESULT EventDescription::loadSampleData() {
    STUDIO_EVENT("loadSampleData")
    AddSoundHold(*event, event->sampleLoads, event->bank->system->lowLevel);
    return FMOD_OK;
}

// With no load outstanding the call is refused, so DropSoundHold is not asked to give up a hold
// that was not taken.
FMOD_RESULT EventDescription::unloadSampleData() {
    STUDIO_EVENT("unloadSampleData")
    if (event->sampleLoads == 0)
        return FMOD_ERR_ALREADY_DONE;
    DropSoundHold(*event, event->sampleLoads);
    return FMOD_OK;
}

// Counts what is in the list whatever its state: stopped instances are included, and so are
// released ones until they are removed.
FMOD_RESULT EventDescription::getInstanceCount(int* count) const {
    STUDIO_EVENT("getInstanceCount")
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = int(event->instances.size());
    return FMOD_OK;
}

#undef STUDIO_EVENT

// --- EventInstance -----------------------------------------------------------

#define STUDIO_INSTANCE(call, ...)                                              \
    const StudioGuard guard(StudioLock());                                      \
    if (FMOD_RESULT injected = Enter("Studio::EventInstance::" call __VA_OPT__(,) __VA_ARGS__)) \
        return injected;                                                        \
    InstanceState* instance = FindInstanceOnly(this);                           \
    if (instance == nullptr)                                                    \
        return FMOD_ERR_INVALID_HANDLE;

FMOD_RESULT EventInstance::getDescription(EventDescription** description) const {
    // STUDIO_INSTANCE works like STUDIO_EVENT but leaves `instance` in scope, and it accepts only
    // handles whose sub number is 0.
    STUDIO_INSTANCE("getDescription")
    if (description == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *description = PointerOf<EventDescription>(instance->event->handle);
    return FMOD_OK;
}

FMOD_RESULT EventInstance::start() {
    STUDIO_INSTANCE("start")
    StartInstance(*instance);
    return FMOD_OK;
}

// An immediate stop hands the system's pendingDestroys list to StopInstanceNow, while a fade-out
// is only begun here. An unknown mode returns before anything has changed.
FMOD_RESULT EventInstance::stop(FMOD_STUDIO_STOP_MODE mode) {
    STUDIO_INSTANCE("stop", int(mode))
    if (mode == FMOD_STUDIO_STOP_IMMEDIATE)
        StopInstanceNow(*instance, SystemOf(*instance)->pendingDestroys);
    else if (mode == FMOD_STUDIO_STOP_ALLOWFADEOUT)
        BeginStopFade(*instance);
    else
        return FMOD_ERR_INVALID_PARAM;
    // The stopped instance may be a snapshot, whose effect on its bus has to be worked out again.
    SystemOf(*instance)->ApplyBusVolumes();
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getPlaybackState(FMOD_STUDIO_PLAYBACK_STATE* state) const {
    STUDIO_INSTANCE("getPlaybackState")
    if (state == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *state = instance->state;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::setPaused(bool paused) {
    STUDIO_INSTANCE("setPaused", paused)
    instance->paused = paused;
    // Without a group only the flag is kept, and getPaused answers from that flag in either case.
    if (instance->group)
        instance->group->setPaused(paused);
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getPaused(bool* paused) const {
    STUDIO_INSTANCE("getPaused")
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = instance->paused;
    return FMOD_OK;
}

// As with bus faders, the negated test refuses NaN along with negative volumes.
FMOD_RESULT EventInstance::setVolume(float volume) {
    STUDIO_INSTANCE("setVolume", volume)
    if (!(volume >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    instance->volume = volume;
    // The group gets the volume times the fade gain, so a change during a fade does not undo the
    // fade: 0.8 at a gain of 0.5 sets 0.4. getVolume still reports 0.8.
    if (instance->group)
        instance->group->setVolume(volume * instance->FadeGain());
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getVolume(float* volume) const {
    STUDIO_INSTANCE("getVolume")
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *volume = instance->volume;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::set3DAttributes(const FMOD_3D_ATTRIBUTES* attributes) {
    STUDIO_INSTANCE("set3DAttributes")
    if (attributes == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Stored for events of both kinds, so get3DAttributes returns what was set even when the event
    // is not 3D.
    instance->attributes = *attributes;
    // Only 3D events pass the position on, and only to sounds that have a channel at this moment.
    if ((instance->event->data->flags & StudioBank::kEvent3D) != 0)
        for (PlayingSound& sound : instance->sounds)
            if (sound.channel)
                sound.channel->set3DAttributes(&attributes->position, &attributes->velocity);
    return FMOD_OK;
}

FMOD_RESULT EventInstance::get3DAttributes(FMOD_3D_ATTRIBUTES* attributes) const {
    STUDIO_INSTANCE("get3DAttributes")
    if (attributes == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *attributes = instance->attributes;
    return FMOD_OK;
}

// Accepts 0 up to and including the event's length in milliseconds. The negative test has to come
// first, because the cast to unsigned would turn -1 into a huge position.
FMOD_RESULT EventInstance::setTimelinePosition(int position) {
    STUDIO_INSTANCE("setTimelinePosition", position)
    if (position < 0 || uint32_t(position) > instance->event->data->lengthMs)
        return FMOD_ERR_INVALID_PARAM;
    // The timeline is kept in frames; widening to 64 bits before the product keeps long positions
    // from overflowing.
    const uint64_t frames = uint64_t(position) * kFramesPerMs;
    // A stopped instance has nothing to move, so the place is only noted in startAt and the
    // timeline is left alone.
    if (instance->state == FMOD_STUDIO_PLAYBACK_STOPPED) {
        instance->startAt = frames;
        return FMOD_OK;
    }
    instance->timeline = frames;
    // The stored sounds start again from the new place; a programmer sound
    // belongs to its caller, who moves it.
    const std::vector<StudioBank::Sound>& stored = instance->event->data->sounds;
    // sounds[i] and stored[i] describe the same sound, so the two lists must keep the same order
    // and `sounds` must not be the longer one.
    for (size_t i = 0; i < instance->sounds.size(); ++i) {
        if (stored[i].kind == StudioBank::SoundKind::Programmer)
            continue;
        // The channel is stopped before its entry is reset, since the reset forgets the pointer
        // and the old sound would play on.
        if (instance->sounds[i].channel)
            instance->sounds[i].channel->stop();
        instance->sounds[i] = PlayingSound{};
    }
    // A move takes the instance off the point where it was held, so it goes back to playing.
    if (instance->state == FMOD_STUDIO_PLAYBACK_SUSTAINING)
        instance->state = FMOD_STUDIO_PLAYBACK_PLAYING;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getTimelinePosition(int* position) const {
    STUDIO_INSTANCE("getTimelinePosition")
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // While stopped, a nonzero startAt is reported in place of the timeline. The division below
    // drops any part of a millisecond.
    const uint64_t frames = instance->state == FMOD_STUDIO_PLAYBACK_STOPPED && instance->startAt
                                ? instance->startAt
                                : instance->timeline;
    *position = int(frames / kFramesPerMs);
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getParameterCount(int* count) const {
    STUDIO_INSTANCE("getParameterCount")
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = int(instance->values.size());
    return FMOD_OK;
}

// Makes a parameter handle from the instance's own handle and index + 1, because sub 0 already
// means the instance. Parameter 0 therefore gets sub 1, and no separate object is allocated for
// it.
FMOD_RESULT EventInstance::getParameter(const char* name, ParameterInstance** parameter) const {
    STUDIO_INSTANCE("getParameter", name ? name : "(null)")
    if (name == nullptr || parameter == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const int index = ParameterIndex(*instance, name);
    // Keeps index + 1 from going above kMaxSub.
    if (index < 0 || uint32_t(index) >= kMaxSub)
        return FMOD_ERR_INVALID_PARAM;
    *parameter = PointerOf<ParameterInstance>(WithSub(instance->handle, uint32_t(index) + 1));
    return FMOD_OK;
}

// Gives the same handle as getParameter does for the parameter at this position.
FMOD_RESULT EventInstance::getParameterByIndex(int index, ParameterInstance** parameter) const {
    STUDIO_INSTANCE("getParameterByIndex", index)
    if (parameter == nullptr || index < 0 || size_t(index) >= instance->values.size() ||
        uint32_t(index) >= kMaxSub)
        return FMOD_ERR_INVALID_PARAM;
    *parameter = PointerOf<ParameterInstance>(WithSub(instance->handle, uint32_t(index) + 1));
    return FMOD_OK;
}

// Sets by name without making a parameter handle. A null name is treated like one that is not
// found, and the value is clamped to the stored range rather than refused.
FMOD_RESULT EventInstance::setParameterValue(const char* name, float value) {
    STUDIO_INSTANCE("setParameterValue", name ? name : "(null)", value)
    const int index = name ? ParameterIndex(*instance, name) : -1;
    if (index < 0)
        return FMOD_ERR_INVALID_PARAM;
    SetParameterTo(*instance, size_t(index), value);
    return FMOD_OK;
}

// Returns the clamped value, which can differ from the one passed to setParameterValue.
FMOD_RESULT EventInstance::getParameterValue(const char* name, float* value) const {
    STUDIO_INSTANCE("getParameterValue", name ? name : "(null)")
    const int index = name ? ParameterIndex(*instance, name) : -1;
    if (index < 0 || value == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *value = instance->values[size_t(index)];
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getCueCount(int* count) const {
    STUDIO_INSTANCE("getCueCount")
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = int(instance->event->data->cuesMs.size());
    return FMOD_OK;
}

// Cues use the same sub numbers as parameters, so sub 1 can mean cue 0 or parameter 0. Only the
// type of the pointer tells them apart, which is why a handle must not be cast from one to the
// other.
FMOD_RESULT EventInstance::getCueByIndex(int index, CueInstance** cue) const {
    STUDIO_INSTANCE("getCueByIndex", index)
    if (cue == nullptr || index < 0 || size_t(index) >= instance->event->data->cuesMs.size() ||
        uint32_t(index) >= kMaxSub)
        return FMOD_ERR_INVALID_PARAM;
    *cue = PointerOf<CueInstance>(WithSub(instance->handle, uint32_t(index) + 1));
    return FMOD_OK;
}

// Without a group the caller's pointer is set to null and the call answers FMOD_ERR_NOTREADY, so
// callers have to be ready to ask again.
FMOD_RESULT EventInstance::getChannelGroup(FMOD::ChannelGroup** group) const {
    STUDIO_INSTANCE("getChannelGroup")
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = instance->group;
    return instance->group ? FMOD_OK : FMOD_ERR_NOTREADY;
}

// Only the pointer is stored; what it points to is not read or freed here.
FMOD_RESULT EventInstance::setUserData(void* userdata) {
    STUDIO_INSTANCE("setUserData")
    instance->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getUserData(void** userdata) const {
    STUDIO_INSTANCE("getUserData")
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = instance->userData;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::setCallback(FMOD_STUDIO_EVENT_CALLBACK callback,
                                       FMOD_STUDIO_EVENT_CALLBACK_TYPE callbackmask) {
    STUDIO_INSTANCE("setCallback", callbackmask)
    instance->callback = callback;
    // Without a callback the mask is cleared, so the mask alone shows that no type is wanted.
    instance->callbackMask = callback ? callbackmask : 0;
    return FMOD_OK;
}

// Only marks the instance. It is not stopped here and its handle still resolves, so calls on it
// keep working until the instance is removed.
FMOD_RESULT EventInstance::release() {
    STUDIO_INSTANCE("release")
    instance->released = true;
    return FMOD_OK;
}

// False for a parameter or cue handle as well, even while the instance behind it exists.
bool EventInstance::isValid() const {
    const StudioGuard guard(StudioLock());
    Enter("Studio::EventInstance::isValid");
    return FindInstanceOnly(this) != nullptr;
}

#undef STUDIO_INSTANCE

// --- ParameterInstance and CueInstance ---------------------------------------

#define STUDIO_PARAMETER(call, ...)                                                \
    const StudioGuard guard(StudioLock());                                         \
    if (FMOD_RESULT injected = Enter("Studio::ParameterInstance::" call __VA_OPT__(,) __VA_ARGS__)) \
        return injected;                                                           \
    size_t index = 0;                                                              \
    InstanceState* instance = FindParameter(this, index);                          \
    if (instance == nullptr)                                                       \
        return FMOD_ERR_INVALID_HANDLE;

FMOD_RESULT ParameterInstance::getDescription(FMOD_STUDIO_PARAMETER_DESCRIPTION* description) const {
    // STUDIO_PARAMETER leaves both `instance` and a checked zero-based `index` in scope, so the
    // lines below use the index without testing it again.
    STUDIO_PARAMETER("getDescription")
    if (description == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DescribeParameter(instance->event->data->parameters[index], int(index), *description);
    return FMOD_OK;
}

// Takes the same path as setParameterValue, so clamping and the snapshot update apply here too.
FMOD_RESULT ParameterInstance::setValue(float value) {
    STUDIO_PARAMETER("setValue", value)
    SetParameterTo(*instance, index, value);
    return FMOD_OK;
}

FMOD_RESULT ParameterInstance::getValue(float* value) const {
    STUDIO_PARAMETER("getValue")
    if (value == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *value = instance->values[index];
    return FMOD_OK;
}

bool ParameterInstance::isValid() const {
    const StudioGuard guard(StudioLock());
    Enter("Studio::ParameterInstance::isValid");
    // Needed only because FindParameter writes the index; the answer does not use it.
    size_t index = 0;
    return FindParameter(this, index) != nullptr;
}

#undef STUDIO_PARAMETER

// Marks the cue as triggered and lets go of an instance that is being held. The steps of the
// macros are written out here because the sub number is checked against the cues, not the
// parameters.
FMOD_RESULT CueInstance::trigger() {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::CueInstance::trigger"))
        return injected;
    uint32_t sub = 0;
    InstanceState* instance = FindInstanceState(this, &sub);
    // Sub 0 is the instance itself and is refused; with two cues, subs 1 and 2 pass and 3 does
    // not.
    if (instance == nullptr || sub == 0 || sub > instance->cuesTriggered.size())
        return FMOD_ERR_INVALID_HANDLE;
    // Set in any playback state, so a trigger that comes before the instance is sustaining is
    // still recorded.
    instance->cuesTriggered[sub - 1] = true;
    // The state changes whichever cue was triggered; this call does not compare the cue's position
    // with the timeline.
    if (instance->state == FMOD_STUDIO_PLAYBACK_SUSTAINING)
        instance->state = FMOD_STUDIO_PLAYBACK_PLAYING;
    return FMOD_OK;
}

bool CueInstance::isValid() const {
    const StudioGuard guard(StudioLock());
    Enter("Studio::CueInstance::isValid");
    uint32_t sub = 0;
    const InstanceState* instance = FindInstanceState(this, &sub);
    // The same range test as in trigger, so a handle that passes here is one trigger accepts while
    // the instance lives.
    return instance != nullptr && sub > 0 && sub <= instance->cuesTriggered.size();
}

} // namespace FMOD::Studio
