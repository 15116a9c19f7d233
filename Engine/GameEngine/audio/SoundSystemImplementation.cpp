/*
 * Keeps one holder for each playing channel on the main thread and turns its state into messages
 * for the audio thread. Evaluating a holder reads controllers, animation tracks and agent
 * properties into its channel parameters, whose dirty bits decide what is posted and fall only
 * once the messages fitted. Collecting, flushing and finishing must run in that order, with the
 * collected list carrying the results between them. Bus and reverb changes are posted under the
 * same rule of retrying what did not fit. Replies from the audio thread come back through
 * HandleReply, which updates bus records, sound lengths and start-up flags and removes stopped
 * channels.
 */
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundKeys.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundAgentPropertyValue.h"
#include "GameEngine/audio/SoundChannelEvaluation.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"

#include <cmath>
#include <utility>

using Implementation = SoundSystem::Implementation;
using SharedState = Implementation::SharedState;

namespace {

// Time scales from here up to 1 widen the window in which a sound may drift
// from its controller before it is moved.
constexpr float kSlowTimeScale = 0.9f;
constexpr float kEndThreshold = 0.5f;
constexpr float kSlowEndThresholdTimesScale = 0.625f;
// Below this time scale the sound is paused.
constexpr float kPausingTimeScale = 0.01f;
// Computed volumes below this are sent as silence.
constexpr float kSilentVolume = 0.01f;
// A controller at no contribution this young takes the volume track's
// level once the track holds still over these two looks ahead.
constexpr float kFirstLook = 1.0f / 30.0f;
// Also the age limit in ContributionFactor: a controller whose time has reached 1/15 of a second
// no longer counts as young.
constexpr float kSecondLook = 1.0f / 15.0f;

// Returned by reference to a static, because SlotName keeps the address in its table.
const Symbol& VolumeSlotName() {
    static const Symbol name("volume");
    return name;
}

// The slots' names in slot order.
Symbol SlotName(int32_t slot) {
    // The order must match the Slot enumeration, since the slot number is the index. A wrong order
    // would bind tracks to the wrong quantities without any error.
    static const Symbol* const kNames[SharedState::kSlotCount] = {
        &VolumeSlotName(),
        &SoundKeys::kTrackVolume,
        &SoundKeys::kTrackPan,
        &SoundKeys::kTrackSurroundDirection,
        &SoundKeys::kTrackSurroundExtent,
        &SoundKeys::kTrackLfeSend,
        &SoundKeys::kTrackPitch,
        &SoundKeys::kTrackReverbWetLevel,
        &SoundKeys::kTrackLowPassCutoff,
        &SoundKeys::kTrackHighPassCutoff,
    };
    return *kNames[slot];
}

// The agent keys each quantity takes: general, language, effect.
struct AgentKeys {
    SharedState::Slot mSlot;
    const Symbol* mpGeneral;
    const Symbol* mpLanguage;
    const Symbol* mpSfx;
};
// Holds addresses instead of values: an address is valid before its object is constructed, so this
// table does not depend on the order in which the keys are initialised.
const AgentKeys kAgentKeys[] = {
    {SharedState::eSlotPitch, &SoundKeys::kChorePitch, &SoundKeys::kChoreLanguagePitch, &SoundKeys::kChoreSfxPitch},
    {SharedState::eSlotReverbWetLevel, &SoundKeys::kChoreReverbWetLevel, &SoundKeys::kChoreLanguageReverbWetLevel,
     &SoundKeys::kChoreSfxReverbWetLevel},
    {SharedState::eSlotLowPassCutoff, &SoundKeys::kChoreLowPassCutoff, &SoundKeys::kChoreLanguageLowPassCutoff,
     &SoundKeys::kChoreSfxLowPassCutoff},
    {SharedState::eSlotHighPassCutoff, &SoundKeys::kChoreHighPassCutoff, &SoundKeys::kChoreLanguageHighPassCutoff,
     &SoundKeys::kChoreSfxHighPassCutoff},
};

// A number a property set holds under the key: a float, or an integer.
bool ReadNumber(PropertySet& set, Symbol key, float& out) {
    // The float is tried before the integer. When neither is there, the output is left untouched
    // and false is returned.
    if (const float* const value = set.FindKeyValueAs<float>(key)) {
        out = *value;
        return true;
    }
    if (const int32_t* const value = set.FindKeyValueAs<int32_t>(key)) {
        out = float(*value);
        return true;
    }
    return false;
}

// Every name the list key of `names` holds whose value `values` has as a
// number goes into the parameters.
void TakeListedNumbers(PropertySet& names, Symbol listKey, PropertySet* values, std::map<Symbol, float>& into) {
    // A missing list or value set is normal, for example an agent without properties, and adds
    // nothing. A listed name without a number is skipped, so a value taken for it earlier stays in
    // the parameters.
    const Set<Symbol, std::less<Symbol>>* const listed = names.FindKeyValueAs<Set<Symbol, std::less<Symbol>>>(listKey);
    if (!listed || !values)
        return;
    for (const Symbol& name : *listed) {
        float value = 0.0f;
        if (ReadNumber(*values, name, value))
            into[name] = value;
    }
}

} // namespace

// The names given here are the ones BindChoreValues and BindToChoreAnimation later look up in the
// animations.
SharedState::SharedState() {
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        mSlots[slot] = SoundValueSlot(SlotName(slot));
}

