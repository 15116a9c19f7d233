// A playing sound's values as its channel holder works them out each frame:
// the sound file's pitch, filters, bus and 3D distances from its own
// property set, its controller's flags and its value slots; the holder's
// volume, end window, pause, seeks and event parameters; and the messages
// that reach the queue (only what changed).

#include "../properties/PropertyTestSupport.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundAgentPropertyValue.h"
#include "GameEngine/audio/SoundChannelEvaluation.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;
using State = Implementation::SharedState;

// A float value of a straight line in time, with a fixed contribution and
// additive part, and as many keys as asked.
class LineValue final : public AnimationValueInterfaceBase {
public:
    explicit LineValue(float atZero, float perSecond = 0.0f, int32_t keys = 1)
        : mAtZero(atZero), mPerSecond(perSecond), mKeys(keys) {}

    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void* out, PlaybackController*, float time, const float* contribution) override {
        auto& computed = *static_cast<ComputedValue<float>*>(out);
        computed.mValue = mAtZero + mPerSecond * time;
        computed.mAdditiveValue = mAdditive;
        computed.mContribution = mContribution * (contribution ? *contribution : 1.0f);
    }
    int32_t GetSampleValues(float*, int32_t*, void*) override { return mKeys; }

    float mAtZero;
    float mPerSecond;
    int32_t mKeys;
    float mContribution = 1.0f;
    float mAdditive = 0.0f;
};

// The message reads the caller's payload, which outlives its handling.
AudioMessage Reply(Symbol type, const void* payload, size_t size) {
    AudioMessage message;
    message.mType = type;
    message.mPayload = std::span<const uint8_t>(static_cast<const uint8_t*>(payload), size);
    return message;
}

void ReportStart(Implementation& side, bool bBusDescription, bool bStudio) {
    InitCompletePayload payload;
    payload.mBusDescriptionPresent = bBusDescription ? 1 : 0;
    payload.mStudioMode = bStudio ? 1 : 0;
    ASSERT_TRUE(side.HandleReply(Reply(SoundKeys::kInitComplete, &payload, sizeof payload)));
}

void ReportBus(Implementation& side, const char* name) {
    SoundSystemInternal::AudioThread::CreateBusMessage report{};
    std::strncpy(report.mName, name, sizeof report.mName - 1);
    report.mIndex = -1;
    ASSERT_TRUE(side.HandleReply(Reply(SoundKeys::kCreateBus, &report, sizeof report)));
}

// The scene layer's answers for one agent: its property set and position.
class OneAgent final : public SoundSceneService {
public:
    PropertySet* GetSceneAgentProperties(const Scene*) override { return nullptr; }
    HandleBase GetSceneSnapshotSuite(const Scene*) override { return HandleBase(); }
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>&) override { return mpProperties; }
    bool GetAgentWorldPosition(const WeakPtr<Agent>&, Vector3& position) override {
        position = mPosition;
        return true;
    }
    PropertySet* mpProperties = nullptr;
    Vector3 mPosition;
};

class ChannelHolderValues : public PropertyTest::PropertyFixture {
protected:
    void SetUp() override {
        PropertyFixture::SetUp();
        FrameTimer::SetTimeScale(1.0f);
    }
    void TearDown() override {
        FrameTimer::SetTimeScale(1.0f);
        mSide.reset();
        PlaybackController::DestroyUnreferenced();
        PropertyFixture::TearDown();
    }

