/*
 * Turns a channel's shared state, its sound's property set and its slots into the values stored in
 * the holder's ChannelParams. EvaluateChannelParameters drives the work: it seeds a SetValues from
 * the state, lets the property set fill in or override it, then combines the result with the slots
 * and writes it out. The bus has to be written before the snapshot is resolved, because the
 * scene's suite is searched by the bus already in the params. The smoothed pitch stays on the
 * holder and carries over from one evaluation to the next, and nearly everything else is worked
 * out afresh.
 */
#include "GameEngine/audio/SoundChannelEvaluation.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SoundChannelEvaluation {

namespace {

using Holder = Implementation::ChannelHolder;
using State = Implementation::SharedState;

constexpr float kOpenLowPassHertz = SoundData::kOpenLowPassHertz;
// Pitch Cents beyond 32 octaves either way count as 32: far past anything
// heard (the mixer's longest step is 2^32 frames), and the ratio stays
// finite and above 0 whatever pitch it multiplies, where INT_MAX cents
// made it infinite and a base pitch of 0 then made it NaN.
constexpr int32_t kMostPitchCents = 32 * 1200;

// Amplitude decibels, where 20 dB is a factor of ten: 0 gives 1, -20 gives 0.1 and +20 gives 10.
// The result is above 0 for ordinary levels, so a level alone never makes exact silence.
float DecibelsToFactor(float decibels) { return std::pow(10.0f, 0.05f * decibels); }

// Callers test the result for null and then keep the defaults they started with.
PropertySet* SoundProperties(const State& state) { return state.mhSoundProperties.Get(); }

// What the sound's own set gives before the slots are applied.
struct SetValues {
    // The pitch is a ratio, with 1 as unchanged. A negative distance means that nobody has given
    // one yet, which is what lets the property set supply it.
    float mPitch = 1.0f;
    bool mb3D = false;
    float mMinDistance = -1.0f;
    float mMaxDistance = -1.0f;
    bool mbLowPass = false;
    bool mbHighPass = false;
    float mLowPassCutoff = kOpenLowPassHertz;
    float mHighPassCutoff = 0.0f;
};

// Values start as the caller seeded them and a missing key leaves them alone. The pitch multiplies
// what is there, the 3D flag and the distances only fill gaps, and the filter keys replace the
// defaults.
void ReadSoundSet(PropertySet& set, SetValues& values) {
    int32_t cents = 0;
    set.GetKeyValue(SoundKeys::kSoundDataPitchCents, cents);
    // Clamped before the power is taken. With 1200 cents the exponent is 0.30103, so the pitch
    // doubles; -1200 cents halves it.
    cents = std::clamp(cents, -kMostPitchCents, kMostPitchCents);
    // 2 to the power cents / 1200, written as the decimal power it is.
    values.mPitch *= std::pow(10.0f, float(cents) * 0.30103f * 0.00083333335f);
    // A sound already started in 3D stays so: the set can switch 3D on but not off.
    if (!values.mb3D) {
        bool b3D = false;
        set.GetKeyValue(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, b3D);
        values.mb3D = b3D;
    }
    // Only a distance still below 0 is looked up, so one given by the state, 0 included, wins over
    // the set.
    if (values.mMinDistance < 0.0f)
        set.GetKeyValue(SoundKeys::kSound3dMinDistance, values.mMinDistance);
    if (values.mMaxDistance < 0.0f)
        set.GetKeyValue(SoundKeys::kSound3dMaxDistance, values.mMaxDistance);
    set.GetKeyValue(SoundKeys::kSoundDataEnableLowPass, values.mbLowPass);
    set.GetKeyValue(SoundKeys::kSoundDataEnableHighPass, values.mbHighPass);
    set.GetKeyValue(SoundKeys::kSoundDataLowPassCutoff, values.mLowPassCutoff);
    set.GetKeyValue(SoundKeys::kSoundDataHighPassCutoff, values.mHighPassCutoff);
}

// The chore's pitch track eases the smoothed pitch toward its value by its
// contribution; its additive part adds on top of this frame's pitch only, so
// that a constant additive part does not pile up frame after frame.
float SmoothPitch(const State& state, float& smoothed) {
    // With smoothed at 1, a sample of value 2, contribution 0.25 and additive 0.1 stores 1.25 and
    // returns 1.35. The next frame eases on from 1.25, not from 1.35. Without a sample the pitch
    // holds where it was.
    PlaybackController* const controller = state.mpController;
    SoundValueSlot::Sample sample;
    if (!state.GetSlot(State::eSlotPitch).SampleSource(controller ? controller->GetTime() : 0.0f, controller, sample))
        return smoothed;
    smoothed = (sample.mValue - smoothed) * sample.mContribution + smoothed;
    return smoothed + sample.mAdditive;
}

void EvaluatePanning(const State& state, ChannelParams& params) {
    PlaybackController* const controller = state.mpController;
    // Surround panning needs both direction and extent keyed; with only one of them the channel
    // stays on the plain pan.
    const bool bSurround = state.GetSlot(State::eSlotSurroundDirection).HasKeyedSource() &&
                           state.GetSlot(State::eSlotSurroundExtent).HasKeyedSource();
    // The bits are set by hand because the setters below track changes: a value equal to the
    // stored one would not be marked, and the panner taking over would miss it. This test must
    // come before SetSurroundPanEnabled, which overwrites the old mode it compares with.
    if (bool(params.mSurroundPanEnabled) != bSurround) {
        // The panner that takes over starts from what it is told now.
        params.mDirtyMask |= ChannelParams::kPanBit | ChannelParams::kSurroundDirectionBit |
                             ChannelParams::kSurroundExtentBit | ChannelParams::kLfeSendBit;
    }
    if (bSurround) {
        params.SetSurroundPanEnabled(true);
        params.SetSurroundDirection(state.GetSlot(State::eSlotSurroundDirection).Evaluate(1.0f, controller));
        params.SetSurroundExtent(state.GetSlot(State::eSlotSurroundExtent).Evaluate(1.0f, controller));
        params.SetLfeSend(state.GetSlot(State::eSlotLfeSend).Evaluate(1.0f, controller));
    } else {
        params.SetSurroundPanEnabled(false);
        params.SetPan(state.GetSlot(State::eSlotPan).Evaluate(0.0f, controller));
    }
}

// Without a bus description the scene alone decides the level. With one, the set's wet mix is
// scaled by the slot: -20 dB with a slot at 0.5 gives 0.05.
float ReverbLevel(const Implementation& side, const State& state, const Scene* scene) {
    PlaybackController* const controller = state.mpController;
    if (!side.IsBusDescriptionInUse())
        return SceneReverbLevel(controller, scene);
    float wetDecibels = 0.0f;
    if (PropertySet* const set = SoundProperties(state))
        set->GetKeyValue(SoundKeys::kSoundDataReverbWetMixDb, wetDecibels);
    return DecibelsToFactor(wetDecibels) * state.GetSlot(State::eSlotReverbWetLevel).Evaluate(1.0f, controller);
}

// An unknown bus becomes the empty symbol, so callers need test only for emptiness.
Symbol KnownBus(const Implementation& side, Symbol bus) { return side.HasBus(bus) ? bus : Symbol(); }

} // namespace