SharedState::~SharedState() = default;

// Adds the slot when the name is new, so a name has one slot at most and binding the same value
// again reuses it.
SoundValueSlot& SharedState::GetEventSlot(Symbol name) {
    for (SoundValueSlot& slot : mEventSlots)
        if (slot.GetName() == name)
            return slot;
    return mEventSlots.emplace_back(name);
}

// The value may sit in any slot, so all of them are searched. It must be called before the value
// is destroyed, since the slots were given a bare pointer.
void SharedState::RemoveContributions(const AnimationValueInterfaceBase* value) {
    for (SoundValueSlot& slot : mSlots)
        slot.RemoveContributions(value);
    for (SoundValueSlot& slot : mEventSlots)
        slot.RemoveContributions(value);
    mContribution.RemoveContributions(value);
}

// The slots are emptied before the agent values go, because contributions in them point at the
// objects that mAgentValues owns.
void SharedState::ClearSlots() {
    for (SoundValueSlot& slot : mSlots)
        slot.Clear();
    for (SoundValueSlot& slot : mEventSlots)
        slot.Clear();
    mContribution.Clear();
    mAgentValues.clear();
}

namespace {

// Names of a chore resource's control values that are not event parameters.
bool IsReservedChoreValue(Symbol name) {
    // Without this filter BindChoreValues would open an event slot for each of these, and they
    // would be sent to the event as parameters.
    static const Symbol kStopTrigger("Stop Trigger");
    static const Symbol kLanguageTrigger("LangRes Trigger");
    return name == SoundKeys::kChoreTime || name == SoundKeys::kChoreContribution || name == SoundKeys::kTrackVolume ||
           name == kStopTrigger || name == kLanguageTrigger;
}

} // namespace

Implementation::Implementation() : mhSoundDataProperties(Symbol(SoundKeys::FileText::kSoundData)) {}

Implementation::~Implementation() = default;

// Binds the resource's control animation as the source of the slots, and the animations of the
// chore's agents as contributions on top. The resource may be null: then only the volume
// contributions of the agents are bound.
void SharedState::BindChoreValues(ChoreResource* resource) {
    SoundChoreService* const service = Service<SoundChoreService>::Get();
    if (!service)
        return;
    MetaClassDescription* const real = GetMetaClassDescription<float>();
    Animation* const animation = resource ? service->GetResourceControlAnimation(*resource) : nullptr;
    if (animation) {
        mContribution.SetSource(animation->FindAnimatedValue(SoundKeys::kChoreContribution, real));
        // A resource with an animation of its own gets these sources from BindToChoreAnimation, so
        // the control animation serves only when there is none.
        if (!mResource.mhAnimation.Get())
            for (int32_t slot = eSlotLanguageVolume; slot < kSlotCount; ++slot)
                mSlots[slot].SetSource(animation->FindAnimatedValue(mSlots[slot].GetName(), real));
    }
    std::vector<SoundChoreService::ChoreAnimation> chores;
    if (PlaybackController* const controller = mpController)
        service->GetChoreAgentAnimations(*controller, chores);
    const Symbol& kindVolume = mbLanguage ? SoundKeys::kChoreLanguageVolume : SoundKeys::kChoreSfxVolume;
    // Each chore animation that has a value of this name adds one contribution, weighted by its
    // own controller. Those without it add none.
    const auto bind = [&chores, real](SoundValueSlot& slot, Symbol name) {
        for (const SoundChoreService::ChoreAnimation& chore : chores)
            if (AnimationValueInterfaceBase* const value = chore.mpAnimation->FindAnimatedValue(name, real))
                slot.AddContribution(value, chore.mpController);
    };
    SoundValueSlot& volume = mSlots[eSlotVolume];
    bind(volume, SoundKeys::kChoreVolume);
    bind(volume, kindVolume);
    const SoundReference::Kind kind = mSound.GetKind();
    // Only event-like sounds take named parameters. For the other kinds the volume bound above is
    // all they get from here.
    if (!animation || (kind != SoundReference::eKind_Event && kind != SoundReference::eKind_Snapshot &&
                       kind != SoundReference::eKind_EventByName))
        return;
    const char* const kindSuffix = mbLanguage ? " - Chore Language" : " - Chore Sfx";
    for (uint32_t i = 0; i < animation->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* const value = animation->GetValue(i);
        if (!value || value->GetValueType() != real || IsReservedChoreValue(value->GetName()))
            continue;
        SoundValueSlot& slot = GetEventSlot(value->GetName());
        slot.SetSource(value);
        // For a value "Wind" on a language sound, the agents' "Wind - Chore" and "Wind - Chore
        // Language" both contribute to the slot "Wind".
        bind(slot, Symbol::Concat(value->GetName(), " - Chore"));
        bind(slot, Symbol::Concat(value->GetName(), kindSuffix));
    }
}