    // A shared state for an event named by GUID (always playable), under a
    // new playing controller.
    Ptr<State> NewState(uint32_t controllerFlags = 0) {
        Ptr<State> state(new State);
        state->mSound = SoundReference(SoundEventName<0>(Symbol("{guid-of-the-tide}")));
        state->mpController = PlaybackController::Create();
        state->mpController->AddFlags(controllerFlags);
        state->mpController->Play();
        return state;
    }
    Implementation::ChannelHolder& NewHolder(const Ptr<State>& state) {
        return mSide->AddHolder(mSide->NewOwnerId(), ChannelParams(), state);
    }
    // The messages posted since the last call.
    std::vector<AudioMessage> Take() {
        std::vector<AudioMessage> messages;
        EXPECT_TRUE(mQueue.Publish());
        mQueue.TakeAll(messages);
        return messages;
    }
    // The value of the last "ChangeChannelParameter" of that number.
    static std::optional<float> Parameter(const std::vector<AudioMessage>& messages, int32_t number) {
        std::optional<float> value;
        for (const AudioMessage& message : messages) {
            ChannelParameterPayload payload;
            if (message.mType == SoundKeys::kChangeChannelParameter && message.ReadPayload(payload) &&
                payload.mNumber == number)
                value = payload.mValue;
        }
        return value;
    }
    static std::vector<AudioMessage> OfType(const std::vector<AudioMessage>& messages, Symbol type) {
        std::vector<AudioMessage> found;
        for (const AudioMessage& message : messages)
            if (message.mType == type)
                found.push_back(message);
        return found;
    }

    std::unique_ptr<Implementation> mSide = std::make_unique<Implementation>();
    AudioCommandQueue mQueue;
};

