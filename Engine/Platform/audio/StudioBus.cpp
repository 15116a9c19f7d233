// Entry points of Studio buses.

#include "StudioState.h"

#include "Platform/audio/Calls.h"

using AudioStandIn::Enter;
using namespace StudioInternal;

namespace StudioInternal {

// The Bus pointer carries a handle value, not the address of an object, so entry points must look
// it up and not read through `this`.
BusState* FindBusState(const FMOD::Studio::Bus* bus) {
    return static_cast<BusState*>(FindHandle(HandleOf(bus), HandleKind::Bus));
}

// A bus counts as below itself, and a null bus gives false. The limit of 64 steps ends the walk
// even if the parents form a loop.
bool AtOrBelow(const BusState* bus, const BusState* top) {
    for (int depth = 0; bus && depth < 64; bus = bus->parent, ++depth)
        if (bus == top)
            return true;
    return false;
}

// True while an instance runs at or below `bus`; instances without a bus
// of their own play under the master bus.
bool BusInUse(const BusState& bus) {
    // The scan covers the system's whole bank list, not just the bank that holds this bus.
    const SystemImpl& system = *bus.bank->system;
    const BusState* master = system.MasterBus();
    for (const std::unique_ptr<BankState>& bank : system.banks)
        for (const std::unique_ptr<EventState>& event : bank->events)
            for (const std::unique_ptr<InstanceState>& instance : event->instances)
                if (instance->state != FMOD_STUDIO_PLAYBACK_STOPPED &&
                    AtOrBelow(instance->bus ? instance->bus : master, &bus))
                    return true;
    return false;
}

} // namespace StudioInternal

namespace FMOD::Studio {

// Shared opening of the calls below. It takes the lock, reports the call, and returns an injected
// result before the handle is looked up, so that result wins even for a dead handle. `guard` and
// `bus` stay in the caller's scope, which holds the lock until the call returns.
#define STUDIO_BUS(call, ...)                                                   \
    const StudioGuard guard(StudioLock());                                      \
    if (FMOD_RESULT injected = Enter("Studio::Bus::" call __VA_OPT__(,) __VA_ARGS__)) \
        return injected;                                                        \
    BusState* bus = FindBusState(this);                                         \
    if (bus == nullptr)                                                         \
        return FMOD_ERR_INVALID_HANDLE;

FMOD_RESULT Bus::getID(FMOD_GUID* id) const {
    STUDIO_BUS("getID")
    if (id == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *id = bus->data->id;
    return FMOD_OK;
}

// The negated test also refuses NaN, which `level < 0` would let through.
FMOD_RESULT Bus::setFaderLevel(float level) {
    STUDIO_BUS("setFaderLevel", level)
    if (!(level >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    bus->fader = level;
    // Recomputed for the whole system, since snapshots also act on bus volumes.
    bus->bank->system->ApplyBusVolumes();
    return FMOD_OK;
}

FMOD_RESULT Bus::getFaderLevel(float* level) const {
    STUDIO_BUS("getFaderLevel")
    if (level == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *level = bus->fader;
    return FMOD_OK;
}

FMOD_RESULT Bus::setMute(bool mute) {
    STUDIO_BUS("setMute", mute)
    bus->mute = mute;
    // The group may not exist yet; the flag in the state is what getMute answers from.
    if (bus->group)
        bus->group->setMute(mute);
    return FMOD_OK;
}

FMOD_RESULT Bus::getMute(bool* mute) const {
    STUDIO_BUS("getMute")
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mute = bus->mute;
    return FMOD_OK;
}

FMOD_RESULT Bus::setPaused(bool paused) {
    STUDIO_BUS("setPaused", paused)
    bus->paused = paused;
    if (bus->group)
        bus->group->setPaused(paused);
    return FMOD_OK;
}

FMOD_RESULT Bus::getPaused(bool* paused) const {
    STUDIO_BUS("getPaused")
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = bus->paused;
    return FMOD_OK;
}

FMOD_RESULT Bus::getChannelGroup(FMOD::ChannelGroup** group) const {
    STUDIO_BUS("getChannelGroup")
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    // A group is handed out only while the bus is locked or something plays at or below it. On
    // refusal the caller's pointer has already been set to null.
    if (bus->group == nullptr || (bus->locks == 0 && !BusInUse(*bus)))
        return FMOD_ERR_NOTREADY;
    *group = bus->group;
    return FMOD_OK;
}

// Locks are counted, so each one needs its own unlock. Nothing is created here: without a group,
// getChannelGroup still answers FMOD_ERR_NOTREADY.
FMOD_RESULT Bus::lockChannelGroup() {
    STUDIO_BUS("lockChannelGroup")
    ++bus->locks;
    return FMOD_OK;
}

// An unlock too many is refused, which keeps the count from going below zero.
FMOD_RESULT Bus::unlockChannelGroup() {
    STUDIO_BUS("unlockChannelGroup")
    if (bus->locks == 0)
        return FMOD_ERR_ALREADY_DONE;
    --bus->locks;
    return FMOD_OK;
}

// Written without the macro because a bool cannot carry an error code; Enter's result is ignored.
bool Bus::isValid() const {
    const StudioGuard guard(StudioLock());
    Enter("Studio::Bus::isValid");
    return FindBusState(this) != nullptr;
}

#undef STUDIO_BUS

} // namespace FMOD::Studio