void SharedState::BindToChoreAnimation() {
    if (mSound.GetKind() == SoundReference::eKind_SoundFile) {
        // Its own settings or its chore resource's may ask for a stream.
        for (const Handle<PropertySet>* settings : {&mhSoundProperties, &mResource.mhProperties}) {
            // Either property set can switch streaming on, and neither switches it off: a false or
            // missing key leaves the sound data as it is.
            bool bStream = false;
            PropertySet* const set = settings->Get();
            if (set && set->GetKeyValue(SoundKeys::kSoundDataPlayAsStream, bStream) && bStream)
                if (SoundData* const data = mSound.GetSoundData())
                    data->SetStream(true);
        }
    }
    if (Animation* const animation = mResource.mhAnimation.Get()) {
        MetaClassDescription* const real = GetMetaClassDescription<float>();
        for (int32_t slot = eSlotLanguageVolume; slot < kSlotCount; ++slot)
            mSlots[slot].SetSource(animation->FindAnimatedValue(mSlots[slot].GetName(), real));
    }
    // The slots hold bare pointers to these values, so they let go before the values are
    // destroyed. This also lets the binding run again without doubling the contributions.
    for (const std::unique_ptr<AnimationValueInterfaceBase>& value : mAgentValues)
        RemoveContributions(value.get());
    mAgentValues.clear();
    // Tested after the old values are gone, so a sound that has lost its agent keeps no
    // contribution from it.
    if (!mpAgent.GetSlot())
        return;
    for (const AgentKeys& keys : kAgentKeys) {
        auto value = std::make_unique<SoundAgentPropertyValue>(mpAgent, *keys.mpGeneral,
                                                               mbLanguage ? *keys.mpLanguage : *keys.mpSfx);
        // The slot takes the bare pointer first. Moving the owner into the list afterwards does
        // not change the object's address.
        mSlots[keys.mSlot].AddContribution(value.get(), mpController);
        mAgentValues.push_back(std::move(value));
    }
}

// A new name always becomes pending, even at zero. A known one must differ from the stored value
// by more than the epsilon, and smaller steps are not stored, so slow drift adds up until it
// counts.
void Implementation::EventParameterSet::Set(Symbol name, float value) {
    const auto [at, bNew] = mValues.try_emplace(name, value);
    if (!bNew && !(std::fabs(at->second - value) > ChannelParams::kChangeEpsilon))
        return;
    at->second = value;
    // A name already waiting keeps its place. Set twice before a post, it goes out once with the
    // latest value.
    if (std::find(mPending.begin(), mPending.end(), name) == mPending.end())
        mPending.push_back(name);
}

namespace {

bool AppendEventParameter(AudioCommandQueue& queue, int32_t ownerId, Symbol name, float value) {
    AudioThreadMessages::ChannelEventParameterPayload payload;
    payload.mOwnerId = ownerId;
    payload.mName = name;
    payload.mValue = value;
    return queue.AppendRecord(SoundKeys::kChangeChannelEventParameter, payload);
}

} // namespace

// Sends in the order of the changes and removes only the part that fitted. With three names
// waiting and no room for the second, the first is removed and two remain.
bool Implementation::EventParameterSet::Post(AudioCommandQueue& queue, int32_t ownerId) {
    size_t sent = 0;
    for (const Symbol name : mPending) {
        if (!AppendEventParameter(queue, ownerId, name, mValues[name]))
            break;
        ++sent;
    }
    mPending.erase(mPending.begin(), mPending.begin() + ptrdiff_t(sent));
    return mPending.empty();
}

// Sends every value, pending or not, since a newly started event knows none of them. If one does
// not fit, the pending list stays whole, and pending values that did go out are sent again by
// Post.
bool Implementation::EventParameterSet::PostAll(AudioCommandQueue& queue, int32_t ownerId) {
    for (const auto& [name, value] : mValues)
        if (!AppendEventParameter(queue, ownerId, name, value))
            return false;
    mPending.clear();
    return true;
}

Implementation::ChannelHolder::ChannelHolder(const Implementation& side, int32_t ownerId, const ChannelParams& params,
                                             Ptr<SharedState> state)
    : mSide(side), mParams(params), mpState(std::move(state)) {
    // The copied parameters may carry another owner's id and change bits, so both are replaced
    // before the holder evaluates anything.
    mParams.mOwnerId = ownerId;
    mParams.mDirtyMask = 0;
    mParams.StampTimeline();
}

// Runs the whole pass for one holder. A result of eDrop removes nothing here; in the pass over all
// channels FinishChannels does that.
void Implementation::ChannelHolder::Update(AudioCommandQueue& queue) {
    if (Synchronise())
        FinishFlush(Flush(queue));
}

// Evaluation comes first because it is what raises the dirty bits. Event parameters have no bit of
// their own and are asked for separately.
bool Implementation::ChannelHolder::Synchronise() {
    EvaluateValues();
    return mParams.mDirtyMask != 0 || mEventParameters.HasPending();
}

// Clearing the mask also lowers the not-started bit, so once a play has been posted the next flush
// goes to PostChanges. Nothing evaluates the holder between flush and finish in the pass, so no
// new bit is lost.
void Implementation::ChannelHolder::FinishFlush(FlushResult result) {
    // Bits whose messages did not fit stay raised for the next frame.
    if (result == FlushResult::eSent)
        mParams.mDirtyMask = 0;
}

Implementation::ChannelHolder::FlushResult Implementation::ChannelHolder::Flush(AudioCommandQueue& queue) {
    const uint32_t mask = mParams.mDirtyMask;
    // A channel stopped before its play was posted needs no message, since the audio side has
    // never heard of it.
    if (mask & ChannelParams::kNotStartedBit)
        return (mask & ChannelParams::kStopBit) ? FlushResult::eDrop : PostPlay(queue);
    // A stop goes alone: other changes to a channel about to end are not worth a message. A stop
    // bit without the flag falls through to the ordinary changes.
    if ((mask & ChannelParams::kStopBit) && mParams.mStopFlag)
        return mParams.SendStop(queue) ? FlushResult::eSent : FlushResult::eNotSent;
    return PostChanges(queue) ? FlushResult::eSent : FlushResult::eNotSent;
}