// The factor is not clamped, so a set with a positive volume amplifies.
float SoundDataVolumeFactor(const Holder& holder) {
    if (!holder.HasState())
        return 1.0f;
    PropertySet* const set = SoundProperties(holder.GetState());
    if (!set)
        return 1.0f;
    float decibels = 0.0f;
    set->GetKeyValue(SoundKeys::kSoundDataVolumeDb, decibels);
    return DecibelsToFactor(decibels);
}

// The first match wins, so a controller flagged as both voice and music lands on the voice bus.
Symbol DefaultBusForController(const PlaybackController* controller) {
    const uint32_t flags = controller ? controller->GetFlags() : 0;
    if (flags & PlaybackController::kFlagVoice)
        return SoundKeys::kBusVoice;
    if (flags & PlaybackController::kFlagMusic)
        return SoundKeys::kBusMusic;
    if (flags & PlaybackController::kFlagAmbient)
        return SoundKeys::kBusAmbient;
    return SoundKeys::kBusSfx;
}

// An own bus the description does not know is treated like no bus at all, and the override gets
// its turn. The override passes the same test, so the result is either empty or a bus the side
// has.
Symbol ResolveChannelBus(const Implementation& side, const Holder& holder) {
    const State& state = holder.GetState();
    const Symbol own = state.mBus.IsEmpty() ? Symbol() : KnownBus(side, state.mBus);
    if (!own.IsEmpty())
        return own;
    Symbol override;
    if (PropertySet* const set = SoundProperties(state))
        set->GetKeyValue(SoundKeys::kSoundDataBusOverride, override);
    return override.IsEmpty() ? override : KnownBus(side, override);
}

