// How event instances play: their sounds on low-level channels, their
// timelines on the mixer's clock, their ends, and the bus levels.

#include "StudioState.h"

#include "Platform/audio/SoundSamples.h"
#include "Platform/audio/StandIn.h"

#include <algorithm>

namespace StudioInternal {

namespace {

constexpr uint64_t kStopFadeFrames = uint64_t(kStopFadeMs) * kFramesPerMs;

uint64_t FramesOfMs(uint32_t ms) {
    return uint64_t(ms) * kFramesPerMs;
}

// An event with cues ends at its length just as a one-shot does. Its timeline therefore never
// wraps past a cue, and AdvanceInstance need not reset cuesTriggered when it loops.
bool OneShotEnd(const EventState& event) {
    return (event.data->flags & StudioBank::kEventOneShot) != 0 || !event.data->cuesMs.empty();
}

// Length of a stored sound in output frames; 0 when unknown (programmer
// sounds, sounds that did not open).
uint64_t SoundFrames(const EventState& event, size_t index) {
    const StudioBank::Sound& sound = event.data->sounds[index];
    // The stored values cover all channels, so they are divided by the channel count first: 44100
    // values in 2 channels at rate 44100 are 22050 frames, or 22050 * 48000 / 44100 = 24000 output
    // frames.
    if (sound.kind == StudioBank::SoundKind::Samples)
        return uint64_t(sound.samples.size() / sound.channels) * 48000 / sound.rate;
    FMOD::Sound* opened = index < event.sounds.size() ? event.sounds[index] : nullptr;
    unsigned int ms = 0;
    if (opened && opened->getLength(&ms, FMOD_TIMEUNIT_MS) == FMOD_OK)
        return FramesOfMs(ms);
    return 0;
}

void StopChannel(PlayingSound& sound) {
    if (sound.channel)
        sound.channel->stop();
    sound.channel = nullptr;
}

void Apply3D(const InstanceState& instance, FMOD::Channel* channel) {
    if ((instance.event->data->flags & StudioBank::kEvent3D) != 0)
        channel->set3DAttributes(&instance.attributes.position, &instance.attributes.velocity);
}

// Plays `sound` in the instance's group from `offset` output frames in.
FMOD::Channel* PlayOn(InstanceState& instance, FMOD::Sound* sound, uint64_t offset, FMOD::System* lowLevel,
                      FMOD_RESULT& result) {
    FMOD::Channel* channel = nullptr;
    // Started paused, so that position and 3D attributes are in place before anything is heard.
    // The caller reads `result` to tell a sound that is not ready from one that failed.
    result = lowLevel->playSound(sound, instance.group, true, &channel);
    if (result != FMOD_OK || channel == nullptr)
        return nullptr;
    Apply3D(instance, channel);
    if (offset > 0)
        channel->setPosition(unsigned(offset / kFramesPerMs), FMOD_TIMEUNIT_MS);
    channel->setPaused(false);
    return channel;
}

// Queues a call of the instance's callback when its mask asks for `type`.
void QueueCallback(const InstanceState& instance, FMOD_STUDIO_EVENT_CALLBACK_TYPE type, size_t soundIndex,
                   const FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES& props, std::vector<CallbackJob>& jobs) {
    if (instance.callback && (instance.callbackMask & type))
        jobs.push_back({instance.callback, type, instance.handle, soundIndex, props});
}

// Clearing `held` first means one hand-over yields at most one DESTROY. It is cleared even when no
// callback wants the call, so a released instance is not kept alive waiting for it.
void QueueDestroy(InstanceState& instance, PlayingSound& sound, std::vector<CallbackJob>& destroys) {
    if (!sound.held)
        return;
    sound.held = false;
    sound.waiting = false;
    // The index comes from pointer arithmetic, so `sound` must be an element of instance.sounds
    // and not a copy.
    const size_t index = size_t(&sound - instance.sounds.data());
    QueueCallback(instance, FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND, index, sound.props, destroys);
}

// Back to the start of the timeline: every sound may start again.
void RestartSounds(InstanceState& instance, std::vector<CallbackJob>& destroys) {
    for (PlayingSound& sound : instance.sounds) {
        StopChannel(sound);
        QueueDestroy(instance, sound, destroys);
        sound.started = false;
    }
}

} // namespace

float InstanceState::FadeGain() const {
    if (state != FMOD_STUDIO_PLAYBACK_STOPPING)
        return 1.0f;
    // Fades in a straight line, 0.5 at half of kStopFadeFrames. An update can carry fadeFrames
    // past the end, hence the floor at 0.
    return fadeFrames >= kStopFadeFrames ? 0.0f : 1.0f - float(fadeFrames) / float(kStopFadeFrames);
}

// `counter` must be the event's own sampleLoads or runningInstances. The first hold of either kind
// opens the sounds and later ones only count. A sound that fails to open stays null, and
// StartDueSounds then passes over it.
void AddSoundHold(EventState& event, int& counter, FMOD::System* lowLevel) {
    // Read before the increment; afterwards the sum would be above zero and the sounds would never
    // be opened.
    const bool open = event.sampleLoads + event.runningInstances > 0;
    ++counter;
    if (open)
        return;
    const StudioBank::Event& data = *event.data;
    const bool is3d = (data.flags & StudioBank::kEvent3D) != 0;
    const FMOD_MODE mode = FMOD_LOOP_OFF | (is3d ? FMOD_3D : FMOD_2D);
    // Programmer entries stay null here, since their sound comes from the CREATE callback. The
    // list keeps one entry per stored sound so that indexes match.
    event.sounds.assign(data.sounds.size(), nullptr);
    for (size_t i = 0; i < data.sounds.size(); ++i) {
        const StudioBank::Sound& sound = data.sounds[i];
        if (sound.kind == StudioBank::SoundKind::Samples) {
            AudioStandIn::SoundSamples samples;
            samples.rate = sound.rate;
            samples.channels = sound.channels;
            samples.samples = sound.samples;
            const std::string name = data.path + "#" + std::to_string(i);
            AudioStandIn::CreateSoundFromSamples(lowLevel, name.c_str(), mode, std::move(samples),
                                                 &event.sounds[i]);
        } else if (sound.kind == StudioBank::SoundKind::File) {
            lowLevel->createSound(sound.name.c_str(), mode, nullptr, &event.sounds[i]);
        }
    }
}

// Sounds close only when both counters are at zero, so preloaded samples outlive the last running
// instance. Stop channels that play them before dropping the hold.
void DropSoundHold(EventState& event, int& counter) {
    if (counter > 0)
        --counter;
    if (event.sampleLoads + event.runningInstances == 0)
        CloseSounds(event);
}

void CloseSounds(EventState& event) {
    for (FMOD::Sound*& sound : event.sounds) {
        if (sound)
            sound->release();
        sound = nullptr;
    }
}

// Also restarts an instance that is already running. Old channels and held programmer sounds must
// be dealt with before instance.sounds is reassigned below, or the channels would play on and the
// DESTROY calls would be lost. Those calls wait in pendingDestroys for the next Update.
void StartInstance(InstanceState& instance) {
    SystemImpl* system = SystemOf(instance);
    std::vector<CallbackJob>& destroys = system->pendingDestroys;
    RestartSounds(instance, destroys);
    // A restart keeps the hold it has; counting it again would leave runningInstances too high
    // after the single drop in StopInstanceNow.
    if (!instance.holdsSounds) {
        AddSoundHold(*instance.event, instance.event->runningInstances, system->lowLevel);
        instance.holdsSounds = true;
    }
    if (instance.group == nullptr) {
        // Its bus may have come with a bank loaded after the instance was made.
        instance.bus = system->BusOfEvent(*instance.event->data);
        system->lowLevel->createChannelGroup(instance.event->data->path.c_str(), &instance.group);
        if (instance.group) {
            instance.group->setPaused(instance.paused);
            if (FMOD::ChannelGroup* parent = system->GroupOf(instance.bus))
                parent->addGroup(instance.group);
        }
    }
    instance.sounds.assign(instance.event->data->sounds.size(), PlayingSound{});
    instance.cuesTriggered.assign(instance.event->data->cuesMs.size(), false);
    // The start position is used once: a later start begins at 0 unless startAt is set again.
    instance.timeline = instance.startAt;
    instance.startAt = 0;
    instance.fadeFrames = 0;
    // Nothing plays yet. The next Update turns this into PLAYING and starts the sounds that are
    // due.
    instance.state = FMOD_STUDIO_PLAYBACK_STARTING;
    system->ApplyBusVolumes();
}

// Channels stop before the hold is dropped, because dropping the last hold releases the sounds
// they play. holdsSounds makes a repeated call harmless to the count.
void StopInstanceNow(InstanceState& instance, std::vector<CallbackJob>& destroys) {
    for (PlayingSound& sound : instance.sounds) {
        StopChannel(sound);
        QueueDestroy(instance, sound, destroys);
    }
    if (instance.holdsSounds) {
        DropSoundHold(*instance.event, instance.event->runningInstances);
        instance.holdsSounds = false;
    }
    instance.state = FMOD_STUDIO_PLAYBACK_STOPPED;
    instance.fadeFrames = 0;
}

// An instance still STARTING has played nothing, so it stops without a fade. One already STOPPING
// keeps its progress, so repeated stops do not lengthen the fade. Leaving SUSTAINING this way lets
// the timeline run again, but StartDueSounds starts nothing more.
void BeginStopFade(InstanceState& instance) {
    if (instance.state == FMOD_STUDIO_PLAYBACK_STARTING) {
        StopInstanceNow(instance, SystemOf(instance)->pendingDestroys);
        return;
    }
    if (instance.state == FMOD_STUDIO_PLAYBACK_PLAYING || instance.state == FMOD_STUDIO_PLAYBACK_SUSTAINING) {
        instance.state = FMOD_STUDIO_PLAYBACK_STOPPING;
        instance.fadeFrames = 0;
    }
}

// Gives up the group and the handle but not the memory; the instance stays in its event's list
// until the caller erases it, as Update does.
void DestroyInstance(InstanceState& instance) {
    if (instance.group)
        instance.group->release();
    instance.group = nullptr;
    RemoveHandle(instance.handle);
}

// Starts each sound whose start time the timeline has reached, once per pass of the timeline.
// Programmer sounds are only requested here: the CREATE job goes to `creates`, and
// PlayProgrammerSound picks up the answer after the callbacks have run.
void StartDueSounds(InstanceState& instance, FMOD::System* lowLevel, std::vector<CallbackJob>& creates) {
    if (instance.paused || (instance.state != FMOD_STUDIO_PLAYBACK_PLAYING &&
                            instance.state != FMOD_STUDIO_PLAYBACK_SUSTAINING))
        return;
    const EventState& event = *instance.event;
    for (size_t i = 0; i < instance.sounds.size(); ++i) {
        PlayingSound& playing = instance.sounds[i];
        const StudioBank::Sound& stored = event.data->sounds[i];
        const uint64_t start = FramesOfMs(stored.startMs);
        if (playing.started || instance.timeline < start)
            continue;
        // Updates rarely land on a start time, so the sound begins as far in as it is late: start
        // 100 ms and timeline 130 ms play it from 30 ms.
        const uint64_t offset = instance.timeline - start;
        if (stored.kind == StudioBank::SoundKind::Programmer) {
            // Marked before the callback answers, so the next update does not ask a second time.
            playing.started = true;
            FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES props;
            props.name = stored.name.c_str();
            QueueCallback(instance, FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND, i, props, creates);
            continue;
        }
        FMOD::Sound* sound = i < event.sounds.size() ? event.sounds[i] : nullptr;
        const uint64_t length = SoundFrames(event, i);
        // A length of 0 means unknown, so such a sound is played whatever the offset.
        if (sound == nullptr || (length > 0 && offset >= length)) {
            playing.started = true; // nothing to play, or its time has passed
            continue;
        }
        FMOD_RESULT result = FMOD_OK;
        playing.channel = PlayOn(instance, sound, offset, lowLevel, result);
        // A sound still opening gets another try at the next update.
        playing.started = result != FMOD_ERR_NOTREADY;
    }
}

namespace {

// Plays a held programmer sound (or its sub-sound). A sound still opening
// answers FMOD_ERR_NOTREADY and is tried again at the next update.
void PlayHeld(InstanceState& instance, PlayingSound& playing, FMOD::System* lowLevel) {
    playing.waiting = false;
    FMOD::Sound* sound = playing.props.sound;
    FMOD_RESULT result = FMOD_OK;
    // A negative index plays the sound itself. The sub-sound may also answer that it is not ready,
    // and that result reaches the check at the end as well.
    if (playing.props.subsoundIndex >= 0) {
        FMOD::Sound* sub = nullptr;
        result = sound->getSubSound(playing.props.subsoundIndex, &sub);
        sound = sub;
    }
    if (result == FMOD_OK && sound)
        playing.channel = PlayOn(instance, sound, 0, lowLevel, result);
    // After any other failure the sound is left held with no channel, which UpdateProgrammerSounds
    // takes as finished and answers with DESTROY.
    playing.waiting = result == FMOD_ERR_NOTREADY;
}

} // namespace

// Takes over what a CREATE callback returned. A null sound means there is nothing to play or give
// back, so nothing is held. The props are copied because DESTROY needs them after the job is gone.
void PlayProgrammerSound(InstanceState& instance, const CallbackJob& job, FMOD::System* lowLevel) {
    if (job.props.sound == nullptr || job.soundIndex >= instance.sounds.size())
        return;
    PlayingSound& playing = instance.sounds[job.soundIndex];
    playing.held = true;
    playing.props = job.props;
    if (instance.Running())
        PlayHeld(instance, playing, lowLevel);
    // Otherwise it stopped meanwhile: DESTROY hands the sound back.
}

// Follows each held sound until it can be handed back: it retries one that is still opening,
// leaves one that plays, and queues DESTROY for the rest.
void UpdateProgrammerSounds(InstanceState& instance, FMOD::System* lowLevel, std::vector<CallbackJob>& destroys) {
    for (PlayingSound& sound : instance.sounds) {
        if (!sound.held)
            continue;
        if (sound.waiting && instance.Running() && !instance.paused)
            PlayHeld(instance, sound, lowLevel);
        // Still opening, so having no channel does not yet mean finished. If the instance has
        // stopped, the sound falls through and is given back.
        if (sound.waiting && instance.Running())
            continue;
        bool playing = false;
        if (sound.channel)
            sound.channel->isPlaying(&playing);
        if (!playing) {
            sound.channel = nullptr;
            sound.waiting = false;
            QueueDestroy(instance, sound, destroys);
        }
    }
}

// Moves the fade and the timeline on by the frames mixed since the last update. Pausing freezes
// both. A one-shot that reaches its length while fading stops there, without waiting for the fade
// to finish.
void AdvanceInstance(InstanceState& instance, uint64_t frames, std::vector<CallbackJob>& destroys) {
    if (instance.paused || !instance.Running())
        return;
    if (instance.state == FMOD_STUDIO_PLAYBACK_STOPPING) {
        instance.fadeFrames += frames;
        if (instance.fadeFrames >= kStopFadeFrames) {
            StopInstanceNow(instance, destroys);
            return;
        }
    }
    if (instance.state == FMOD_STUDIO_PLAYBACK_SUSTAINING)
        return;
    const StudioBank::Event& data = *instance.event->data;
    uint64_t next = instance.timeline + frames;
    if (instance.state == FMOD_STUDIO_PLAYBACK_PLAYING) {
        for (size_t i = 0; i < data.cuesMs.size(); ++i) {
            const uint64_t cue = FramesOfMs(data.cuesMs[i]);
            // Both ends count, so a step landing exactly on a cue holds there. With the timeline
            // at 900 ms, a step of 200 ms and a cue at 1000 ms, it rests at 1000. The cue is not
            // marked here: whoever resumes the instance must set cuesTriggered, or the same cue
            // would match again.
            if (!instance.cuesTriggered[i] && cue >= instance.timeline && cue <= next) {
                instance.timeline = cue;
                instance.state = FMOD_STUDIO_PLAYBACK_SUSTAINING;
                return;
            }
        }
    }
    const uint64_t length = FramesOfMs(data.lengthMs);
    if (next >= length) {
        if (OneShotEnd(*instance.event)) {
            instance.timeline = length;
            StopInstanceNow(instance, destroys);
            return;
        }
        // Must come before the modulo below, which would divide by zero.
        if (length == 0) {
            return; // a looping event of no length holds at 0
        }
        // The overshoot is kept so that loops stay in time: length 1000 ms and next 1030 ms
        // continue at 30 ms, and a sound at 0 then starts 30 ms in.
        next %= length;
        RestartSounds(instance, destroys);
    }
    instance.timeline = next;
}

// Works out each bus level from scratch as its fader times the effect of the running snapshots on
// it. Nothing accumulates between calls, so it can be called whenever a fader, snapshot or fade
// has changed.
void SystemImpl::ApplyBusVolumes() {
    for (const std::unique_ptr<BankState>& bank : banks) {
        for (const std::unique_ptr<BusState>& bus : bank->buses) {
            float factor = 1.0f;
            // A snapshot may sit in a different bank from the bus it acts on, so the events of all
            // banks are searched.
            for (const std::unique_ptr<BankState>& other : banks) {
                for (const std::unique_ptr<EventState>& event : other->events) {
                    if (!event->snapshot)
                        continue;
                    if (BusOfEvent(*event->data) != bus.get())
                        continue;
                    for (const std::unique_ptr<InstanceState>& instance : event->instances) {
                        if (!instance->Running())
                            continue;
                        // A snapshot without an Intensity parameter acts in full.
                        float intensity = 100.0f;
                        for (size_t i = 0; i < event->data->parameters.size(); ++i)
                            if (event->data->parameters[i].name == "Intensity")
                                intensity = instance->values[i];
                        const float share = std::clamp(intensity / 100.0f, 0.0f, 1.0f) * instance->FadeGain();
                        // The share blends between no change and the snapshot's level: level 0.5
                        // at intensity 50 gives 1 + (0.5 - 1) * 0.5 = 0.75. Two such snapshots
                        // multiply to 0.5625, and a fading one eases back towards 1.
                        factor *= 1.0f + (event->data->snapshotLevel - 1.0f) * share;
                    }
                }
            }
            if (bus->group) {
                bus->group->setVolume(bus->fader * factor);
                bus->group->setMute(bus->mute);
                bus->group->setPaused(bus->paused);
            }
        }
    }
}

// One step of the system: start what is due, run callbacks, remove finished instances, update the
// mixer, then move the timelines by what it mixed. The calling thread must hold StudioLock, and
// only once, since the single unlock below frees a recursive lock only at depth one.
void SystemImpl::Update() {
    std::vector<CallbackJob> jobs;
    // DESTROY calls left from earlier go to the front of this round. Those queued from the
    // callbacks onwards gather in the emptied list for the next Update.
    jobs.swap(pendingDestroys);
    for (const std::unique_ptr<BankState>& bank : banks) {
        for (const std::unique_ptr<EventState>& event : bank->events) {
            for (const std::unique_ptr<InstanceState>& instance : event->instances) {
                // Done before StartDueSounds, which ignores STARTING, so that first sounds begin
                // in this same update.
                if (instance->state == FMOD_STUDIO_PLAYBACK_STARTING)
                    instance->state = FMOD_STUDIO_PLAYBACK_PLAYING;
                UpdateProgrammerSounds(*instance, lowLevel, jobs);
                StartDueSounds(*instance, lowLevel, jobs);
                if (instance->group)
                    instance->group->setVolume(instance->volume * instance->FadeGain());
            }
        }
    }
    // Run outside the loops above, so a callback that changes the instance lists does not upset an
    // iteration.
    RunCallbacks(jobs);
    // What the callbacks handed over, for instances that still exist.
    for (const CallbackJob& job : jobs) {
        if (job.type != FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND)
            continue;
        // Looked up by handle because a callback may have led to the instance being removed. A
        // sound delivered for one that is gone is returned through DESTROY at the next update.
        if (auto* instance = static_cast<InstanceState*>(FindHandle(job.instance, HandleKind::Instance)))
            PlayProgrammerSound(*instance, job, lowLevel);
        else if (job.props.sound)
            pendingDestroys.push_back({job.callback, FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND,
                                       job.instance, job.soundIndex, job.props});
    }
    // Released instances that have stopped and handed back their sounds.
    for (const std::unique_ptr<BankState>& bank : banks) {
        for (const std::unique_ptr<EventState>& event : bank->events) {
            std::vector<std::unique_ptr<InstanceState>>& instances = event->instances;
            for (auto it = instances.begin(); it != instances.end();) {
                InstanceState& instance = **it;
                // Checked after the hand-over above, so an instance that has just been given a
                // sound stays until that sound is returned.
                const bool holding = std::any_of(instance.sounds.begin(), instance.sounds.end(),
                                                 [](const PlayingSound& s) { return s.held; });
                if (instance.released && instance.state == FMOD_STUDIO_PLAYBACK_STOPPED && !holding) {
                    DestroyInstance(instance);
                    it = instances.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    ApplyBusVolumes();

    std::recursive_mutex& lock = StudioLock();
    // Other threads can take the lock while the mixer updates and may change banks and instances,
    // so no pointer or iterator from above is used after it; the loops below start afresh.
    lock.unlock();
    lowLevel->update();
    lock.lock();

    const uint64_t now = AudioStandIn::FramesMixed(lowLevel);
    // The min yields 0 frames if the mixer's count is ever below framesSeen, where plain unsigned
    // subtraction would wrap to a huge step. From 48000 to 49024 the step is 1024.
    const uint64_t frames = now - std::min(now, framesSeen);
    framesSeen = now;
    for (const std::unique_ptr<BankState>& bank : banks)
        for (const std::unique_ptr<EventState>& event : bank->events)
            for (const std::unique_ptr<InstanceState>& instance : event->instances)
                AdvanceInstance(*instance, frames, pendingDestroys);
    // Advancing may have moved or ended a snapshot's fade, so the bus levels are worked out again.
    ApplyBusVolumes();
}

} // namespace StudioInternal