// Two failures are kept apart. eDrop means that the sound cannot be played and the holder should
// go; eNotSent means that the queue was full, and the bits stay up so the play is tried again.
Implementation::ChannelHolder::FlushResult Implementation::ChannelHolder::PostPlay(AudioCommandQueue& queue) {
    if (!mpState)
        return FlushResult::eDrop;
    const SoundReference& sound = mpState->mSound;
    const int32_t id = mParams.mOwnerId;
    bool bPosted = false;
    switch (sound.GetKind()) {
    case SoundReference::eKind_SoundFile:
        if (!sound.GetSoundData())
            return FlushResult::eDrop;
        bPosted = MainThreadSoundMessages::PostPlaySoundData(queue, id, mParams, Handle<SoundData>(sound.GetHandle()));
        break;
    case SoundReference::eKind_Event: {
        const SoundEventData* const data = sound.GetSoundEventData();
        if (!data)
            return FlushResult::eDrop;
        // An event a voice line plays is the speaker's dialog event: it
        // speaks the line's wave.
        const bool bVoiceLine = mpState->mVoiceNumber != 0 || !mpState->mVoiceFile.IsEmpty();
        SoundEventHelpers::DialogVoice voice;
        // A voice line whose wave cannot be found is dropped, not played as an event without
        // speech.
        if (bVoiceLine && !FindVoice(voice))
            return FlushResult::eDrop;
        // The 2 and 0 are the kind words given below for events played by name: a dialog event or
        // a plain one.
        bPosted = MainThreadSoundMessages::PostPlaySoundEventData(queue, id, mParams, data->mEventKey,
                                                                  bVoiceLine ? 2 : 0, data->mLength, voice);
        break;
    }
    case SoundReference::eKind_Snapshot: {
        const SoundEventSnapshotData* const data = sound.GetSoundEventSnapshotData();
        if (!data)
            return FlushResult::eDrop;
        bPosted = MainThreadSoundMessages::PostPlaySoundEventData(queue, id, mParams, data->mEventKey, 1, 0.0f);
        break;
    }
    case SoundReference::eKind_EventByName: {
        // The name's kind word: 0 an event, 1 a snapshot, 2 a dialog event.
        const SoundEventNameBase& name = sound.GetEventName();
        if (name.mEventGuid.IsEmpty() || name.GetKind() < 0 || name.GetKind() > 2)
            return FlushResult::eDrop;
        SoundEventHelpers::DialogVoice voice;
        // With no voice line set, FindVoice succeeds and leaves the voice at its default, so a
        // dialog event is dropped only when a line was asked for and not found.
        if (name.GetKind() == 2 && !FindVoice(voice))
            return FlushResult::eDrop;
        bPosted = MainThreadSoundMessages::PostPlaySoundEventData(queue, id, mParams, name.mEventGuid,
                                                                  name.GetKind(), 0.0f, voice);
        break;
    }
    case SoundReference::eKind_Ambience: {
        const SoundAmbience::AmbienceDefinition* const definition = sound.GetAmbienceDefinition();
        if (!definition)
            return FlushResult::eDrop;
        bPosted = MainThreadSoundMessages::PostPlayAmbience(queue, id, mParams, *definition,
                                                            sound.GetHandle().GetObjectName());
        break;
    }
    default:
        return FlushResult::eDrop;
    }
    if (!bPosted)
        return FlushResult::eNotSent;
    // The parameters set so far follow their event's start; those that do
    // not fit stay pending.
    static_cast<void>(mEventParameters.PostAll(queue, id));
    return FlushResult::eSent;
}

// Without a line number or voice file there is nothing to find, which counts as success. True with
// an untouched voice therefore differs from true with a source filled in.
bool Implementation::ChannelHolder::FindVoice(SoundEventHelpers::DialogVoice& voice) const {
    const SharedState& state = *mpState;
    if (state.mVoiceNumber == 0 && state.mVoiceFile.IsEmpty())
        return true;
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    Symbol owner = service ? service->GetAgentNameSymbol(state.mpAgent) : Symbol();
    // Banks are held per owner, so the speaker's name picks the wave map. A sound without a named
    // agent uses the owner given with it.
    if (owner.IsEmpty())
        owner = state.mFallbackOwner;
    static const SoundEventHelpers::DialogWaveMaps kNoMaps;
    const SoundEventHelpers::DialogWaveMaps* const maps = mSide.GetDialogWaveMaps();
    voice = SoundEventHelpers::FindDialogVoice(maps ? *maps : kNoMaps, owner, state.mVoiceFile, state.mVoiceNumber);
    return voice.mSource != SoundEventHelpers::DialogVoice::Source::eNone;
}

// The state may be shared, so eStateOnly leaves its slots as they are. The other forms clear them
// for every user of the state, and the fullest one forgets the event parameters as well. A play
// posted after the state is gone is dropped.
void Implementation::ChannelHolder::Release(ReleaseForm form) {
    Stop();
    if (mpState && form != ReleaseForm::eStateOnly)
        mpState->ClearSlots();
    if (form == ReleaseForm::eContributionsAndEventParameters)
        mEventParameters = EventParameterSet();
    mpState = nullptr;
}