// Reads the bus from the holder's params, so it must run after this frame's SetBus; run earlier,
// it would pick the snapshot of the previous bus.
Symbol ResolveChannelSnapshot(const Holder& holder) {
    const State& state = holder.GetState();
    Handle<SoundBusSnapshot::Snapshot> snapshot;
    if (PropertySet* const set = SoundProperties(state))
        set->GetKeyValue(SoundKeys::kSoundDataSnapshotOverride, snapshot);
    // An override that names a snapshot which does not load counts as none, and the search moves
    // on to the scene's suite.
    if (snapshot.IsEmpty() || !snapshot.Get()) {
        snapshot = Handle<SoundBusSnapshot::Snapshot>();
        SoundSceneService* const service = Service<SoundSceneService>::Get();
        PlaybackController* const controller = state.mpController;
        const Scene* const scene = controller ? controller->GetScene() : nullptr;
        // Without a service or a scene the suite handle is empty, and the snapshot then stays
        // empty as well.
        const Handle<SoundBusSnapshot::SnapshotSuite> suite(service && scene ? service->GetSceneSnapshotSuite(scene)
                                                                             : HandleBase());
        if (const SoundBusSnapshot::SnapshotSuite* const object = suite.Get()) {
            const auto found = object->mSnapshotMap.find(holder.GetParams().mBus);
            if (found != object->mSnapshotMap.end())
                snapshot = found->second;
        }
    }
    // A snapshot from the suite must load too, since its map may name one that does not.
    return !snapshot.IsEmpty() && snapshot.Get() ? snapshot.GetObjectName() : Symbol();
}

void EvaluateChannelParameters(const Implementation& side, Holder& holder) {
    State& state = holder.GetState();
    ChannelParams& params = holder.GetParams();
    PlaybackController* const controller = state.mpController;
    const Scene* const scene = controller ? controller->GetScene() : nullptr;

    // Seeded from the state first, because ReadSoundSet multiplies into the pitch and fills only
    // what the state left open.
    SetValues values;
    values.mPitch = state.mBasePitch;
    values.mb3D = state.mbPlayIn3D;
    values.mMinDistance = state.mMinDistance;
    values.mMaxDistance = state.mMaxDistance;
    if (PropertySet* const set = SoundProperties(state))
        ReadSoundSet(*set, values);

    // The eased pitch goes back to the holder without the additive part, while the track returned
    // for this frame includes it.
    float smoothed = holder.GetSmoothedPitch();
    const float track = SmoothPitch(state, smoothed);
    holder.SetSmoothedPitch(smoothed);
    params.SetPitch(values.mPitch * track * state.GetSlot(State::eSlotPitch).Evaluate(1.0f, nullptr));

    EvaluatePanning(state, params);
    params.SetReverbLevel(ReverbLevel(side, state, scene));
    params.SetLowPassEnabled(values.mbLowPass);
    params.SetHighPassEnabled(values.mbHighPass);

    // Both slots run from 1, the set's own cutoff, to 0, a filter with no effect. Low pass moves
    // up toward the open frequency: at 0.5 a cutoff of 2000 Hz lands halfway between 2000 and
    // open. High pass moves down toward 0: at 0.25 a cutoff of 400 Hz becomes 100.
    const float lowPass = state.GetSlot(State::eSlotLowPassCutoff).Evaluate(1.0f, controller);
    const float highPass = state.GetSlot(State::eSlotHighPassCutoff).Evaluate(1.0f, controller);
    params.SetLowPassCutoff(values.mLowPassCutoff + (1.0f - lowPass) * (kOpenLowPassHertz - values.mLowPassCutoff));
    params.SetHighPassCutoff(highPass * values.mHighPassCutoff);

    // Studio banks come first and take the state's bus as it is, without the check for a known bus
    // that the description path makes.
    if (side.AreStudioBanksLoaded())
        params.SetBus(state.mBus);
    else if (side.IsBusDescriptionInUse())
        params.SetBus(ResolveChannelBus(side, holder));
    else
        params.SetBus(DefaultBusForController(controller));
    if (side.IsBusDescriptionInUse())
        params.SetSnapshot(ResolveChannelSnapshot(holder));

    params.SetLooping(controller && (controller->GetFlags() & PlaybackController::kFlagLooping));
    params.mIs3D = values.mb3D ? 1 : 0;
    // Position and distances are brought up to date only for 3D sounds; a flat sound leaves the
    // earlier ones in place.
    if (values.mb3D) {
        holder.UpdatePosition();
        params.SetMinDistance(values.mMinDistance);
        params.SetMaxDistance(values.mMaxDistance);
    }
}

} // namespace SoundChannelEvaluation