// The sound's own set and slots give pitch, filters and distances; the
// evaluation reads them without asking the sound to load.
TEST_F(ChannelHolderValues, TheSoundsOwnSetAndSlotsGivePitchFiltersAndDistances) {
    struct Case {
        const char* name;
        std::optional<int32_t> cents;
        float basePitch;
        std::optional<float> lowPassHertz;
        float lowPassSlot;  // 1: no contribution
        std::optional<float> highPassHertz;
        float highPassSlot;
        float stateMinDistance;
        std::optional<float> setMinDistance;
        float pitch, lowPass, highPass, minDistance;
    };
    const Case cases[] = {
        {"an octave up", 1200, 1.0f, {}, 1.0f, {}, 1.0f, -1.0f, {}, 2.0f, 22000.0f, 0.0f, -1.0f},
        {"an octave down", -1200, 1.0f, {}, 1.0f, {}, 1.0f, -1.0f, {}, 0.5f, 22000.0f, 0.0f, -1.0f},
        {"cents times the base pitch", 1200, 1.5f, {}, 1.0f, {}, 1.0f, -1.0f, {}, 3.0f, 22000.0f, 0.0f, -1.0f},
        {"nothing set", {}, 1.0f, {}, 1.0f, {}, 1.0f, -1.0f, {}, 1.0f, 22000.0f, 0.0f, -1.0f},
        {"low-pass half open", {}, 1.0f, 2000.0f, 0.5f, {}, 1.0f, -1.0f, {}, 1.0f, 12000.0f, 0.0f, -1.0f},
        {"low-pass slot shut", {}, 1.0f, 2000.0f, 0.0f, {}, 1.0f, -1.0f, {}, 1.0f, 22000.0f, 0.0f, -1.0f},
        {"low-pass as set", {}, 1.0f, 2000.0f, 1.0f, {}, 1.0f, -1.0f, {}, 1.0f, 2000.0f, 0.0f, -1.0f},
        {"high-pass scaled", {}, 1.0f, {}, 1.0f, 400.0f, 0.5f, -1.0f, {}, 1.0f, 22000.0f, 200.0f, -1.0f},
        {"min distance from the set", {}, 1.0f, {}, 1.0f, {}, 1.0f, -1.0f, 2.5f, 1.0f, 22000.0f, 0.0f, 2.5f},
        {"min distance 0 kept", {}, 1.0f, {}, 1.0f, {}, 1.0f, 0.0f, 2.5f, 1.0f, 22000.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Handle<PropertySet> set = NewSetHandle();
        if (c.cents)
            set->SetKeyValue<int32_t>(SoundKeys::kSoundDataPitchCents, *c.cents);
        if (c.lowPassHertz)
            set->SetKeyValue<float>(SoundKeys::kSoundDataLowPassCutoff, *c.lowPassHertz);
        if (c.highPassHertz)
            set->SetKeyValue<float>(SoundKeys::kSoundDataHighPassCutoff, *c.highPassHertz);
        if (c.setMinDistance)
            set->SetKeyValue<float>(SoundKeys::kSound3dMinDistance, *c.setMinDistance);
        const Ptr<State> state = NewState();
        state->mhSoundProperties = set;
        state->mBasePitch = c.basePitch;
        state->mbPlayIn3D = true;
        state->mMinDistance = c.stateMinDistance;
        LineValue lowPass(c.lowPassSlot), highPass(c.highPassSlot);
        if (c.lowPassSlot != 1.0f)
            state->GetSlot(State::eSlotLowPassCutoff).AddContribution(&lowPass, state->mpController);
        if (c.highPassSlot != 1.0f)
            state->GetSlot(State::eSlotHighPassCutoff).AddContribution(&highPass, state->mpController);
        Implementation::ChannelHolder& holder = NewHolder(state);
        SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
        const ChannelParams& params = holder.GetParams();
        EXPECT_NEAR(params.mPitch, c.pitch, 1e-4f);
        EXPECT_NEAR(params.mLowPassCutoff, c.lowPass, 0.01f);
        EXPECT_NEAR(params.mHighPassCutoff, c.highPass, 0.01f);
        EXPECT_EQ(params.mMinDistance, c.minDistance);
        EXPECT_EQ(params.mIs3D, 1);
        state->ClearSlots();
    }
}

// Pitch Cents past 32 octaves either way count as 32: the pitch stays a
// finite number above 0 for the int's ends, and a base pitch of 0 stays 0.
TEST_F(ChannelHolderValues, PitchCentsAtTheIntsEndsGiveAFinitePitch) {
    const auto pitchOf = [this](int32_t cents, float basePitch) {
        const Handle<PropertySet> set = NewSetHandle();
        set->SetKeyValue<int32_t>(SoundKeys::kSoundDataPitchCents, cents);
        const Ptr<State> state = NewState();
        state->mhSoundProperties = set;
        state->mBasePitch = basePitch;
        Implementation::ChannelHolder& holder = NewHolder(state);
        SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
        return holder.GetParams().mPitch;
    };
    const float highest = pitchOf(38400, 1.0f), lowest = pitchOf(-38400, 1.0f);
    EXPECT_NEAR(highest, 4294967296.0f, 4294967296.0f * 1e-4f);
    EXPECT_NEAR(lowest, 1.0f / 4294967296.0f, 1e-4f / 4294967296.0f);
    struct Case {
        int32_t cents;
        float basePitch, pitch;
    };
    const Case cases[] = {
        {INT32_MAX, 1.0f, highest}, {38401, 1.0f, highest}, {INT32_MIN, 1.0f, lowest},
        {-38401, 1.0f, lowest},     {INT32_MAX, 0.0f, 0.0f}, {INT32_MIN, 2.0f, 2.0f * lowest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        SCOPED_TRACE(c.basePitch);
        EXPECT_EQ(pitchOf(c.cents, c.basePitch), c.pitch);
    }
}

// Which bus a sound file plays on: by its controller's flags with the five
// default buses; its own bus or the set's override when a bus description
// made the buses, each only when that bus exists; its own name unchecked
// with Studio banks.
TEST_F(ChannelHolderValues, TheBusFollowsTheFlagsTheDescriptionOrTheStudioBanks) {
    enum Mode { eDefault, eDescription, eStudio };
    struct Case {
        const char* name;
        Mode mode;
        uint32_t flags;
        const char* ownBus;
        const char* overrideBus;  // null: no key
        const char* expected;
    };
    constexpr uint32_t kVoice = PlaybackController::kFlagVoice;
    constexpr uint32_t kMusic = PlaybackController::kFlagMusic;
    constexpr uint32_t kAmbient = PlaybackController::kFlagAmbient;
    const Case cases[] = {
        {"music", eDefault, kMusic, "", nullptr, "music"},
        {"voice before music", eDefault, kVoice | kMusic, "", nullptr, "voice"},
        {"music before ambient", eDefault, kMusic | kAmbient, "", nullptr, "music"},
        {"ambient", eDefault, kAmbient, "", nullptr, "ambient"},
        {"an effect", eDefault, 0, "", nullptr, "sfx"},
        {"own bus ignored by default", eDefault, 0, "harbour", nullptr, "sfx"},
        {"known own bus", eDescription, kMusic, "harbour", "gulls", "harbour"},
        {"unknown own bus takes the override", eDescription, 0, "nowhere", "gulls", "gulls"},
        {"no own bus takes the override", eDescription, 0, "", "gulls", "gulls"},
        {"unknown override", eDescription, 0, "nowhere", "elsewhere", ""},
        {"neither", eDescription, kVoice, "", nullptr, ""},
        {"studio takes the own name unchecked", eStudio, kMusic, "nowhere", "gulls", "nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mSide = std::make_unique<Implementation>();
        ReportStart(*mSide, c.mode != eDefault, c.mode == eStudio);
        ReportBus(*mSide, "harbour");
        ReportBus(*mSide, "gulls");
        const Handle<PropertySet> set = NewSetHandle();
        if (c.overrideBus)
            set->SetKeyValue<Symbol>(SoundKeys::kSoundDataBusOverride, Symbol(c.overrideBus));
        const Ptr<State> state = NewState(c.flags);
        state->mhSoundProperties = set;
        state->mBus = *c.ownBus ? Symbol(c.ownBus) : Symbol();
        Implementation::ChannelHolder& holder = NewHolder(state);
        SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
        EXPECT_EQ(holder.GetParams().mBus, *c.expected ? Symbol(c.expected) : Symbol());
    }
}

// The pan slot steers a sound until both surround slots carry keys; the
// switch to the surround panner marks every panning value changed, so the
// new panner hears them all.
TEST_F(ChannelHolderValues, SurroundKeysSwitchThePanner) {
    const Ptr<State> state = NewState();
    LineValue pan(-0.5f), direction(0.25f), extent(0.75f, 0.0f, 0), lfe(0.5f);
    state->GetSlot(State::eSlotPan).SetSource(&pan);
    state->GetSlot(State::eSlotSurroundDirection).SetSource(&direction);
    state->GetSlot(State::eSlotSurroundExtent).SetSource(&extent);
    state->GetSlot(State::eSlotLfeSend).SetSource(&lfe);
    Implementation::ChannelHolder& holder = NewHolder(state);
    ChannelParams& params = holder.GetParams();
    SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
    EXPECT_EQ(params.mSurroundPanEnabled, 0) << "the extent has no keys";
    EXPECT_EQ(params.mPan, -0.5f);

    extent.mKeys = 2;
    params.mDirtyMask = 0;
    SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
    EXPECT_EQ(params.mSurroundPanEnabled, 1);
    EXPECT_EQ(params.mSurroundDirection, 0.25f);
    EXPECT_EQ(params.mSurroundExtent, 0.75f);
    EXPECT_EQ(params.mLfeSend, 0.5f);
    const uint32_t panning = ChannelParams::kPanBit | ChannelParams::kSurroundDirectionBit |
                             ChannelParams::kSurroundExtentBit | ChannelParams::kLfeSendBit |
                             ChannelParams::kSurroundPanEnabledBit;
    EXPECT_EQ(params.mDirtyMask & panning, panning);
    state->ClearSlots();
}

// The chore's pitch track eases the holder's smoothed pitch by its
// contribution, its additive part adds to each frame's pitch without
// piling up, and contributions multiply in.
TEST_F(ChannelHolderValues, ThePitchTrackSmoothsAndContributionsMultiply) {
    const Ptr<State> state = NewState();
    LineValue track(2.0f), agent(1.5f);
    track.mContribution = 0.5f;
    track.mAdditive = 0.25f;
    state->GetSlot(State::eSlotPitch).SetSource(&track);
    state->GetSlot(State::eSlotPitch).AddContribution(&agent, nullptr);
    Implementation::ChannelHolder& holder = NewHolder(state);
    SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
    // (2 - 1) x 0.5 + 1, then the additive 0.25
    EXPECT_FLOAT_EQ(holder.GetSmoothedPitch(), 1.5f);
    EXPECT_FLOAT_EQ(holder.GetParams().mPitch, 1.75f * 1.5f);
    SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
    // (2 - 1.5) x 0.5 + 1.5
    EXPECT_FLOAT_EQ(holder.GetSmoothedPitch(), 1.75f);
    EXPECT_FLOAT_EQ(holder.GetParams().mPitch, 2.0f * 1.5f);
    for (int frame = 0; frame < 40; ++frame)
        SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
    EXPECT_NEAR(holder.GetParams().mPitch, 2.25f * 1.5f, 1e-4f) << "the track's value and additive part, no more";
    state->ClearSlots();
}

// The holder's frame: the end window widens under a slowed clock, a level
// under 1 % is silence, a stopped clock pauses, and the volume is the
// product of the controller, its slots and the set's dB.
TEST_F(ChannelHolderValues, TheFrameGivesVolumeEndWindowAndPause) {
    struct Case {
        const char* name;
        float timeScale;
        float contribution;
        std::optional<float> volumeDb;
        float volume;
        float endThreshold;  // 0.5 is not sent
        bool bPaused;
    };
    const Case cases[] = {
        {"full speed", 1.0f, 1.0f, {}, 1.0f, 0.5f, false},
        {"a slowed chore widens the end window", 0.95f, 1.0f, {}, 1.0f, 0.625f / 0.95f, false},
        {"slower than 0.9 keeps it", 0.85f, 1.0f, {}, 1.0f, 0.5f, false},
        {"half a percent is silence", 1.0f, 0.005f, {}, 0.0f, 0.5f, false},
        {"the set's dB takes it under 1 %", 1.0f, 0.5f, -40.0f, 0.0f, 0.5f, false},
        {"the set's dB", 1.0f, 0.5f, -6.0206f, 0.25f, 0.5f, false},
        {"a stopped clock pauses", 0.0f, 1.0f, {}, 1.0f, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTimer::SetTimeScale(c.timeScale);
        const Ptr<State> state = NewState();
        state->mpController->SetContribution(c.contribution);
        if (c.volumeDb) {
            const Handle<PropertySet> set = NewSetHandle();
            set->SetKeyValue<float>(SoundKeys::kSoundDataVolumeDb, *c.volumeDb);
            state->mhSoundProperties = set;
        }
        Implementation::ChannelHolder& holder = NewHolder(state);
        holder.Update(mQueue);
        const std::vector<AudioMessage> messages = Take();
        const ChannelParams& params = holder.GetParams();
        EXPECT_NEAR(params.mVolume, c.volume, 1e-4f);
        EXPECT_NEAR(params.mEndThreshold, c.endThreshold, 1e-4f);
        EXPECT_EQ(params.mPaused != 0, c.bPaused);
        if (c.endThreshold > 0.5f)
            EXPECT_NEAR(Parameter(messages, 4).value_or(0.0f), 0.658f, 1e-3f);
        else
            EXPECT_FALSE(Parameter(messages, 4));
        EXPECT_EQ(OfType(messages, SoundKeys::kPauseChannel).size(), c.bPaused ? 1u : 0u);
        EXPECT_TRUE(OfType(messages, SoundKeys::kStopChannel).empty());
    }
}

// A holder whose values did not move posts nothing, frame after frame; a
// change posts that change alone.
TEST_F(ChannelHolderValues, AnUnchangedHolderPostsNothing) {
    const Ptr<State> state = NewState();
    state->mpController->SetContribution(0.5f);
    Implementation::ChannelHolder& holder = NewHolder(state);
    holder.Update(mQueue);
    EXPECT_EQ(Parameter(Take(), 2), 0.5f);
    for (int frame = 0; frame < 5; ++frame)
        mSide->PostChannelChanges(mQueue);
    EXPECT_TRUE(Take().empty());

    state->mpController->SetContribution(0.25f);
    mSide->PostChannelChanges(mQueue);
    const std::vector<AudioMessage> messages = Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Parameter(messages, 2), 0.25f);
}

// A pending seek moves the sound once, even to where it is, and is used up.
TEST_F(ChannelHolderValues, APendingSeekAppliesOnce) {
    const Ptr<State> state = NewState();
    Implementation::ChannelHolder& holder = NewHolder(state);
    holder.Update(mQueue);
    Take();
    // Where the sound's controller was moved to as well.
    state->mpController->SetLength(2.0f);
    state->mpController->SetTime(1.25f);
    state->mPendingSeekTime = 1.25f;
    holder.Update(mQueue);
    EXPECT_EQ(Parameter(Take(), 1), 1.25f);
    EXPECT_EQ(state->mPendingSeekTime, -1.0f);
    holder.Update(mQueue);
    EXPECT_TRUE(Take().empty());

    state->mPendingSeekTime = 1.25f;
    holder.Update(mQueue);
    EXPECT_EQ(Parameter(Take(), 1), 1.25f) << "the same place again";
}

// A sound without a controller or without anything to play stops; a
// controller that is no longer active stops its sound too.
TEST_F(ChannelHolderValues, ASoundWithNothingToPlayStops) {
    const Ptr<State> noController = NewState();
    noController->mpController = nullptr;
    const Ptr<State> nothing = NewState();
    nothing->mSound = SoundReference();
    const Ptr<State> stopped = NewState();
    stopped->mpController->Stop();
    const Ptr<State> playing = NewState();
    for (const Ptr<State>& state : {noController, nothing, stopped, playing})
        NewHolder(state);
    mSide->PostChannelChanges(mQueue);
    std::vector<int32_t> stoppedOwners;
    for (const AudioMessage& message : OfType(Take(), SoundKeys::kStopChannel)) {
        ChannelOwnerPayload payload;
        ASSERT_TRUE(message.ReadPayload(payload));
        stoppedOwners.push_back(payload.mOwnerId);
    }
    EXPECT_EQ(stoppedOwners, (std::vector<int32_t>{1, 2, 3}));
}

// An event's parameters: the names its resource lists under "Audio Logic
// Properties" take their numbers from "logic_game", those under "Audio
// Agent Properties" from the agent's set (names without a number are left
// out); the event slots add theirs. Each value goes out when new or changed.
TEST_F(ChannelHolderValues, LogicAndAgentPropertiesFeedEventParameters) {
    const Handle<PropertySet> logic = NewNamedSetHandle("logic_game");
    logic->SetKeyValue<float>(Symbol("Tide"), 0.75f);
    logic->SetKeyValue<int32_t>(Symbol("Lamps Lit"), 3);
    logic->SetKeyValue<Symbol>(Symbol("Weather"), Symbol("storm"));
    PropertySet* const agentSet = NewSet();
    agentSet->SetKeyValue<float>(Symbol("Fear"), 0.5f);
    OneAgent scene;
    scene.mpProperties = agentSet;
    Service<SoundSceneService>::Install(scene);

    const Handle<PropertySet> resource = NewSetHandle();
    using Names = Set<Symbol, std::less<Symbol>>;
    resource->SetKeyValue<Names>(SoundKeys::kAudioLogicProperties,
                                 Names{Symbol("Tide"), Symbol("Lamps Lit"), Symbol("Weather"), Symbol("Missing")});
    resource->SetKeyValue<Names>(SoundKeys::kAudioAgentProperties, Names{Symbol("Fear"), Symbol("Tide")});
    const Ptr<State> state = NewState();
    state->mResource.mhProperties = resource;
    LineValue wind(0.125f);
    state->GetEventSlot(Symbol("Wind")).SetSource(&wind);
    Implementation::ChannelHolder& holder = NewHolder(state);

    const auto parameters = [&]() {
        std::map<Symbol, float> sent;
        for (const AudioMessage& message : OfType(Take(), SoundKeys::kChangeChannelEventParameter)) {
            AudioThreadMessages::ChannelEventParameterPayload payload;
            EXPECT_TRUE(message.ReadPayload(payload));
            EXPECT_EQ(payload.mOwnerId, holder.GetOwnerId());
            sent[payload.mName] = payload.mValue;
        }
        return sent;
    };
    holder.Update(mQueue);
    EXPECT_EQ(parameters(), (std::map<Symbol, float>{{Symbol("Tide"), 0.75f},
                                                      {Symbol("Lamps Lit"), 3.0f},
                                                      {Symbol("Fear"), 0.5f},
                                                      {Symbol("Wind"), 0.125f}}));
    holder.Update(mQueue);
    EXPECT_TRUE(parameters().empty()) << "nothing changed";

    agentSet->SetKeyValue<float>(Symbol("Fear"), 0.9f);
    holder.Update(mQueue);
    EXPECT_EQ(parameters(), (std::map<Symbol, float>{{Symbol("Fear"), 0.9f}}));
    Service<SoundSceneService>::Remove(scene);
    state->ClearSlots();
}

// Each form of release stops the sound once and lets go of the shared
// state, which lives on while another holds it: the fuller forms clear its
// contributions, the fullest also forgets the event parameters sent.
TEST_F(ChannelHolderValues, ReleaseStopsOnceAndLetsGoAsMuchAsItsFormSays) {
    using Form = Implementation::ChannelHolder::ReleaseForm;
    const struct {
        const char* mpName;
        Form mForm;
        bool mbContributionsKept;
        bool mbParametersKept;
    } rows[] = {
        {"the state only", Form::eStateOnly, true, true},
        {"and the contributions", Form::eContributions, false, true},
        {"and the event parameters", Form::eContributionsAndEventParameters, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpName);
        const Ptr<State> state = NewState();
        LineValue wind(0.125f), gust(2.0f);
        state->GetEventSlot(Symbol("Wind")).SetSource(&wind);
        state->GetSlot(State::eSlotVolume).AddContribution(&gust, state->mpController);
        Implementation::ChannelHolder& holder = NewHolder(state);
        holder.Update(mQueue);
        Take();
        ASSERT_EQ(holder.GetEventParameters().GetValues().size(), 1u);

        holder.Release(row.mForm);
        EXPECT_FALSE(holder.HasState());
        EXPECT_EQ(state->GetSlot(State::eSlotVolume).GetContributionCount(), row.mbContributionsKept ? 1u : 0u);
        EXPECT_EQ(holder.GetEventParameters().GetValues().size(), row.mbParametersKept ? 1u : 0u);
        holder.Update(mQueue);
        EXPECT_EQ(OfType(Take(), SoundKeys::kStopChannel).size(), 1u);
        holder.Update(mQueue);
        EXPECT_TRUE(Take().empty()) << "stopped once";
        state->ClearSlots();
        mSide->RemoveHolder(holder.GetOwnerId());
    }
}

// An event follows its explicit position, or else its agent's.
TEST_F(ChannelHolderValues, AnEventFollowsItsPositionOrItsAgent) {
    OneAgent scene;
    scene.mPosition = Vector3(4.0f, 0.0f, -2.0f);
    Service<SoundSceneService>::Install(scene);
    const Ptr<State> agentSound = NewState();
    const Ptr<State> placed = NewState();
    placed->mbExplicitPosition = true;
    placed->mExplicitPosition = Vector3(1.0f, 2.0f, 3.0f);
    Implementation::ChannelHolder& follows = NewHolder(agentSound);
    Implementation::ChannelHolder& stays = NewHolder(placed);
    mSide->PostChannelChanges(mQueue);
    EXPECT_EQ(follows.GetParams().mPosition, Vector3(4.0f, 0.0f, -2.0f));
    EXPECT_EQ(stays.GetParams().mPosition, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(OfType(Take(), SoundKeys::kChangeChannel3dPosition).size(), 2u);
    Service<SoundSceneService>::Remove(scene);
}

// The language volume's slot follows the second controller; when the main
// controller starts at no contribution, the volume track's level ahead of
// the second controller stands in for it once it holds still.
TEST_F(ChannelHolderValues, AVoiceAtNoContributionTakesTheSteadyVolumeTrack) {
    struct Case {
        const char* name;
        float perSecond;
        float volume;
    };
    const Case cases[] = {
        {"a steady track", 0.0f, 0.75f},
        {"a moving track", 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ptr<State> state = NewState();
        state->mpController->SetContribution(0.0f);
        state->mpLanguageController = PlaybackController::Create();
        state->mpLanguageController->Play();
        LineValue track(0.75f, c.perSecond);
        state->GetSlot(State::eSlotVolume).SetSource(&track);
        Implementation::ChannelHolder& holder = NewHolder(state);
        holder.Update(mQueue);
        Take();
        // The volume slot itself reads 0.75 at the main controller's time 0.
        EXPECT_NEAR(holder.GetParams().mVolume, c.volume * 0.75f, 1e-5f);
        state->ClearSlots();
    }
}

// The factor an agent's keys put on its sounds: the general key times the
// sound's own (language or effect) key, a missing or non-numeric key counting
// as 1, and 1 when the agent cannot be read.
TEST_F(ChannelHolderValues, AgentKeysGiveTheirProductAsAFactor) {
    PropertySet* const agentSet = NewSet();
    agentSet->SetKeyValue<float>(SoundKeys::kChorePitch, 0.5f);
    agentSet->SetKeyValue<float>(SoundKeys::kChoreLanguagePitch, 3.0f);
    agentSet->SetKeyValue<int32_t>(SoundKeys::kChoreSfxPitch, 2);
    agentSet->SetKeyValue<Symbol>(SoundKeys::kChoreSfxReverbWetLevel, Symbol("wet"));
    agentSet->SetKeyValue<float>(SoundKeys::kChoreLanguageReverbWetLevel, 0.25f);
    struct Case {
        const Symbol& general;
        const Symbol& own;
        float factor;
    };
    const Case cases[] = {
        {SoundKeys::kChorePitch, SoundKeys::kChoreLanguagePitch, 1.5f},
        {SoundKeys::kChorePitch, SoundKeys::kChoreSfxPitch, 1.0f},
        {SoundKeys::kChoreReverbWetLevel, SoundKeys::kChoreLanguageReverbWetLevel, 0.25f},
        {SoundKeys::kChoreReverbWetLevel, SoundKeys::kChoreSfxReverbWetLevel, 1.0f},
    };
    OneAgent scene;
    scene.mpProperties = agentSet;
    for (const Case& c : cases) {
        SoundAgentPropertyValue value(WeakPtr<Agent>(), c.general, c.own);
        EXPECT_EQ(value.GetFactor(), 1.0f) << "no scene layer";
        Service<SoundSceneService>::Install(scene);
        EXPECT_FLOAT_EQ(value.GetFactor(), c.factor) << c.own.GetCRC();
        SoundValueSlot slot;
        slot.AddContribution(&value, nullptr);
        EXPECT_FLOAT_EQ(slot.Evaluate(2.0f, nullptr), 2.0f * c.factor) << "a slot multiplies it in";
        Service<SoundSceneService>::Remove(scene);
    }
}

// With a bus description the sound's set may name a snapshot; it is sent by
// its resource name while it loads, and none is sent without a bus
// description or once the override names nothing.
TEST_F(ChannelHolderValues, ASnapshotOverrideNamesTheChannelsSnapshot) {
    MetaClassDescription* const type = GetMetaClassDescription<SoundBusSnapshot::Snapshot>();
    const Handle<SoundBusSnapshot::Snapshot> calm(StartObjectCache()->AddCachedObject(
        ResourceAddress::ConstructFromSymbol(Symbol("calm.bussnapshot")), type->New(), type));
    ASSERT_NE(calm.Get(), nullptr);
    const Handle<PropertySet> set = NewSetHandle();
    set->SetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(SoundKeys::kSoundDataSnapshotOverride, calm);
    for (const bool bDescription : {false, true}) {
        SCOPED_TRACE(bDescription ? "bus description" : "default buses");
        mSide = std::make_unique<Implementation>();
        ReportStart(*mSide, bDescription, false);
        const Ptr<State> state = NewState();
        state->mhSoundProperties = set;
        Implementation::ChannelHolder& holder = NewHolder(state);
        SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
        EXPECT_EQ(holder.GetParams().mSnapshot, bDescription ? Symbol("calm.bussnapshot") : Symbol());
        if (!bDescription)
            continue;
        set->SetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(SoundKeys::kSoundDataSnapshotOverride,
                                                              Handle<SoundBusSnapshot::Snapshot>());
        SoundChannelEvaluation::EvaluateChannelParameters(*mSide, holder);
        EXPECT_EQ(holder.GetParams().mSnapshot, Symbol()) << "no override and no scene";
        EXPECT_TRUE(holder.GetParams().mDirtyMask & ChannelParams::kSnapshotBit);
    }
}

} // namespace