// An explicit position wins over the agent's. If neither can be had, the last position sent stays
// in force. The state must be present, which EvaluateValues has checked.
void Implementation::ChannelHolder::UpdatePosition() {
    const SharedState& state = *mpState;
    if (state.mbExplicitPosition) {
        mParams.SetPosition(state.mExplicitPosition);
        return;
    }
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    Vector3 position;
    if (service && service->GetAgentWorldPosition(state.mpAgent, position))
        mParams.SetPosition(position);
}

float Implementation::ChannelHolder::ContributionFactor() const {
    const SharedState& state = *mpState;
    PlaybackController* const controller = state.mpController;
    if (!controller)
        return 1.0f;
    const float contribution = controller->GetEffectiveContribution();
    PlaybackController* const second = state.mpLanguageController;
    // The look ahead is only for a controller at exactly zero and younger than 1/15 of a second
    // that has a language controller beside it.
    if (contribution != 0.0f || !second || !(controller->GetTime() < kSecondLook))
        return contribution;
    const SoundValueSlot& volume = state.GetSlot(SharedState::eSlotVolume);
    // If the track gives 0.8 at both looks, the sound starts at 0.8 instead of silent. If it gives
    // 0.2 and then 0.5 it is still moving, and the contribution of zero stands.
    const float first = volume.EvaluateAt(1.0f, second, second->GetTime() + kFirstLook);
    const float later = volume.EvaluateAt(1.0f, second, second->GetTime() + kSecondLook);
    return std::fabs(first - later) <= ChannelParams::kChangeEpsilon ? first : contribution;
}

// The caller has made sure that the controller exists. A paused sound includes one whose time
// scale is below 0.01.
void Implementation::ChannelHolder::TrackTime(bool bPaused) {
    SharedState& state = *mpState;
    PlaybackController& controller = *state.mpController;
    // Any negative time means that no seek is waiting, so a seek to 0 is a real one. It is used up
    // here and set back to -1.
    if (state.mPendingSeekTime >= 0.0f) {
        // A seek moves the sound even to where it already is, and its
        // controller with it, so that the time kept in step with the
        // controller's does not move it back.
        mParams.SetTimelinePosition(state.mPendingSeekTime, true);
        mParams.mDirtyMask |= ChannelParams::kStartOffsetBit;
        if (!(controller.GetFlags() & PlaybackController::kFlagTimeSyncDisabled))
            controller.SetTime(state.mPendingSeekTime);
        state.mPendingSeekTime = -1.0f;
        return;
    }
    const uint32_t flags = controller.GetFlags();
    if (flags & PlaybackController::kFlagTimeSyncDisabled) {
        // The time passed while the sound is not synchronised is not drift.
        mParams.StampTimeline();
        return;
    }
    // After a resume or during a pause the time is passed as unconditional, so the sound is put at
    // the controller's time and not left within its permitted drift.
    const bool bUnconditional = (flags & PlaybackController::kFlagResumeMark) || bPaused;
    mParams.SetTimelinePosition(controller.GetTime(), bUnconditional);
}

// The later source wins: agent numbers replace logic numbers of the same name, and both replace
// what an animated slot gives. Numbers taken from the property sets stay in the shared state, so
// one that later disappears keeps its last value.
void Implementation::ChannelHolder::GatherEventParameters() {
    SharedState& state = *mpState;
    if (PropertySet* const resource = state.mResource.mhProperties.Get()) {
        static const Symbol kLogicSet("logic_game");
        const Handle<PropertySet> logic(kLogicSet);
        TakeListedNumbers(*resource, SoundKeys::kAudioLogicProperties, logic.Get(), state.mEventParameters);
        SoundSceneService* const service = Service<SoundSceneService>::Get();
        PropertySet* const agent = service ? service->GetAgentPropertySet(state.mpAgent) : nullptr;
        TakeListedNumbers(*resource, SoundKeys::kAudioAgentProperties, agent, state.mEventParameters);
    }
    for (const SoundValueSlot& slot : state.GetEventSlots())
        mEventParameters.Set(slot.GetName(), slot.Evaluate(1.0f, state.mpController));
    for (const auto& [name, value] : state.mEventParameters)
        mEventParameters.Set(name, value);
}

// Brings the parameters up to date with the controller and raises the bits that Flush reads. A
// released holder has no state and changes nothing.
void Implementation::ChannelHolder::EvaluateValues() {
    if (!mpState)
        return;
    SharedState& state = *mpState;
    // A fixed-volume sound takes only its volume and bus. It follows no controller, so a missing
    // one does not stop it.
    if (state.mbFixedVolume) {
        mParams.SetVolume(state.mBaseVolume);
        mParams.SetBus(state.mBus);
        return;
    }
    PlaybackController* const controller = state.mpController;
    const SoundReference::Kind kind = state.mSound.GetKind();
    if (!controller || !state.mSound.IsPlayable()) {
        Stop();
        return;
    }

    float timeScale = FrameTimer::GetTimeScale();
    if (controller->GetScene())
        timeScale *= controller->GetSceneTimeScale();
    bool bPaused = controller->IsRootPaused();
    // At scale 1 the threshold is 0.5. At 0.95 it is 0.625 / 0.95, about 0.66, and at 0.9 about
    // 0.69. Below 0.9, or above 1, it is 0.5 again.
    mParams.SetEndThreshold(timeScale >= kSlowTimeScale && timeScale < 1.0f
                                ? kSlowEndThresholdTimesScale / timeScale
                                : kEndThreshold);
    if (timeScale < kPausingTimeScale)
        bPaused = true;

    // The factors multiply, so any one at zero silences the sound. Controller volume 1,
    // contribution 0.5, volume slot 0.8, base volume 0.5 and the rest at 1 give 0.2. The language
    // slot follows its own controller.
    const float level = controller->GetEffectiveSoundVolume() * ContributionFactor() *
                        state.GetSlot(SharedState::eSlotVolume).Evaluate(1.0f, controller) *
                        state.GetSlot(SharedState::eSlotLanguageVolume).Evaluate(1.0f, state.mpLanguageController) *
                        state.GetContributionSlot().Evaluate(1.0f, controller) * state.mBaseVolume;
    // Taken before the sound data's factor and the silence cut, so a snapshot gets the plain
    // level.
    mParams.SetSnapshotIntensity(level);
    const float volume = level * SoundChannelEvaluation::SoundDataVolumeFactor(*this);
    // 0.009 is sent as 0, while 0.01 itself passes unchanged.
    mParams.SetVolume(volume < kSilentVolume ? 0.0f : volume);

    // Ambiences take neither a position nor event parameters from here, only the volume, time and
    // pause common to all kinds.
    switch (kind) {
    case SoundReference::eKind_SoundFile:
        SoundChannelEvaluation::EvaluateChannelParameters(mSide, *this);
        break;
    case SoundReference::eKind_Event:
    case SoundReference::eKind_Snapshot:
    case SoundReference::eKind_EventByName:
        UpdatePosition();
        GatherEventParameters();
        break;
    default:
        break;
    }

    // Comes after the pause has been settled, since a pause changes how the time is passed on.
    TrackTime(bPaused);
    mParams.SetPaused(bPaused);
    if (!controller->IsEffectivelyActive())
        Stop();
}

// The bits fall all together or not at all. If the pause and the volume fit but the position does
// not, all three are sent again next frame. The audio side must therefore accept the same value
// twice. Event parameters keep their own list and lose only what was sent.
bool Implementation::ChannelHolder::PostChanges(AudioCommandQueue& queue) {
    const uint32_t mask = mParams.mDirtyMask;
    bool sent = true;
    // After a message that does not fit nothing more goes this frame, so
    // that the resent changes keep their order.
    if (mask & ChannelParams::kPausedBit)
        sent = mParams.SendPaused(queue);
    if (mask & ChannelParams::kLoopingBit)
        sent = sent && mParams.SendLooping(queue);
    for (const uint32_t bit :
         {ChannelParams::kStartOffsetBit, ChannelParams::kVolumeBit, ChannelParams::kEndThresholdBit})
        sent = sent && (!mParams.IsParameterPending(bit) || mParams.SendParameterChange(queue, bit));
    // Called whatever the mask holds; the function is given the parameters and picks out the
    // changes itself.
    sent = sent && MainThreadSoundMessages::PostChannelChanges(queue, mParams.mOwnerId, mParams);
    if (mask & ChannelParams::kPositionBit)
        sent = sent && mParams.SendPosition(queue);
    sent = sent && mEventParameters.Post(queue, mParams.mOwnerId);
    return sent;
}

// An id already in use gets a new holder, and the old one is destroyed. References to the old
// holder are invalid from then on.
Implementation::ChannelHolder& Implementation::AddHolder(int32_t ownerId, const ChannelParams& params,
                                                         Ptr<SharedState> state) {
    std::unique_ptr<ChannelHolder>& slot = mHolders[ownerId];
    slot = std::make_unique<ChannelHolder>(*this, ownerId, params, std::move(state));
    return *slot;
}

Implementation::ChannelHolder* Implementation::FindHolder(int32_t ownerId) const {
    const auto found = mHolders.find(ownerId);
    return found != mHolders.end() ? found->second.get() : nullptr;
}

// The three passes must run in this order on one collected list. Removal waits for the last, so no
// holder disappears while the holders are being walked.
void Implementation::PostChannelChanges(AudioCommandQueue& queue) {
    CollectChannels();
    FlushChannels(queue);
    FinishChannels();
}

void Implementation::CollectChannels() {
    mCollected.clear();
    // Ids are kept instead of pointers, so a holder removed before the later passes is simply not
    // found. The starting result eNotSent keeps the bits of a channel that is never flushed.
    for (const auto& [ownerId, holder] : mHolders)
        if (holder->Synchronise())
            mCollected.emplace_back(ownerId, ChannelHolder::FlushResult::eNotSent);
}

void Implementation::FlushChannels(AudioCommandQueue& queue) {
    for (auto& [ownerId, result] : mCollected)
        if (ChannelHolder* const holder = FindHolder(ownerId))
            result = holder->Flush(queue);
}

// Walks the collected list and not the holder map, so removing a holder does not disturb the
// iteration.
void Implementation::FinishChannels() {
    for (const auto& [ownerId, result] : mCollected) {
        if (result == ChannelHolder::FlushResult::eDrop)
            RemoveHolder(ownerId);
        else if (ChannelHolder* const holder = FindHolder(ownerId))
            holder->FinishFlush(result);
    }
    mCollected.clear();
}

// The walk over all holders is made only after a length has arrived, since most frames bring none.
void Implementation::RefreshControllerLengths() {
    if (!mbSoundLengthArrived)
        return;
    for (const auto& [ownerId, holder] : mHolders) {
        if (!holder->HasState())
            continue;
        SharedState& state = holder->GetState();
        if (!state.mbWaitingForLength || state.mSound.GetKind() != SoundReference::eKind_SoundFile)
            continue;
        PlaybackController* const controller = state.mpController;
        // No controller is left to take the length, so the sound stops waiting.
        if (!controller) {
            state.mbWaitingForLength = false;
            continue;
        }
        const SoundData* const data = state.mSound.GetSoundData();
        // A negative length is one not known yet, and the sound goes on waiting for it.
        if (data && data->mLength >= 0.0f) {
            controller->SetLength(data->mLength);
            state.mbWaitingForLength = false;
        }
    }
    // Lowered even if some sounds still wait: the next length to arrive raises it again in
    // OnSoundLengthResult.
    mbSoundLengthArrived = false;
}

// In studio mode these bus parameters are not posted, and their change bits stay as they are.
void Implementation::PostBusChanges(AudioCommandQueue& queue) {
    if (mbStudioBanksLoaded)
        return;
    struct BusParameter {
        uint32_t mBit;
        int32_t mNumber;
        float BusRecord::*mField;
    };
    // Ties each change bit to the parameter number sent in the message and to the field that holds
    // the value. The audio side reads the number, so it must keep its meaning there.
    static constexpr BusParameter kParameters[] = {
        {BusRecord::kVolumeScaleBit, 1, &BusRecord::mVolumeScale},
        {BusRecord::kReverbScaleBit, 2, &BusRecord::mReverbScale},
        {BusRecord::kLowPassAmountBit, 3, &BusRecord::mLowPassAmount},
        {BusRecord::kHighPassAmountBit, 4, &BusRecord::mHighPassAmount},
    };
    const Symbol type = SoundKeys::kChangeBusParameter;
    for (auto& [key, record] : mBusRecords) {
        // Each parameter has its own bit, so one that does not fit holds back no other: the rest
        // are still tried and lowered one by one.
        for (const BusParameter& parameter : kParameters) {
            if (!(record.mChangeMask & parameter.mBit))
                continue;
            AudioThreadMessages::BusParameterPayload payload;
            payload.mBus = record.mKey;
            payload.mNumber = parameter.mNumber;
            payload.mValue = record.*parameter.mField;
            // A change that does not fit stays raised for the next frame.
            if (queue.AppendRecord(type, payload))
                record.mChangeMask &= ~parameter.mBit;
        }
    }
}

namespace {

// Compares field by field and exactly, so the smallest difference counts as a change. A field
// added to the definition must be added here too, or a change in it alone is never sent.
bool SameReverb(const SoundReverbDefinition& a, const SoundReverbDefinition& b) {
    return a.mbEnabled == b.mbEnabled && a.mfRoomEffectLevel == b.mfRoomEffectLevel &&
           a.mfRoomEffectLevelHighFrequency == b.mfRoomEffectLevelHighFrequency &&
           a.mfRoomEffectLevelLowFrequency == b.mfRoomEffectLevelLowFrequency && a.mfDecayTime == b.mfDecayTime &&
           a.mfDecayHighFrequencyRatio == b.mfDecayHighFrequencyRatio && a.mfReflections == b.mfReflections &&
           a.mfReflectionsDelay == b.mfReflectionsDelay && a.mfReverb == b.mfReverb &&
           a.mfReverbDelay == b.mfReverbDelay && a.mfHighFrequencyReference == b.mfHighFrequencyReference &&
           a.mfLowFrequencyReference == b.mfLowFrequencyReference && a.mfDiffusion == b.mfDiffusion &&
           a.mfDensity == b.mfDensity;
}

} // namespace

void Implementation::PostReverbChange(AudioCommandQueue& queue, const Handle<SoundReverbDefinition>& reverb) {
    // The reverb becomes current only once its message is in the queue, so
    // one that does not fit is sent again by the next call.
    if (mbBusDescriptionInUse) {
        // Here the handles are compared, not the contents, so an edit to the object behind the
        // same handle is not sent. An empty handle keeps the current reverb.
        if (reverb.IsEmpty() || reverb == mCurrentReverbHandle)
            return;
        // A reverb that cannot be fetched is sent as a default definition, and its handle still
        // becomes the current one.
        const SoundReverbDefinition* const object = reverb.Get();
        const SoundReverbDefinition next = object ? *object : SoundReverbDefinition();
        if (!queue.AppendRecord(SoundKeys::kChangeReverb, next))
            return;
        mCurrentReverb = next;
        mCurrentReverbHandle = reverb;
    } else {
        // Without a bus description the handle passed in is ignored and the global default
        // applies. Contents are compared, so an edited default is noticed.
        if (SameReverb(mGlobalDefaultReverb, mCurrentReverb))
            return;
        if (queue.AppendRecord(SoundKeys::kChangeReverb, mGlobalDefaultReverb))
            mCurrentReverb = mGlobalDefaultReverb;
    }
}

// The standard slots hold keys into the records, so both are emptied together.
void Implementation::ClearBuses() {
    mBusRecords.clear();
    for (Symbol& slot : mStandardBuses)
        slot = Symbol();
}

// False means that the type is not one of these. True means only that a handler took the reply:
// one whose payload cannot be read is ignored without a report.
bool Implementation::HandleReply(const AudioMessage& reply) {
    using Handler = void (Implementation::*)(const AudioMessage&);
    struct Entry {
        Symbol mType;
        Handler mHandler;
    };
    static const Entry kReplies[] = {
        {SoundKeys::kInitComplete, &Implementation::OnInitComplete},
        {SoundKeys::kCreateBus, &Implementation::OnCreateBus},
        {SoundKeys::kChannelPlayed, &Implementation::OnChannelPlayed},
        {SoundKeys::kChannelStopped, &Implementation::OnChannelStopped},
        {SoundKeys::kAsyncSoundDataLengthResult, &Implementation::OnSoundLengthResult},
        {SoundKeys::kSynchronize, &Implementation::OnSynchronize},
        {SoundKeys::kBankLoadFailed, &Implementation::OnBankLoadFailed},
    };
    for (const Entry& entry : kReplies) {
        if (entry.mType == reply.mType) {
            (this->*entry.mHandler)(reply);
            return true;
        }
    }
    return false;
}

// Completion is marked even when the audio side reports failure, so a waiting caller must look at
// mbSoundUnavailable as well. A payload that cannot be read leaves the system incomplete.
void Implementation::OnInitComplete(const AudioMessage& message) {
    InitCompletePayload payload;
    if (!message.ReadPayload(payload))
        return;
    mbSoundUnavailable = payload.mFailed != 0;
    mbBusDescriptionInUse = payload.mBusDescriptionPresent != 0;
    mbStudioBanksLoaded = payload.mStudioMode != 0;
    mbInitComplete = true;
}

void Implementation::OnBankLoadFailed(const AudioMessage& message) {
    BankLoadFailedPayload payload;
    if (!message.ReadPayload(payload))
        return;
    // The message carries no name, so an empty one is passed and RefuseBank looks it up.
    RefuseBank(payload.mBank, String(), DescribeBankLoadResult(payload.mResult));
}

void Implementation::OnCreateBus(const AudioMessage& message) {
    SoundSystemInternal::AudioThread::CreateBusMessage report;
    if (!message.ReadPayload(report))
        return;
    // The name is a fixed array copied out of a message, so its end is forced before it is read as
    // a string. A name that fills the array loses its last character.
    report.mName[sizeof(report.mName) - 1] = 0;
    BusRecord record;
    record.mName = report.mName;
    // A named bus is keyed by its name; the key in the report serves only for one without a name.
    record.mKey = record.mName.empty() ? report.mKey : Symbol(record.mName);
    record.mParentKey = report.mParentKey;
    record.mIndex = report.mIndex;
    record.mbHasLowPass = report.mbHasLowPass != 0;
    record.mbHasHighPass = report.mbHasHighPass != 0;
    // Only indices 0 to 4 have a standard slot. Any other bus is found through the records alone.
    if (record.mIndex >= 0 && record.mIndex < 5)
        mStandardBuses[record.mIndex] = record.mKey;
    // A second report for the same key replaces the whole record, including changes not yet
    // posted.
    mBusRecords[record.mKey] = record;
}

void Implementation::OnChannelPlayed(const AudioMessage& message) {
    ChannelFlagPayload payload;
    if (!message.ReadPayload(payload))
        return;
    if (ChannelHolder* const holder = FindHolder(payload.mOwnerId))
        holder->SetPlayReport(payload.mFlag != 0);
    // The music system is told even when no holder has this id.
    if (SoundSystem* const sounds = SoundSystem::Get())
        mMusicSystem.OnChannelPlayed(*sounds, payload.mOwnerId, payload.mFlag != 0);
}

void Implementation::OnChannelStopped(const AudioMessage& message) {
    ChannelFlagPayload payload;
    if (!message.ReadPayload(payload))
        return;
    // The event was missing: the scene's next poll asks for its music again.
    if (payload.mFlag != 0)
        mMusicSystem.OnChannelMissing(payload.mOwnerId);
    // Done whatever the flag says: the channel is over on the audio side, so its holder has
    // nothing left to drive.
    RemoveHolder(payload.mOwnerId);
}

void Implementation::OnSoundLengthResult(const AudioMessage& message) {
    AudioThreadMessages::AsyncSoundLengthResult result;
    if (!message.ReadPayload(result))
        return;
    const Handle<SoundData> sound(result.mKey);
    // Only a sound that is here takes the length: the answer loads nothing.
    const HandleObjectInfo* const info = sound.GetHandleObjectInfo();
    // If the sound is not in memory the length is dropped, and the flag stays down because no
    // waiting controller could use it. The cast relies on the key naming a SoundData.
    if (SoundData* const object = info ? static_cast<SoundData*>(info->GetObject()) : nullptr) {
        object->mLength = result.mLength;
        mbSoundLengthArrived = true;
    }
}

void Implementation::OnSynchronize(const AudioMessage& message) {
    SoundSyncRecord* record = nullptr;
    // The message carries the record's address, not a copy, so whoever waits on the record must
    // keep it alive until this signal.
    if (message.ReadPayload(record) && record)
        record->Signal();
}
