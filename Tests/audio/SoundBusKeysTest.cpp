// The bus parameter keys of an agent over a running sound system (no audio
// thread): which keys binding reads and makes, what a key change does to
// its bus, the reset before the scenes close, and what is left of the
// bindings once the sound system is gone.

#include "StoredAudioMessage.h"
#include "../properties/PropertyTestSupport.h"

#include "GameEngine/audio/SoundBusKeyBindings.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Service.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using BusRecord = SoundSystem::BusRecord;

PreferenceMirrors gMirrors;
const PreferenceMirrors& TestMirrors() {
    return gMirrors;
}

Symbol KeyOf(const char* bus, const char* parameter) {
    return Symbol(SoundBusKeyBindings::ParameterKeyName(bus, parameter).c_str());
}

std::optional<float> FloatKey(PropertySet& set, Symbol key) {
    float value = 0.0f;
    if (set.GetKeyValue(key, value, 1))
        return value;
    return std::nullopt;
}

// The runtime set of the one named agent the reset looks for.
class BusAgent final : public SoundSceneService {
public:
    PropertySet* GetSceneAgentProperties(const Scene*) override { return nullptr; }
    HandleBase GetSceneSnapshotSuite(const Scene*) override { return HandleBase(); }
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>&) override { return nullptr; }
    bool GetAgentWorldPosition(const WeakPtr<Agent>&, Vector3&) override { return false; }
    PropertySet* GetNamedAgentRuntimeProperties(Symbol name) override {
        return name == Symbol("audio_buses") ? mpRuntime : nullptr;
    }
    PropertySet* mpRuntime = nullptr;
};

class SoundBusKeys : public PropertyTest::PropertyFixture {
protected:
    void SetUp() override {
        PropertyFixture::SetUp();
        gMirrors = PreferenceMirrors();
        ASSERT_TRUE(SoundSystem::Initialize(&TestMirrors));
        mpSound = SoundSystem::Get();
        for (int frame = 0; frame < 4 && !Side().IsInitComplete(); ++frame)
            mpSound->Update();
        ASSERT_TRUE(Side().IsInitComplete());
        ASSERT_TRUE(mpSound->FindBusRecord(Symbol("music")));
        // A bus with a low-pass filter only, as a description would give.
        BusRecord& filtered = Side().GetBusRecords()[Symbol("filtered")];
        filtered.mName = "filtered";
        filtered.mKey = Symbol("filtered");
        filtered.mbHasLowPass = true;
        mpRuntime = NewSet();
        mpProperties = NewSet();
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        AudioStandIn::ResetMemory();
        PropertyFixture::TearDown();
    }
    SoundSystem::Implementation& Side() { return mpSound->GetImplementation(); }
    BusRecord& Bus(const char* name) { return *mpSound->FindBusRecord(Symbol(name)); }

    SoundSystem* mpSound = nullptr;
    PropertySet* mpRuntime = nullptr;
    PropertySet* mpProperties = nullptr;
};

// A float key in the runtime set (or its parents) sets its bus and stays;
// a missing key, or one of another type, is made with the bus's level (1
// for a cutoff); cutoff keys only for a bus with that filter. A second
// binding adds no callback.
TEST_F(SoundBusKeys, BindingReadsTheRuntimeKeysAndMakesTheMissingOnes) {
    const Handle<PropertySet> parent = NewSetHandle();
    parent->SetKeyValue(KeyOf("voice", "Reverb Wet Level"), 0.25f);
    ASSERT_TRUE(mpRuntime->AddParent(parent));
    mpRuntime->SetKeyValue(KeyOf("music", "Volume"), 0.5f);
    mpRuntime->SetKeyValue(KeyOf("sfx", "Volume"), int32_t(3));
    Bus("ambient").SetVolumeScale(0.75f);

    const int added = mpSound->CreateBuses(*mpRuntime, *mpProperties);
    // Volume and reverb for each of the five buses; the filtered one also its low pass.
    EXPECT_EQ(added, 5 * 2 + 3);
    EXPECT_EQ(mpSound->CreateBuses(*mpRuntime, *mpProperties), 0) << "bound once";

    struct Expected {
        const char* mBus;
        const char* mParameter;
        std::optional<float> mKey;  // nullopt: no key
        float BusRecord::*mLevel;
        float mBusLevel;
    };
    const Expected expected[] = {
        {"music", "Volume", 0.5f, &BusRecord::mVolumeScale, 0.5f},
        {"voice", "Reverb Wet Level", 0.25f, &BusRecord::mReverbScale, 0.25f},
        {"sfx", "Volume", 1.0f, &BusRecord::mVolumeScale, 1.0f},
        {"ambient", "Volume", 0.75f, &BusRecord::mVolumeScale, 0.75f},
        {"filtered", "Low Pass Cutoff", 1.0f, &BusRecord::mLowPassAmount, 1.0f},
        {"filtered", "High Pass Cutoff", std::nullopt, &BusRecord::mHighPassAmount, 1.0f},
        {"music", "Low Pass Cutoff", std::nullopt, &BusRecord::mLowPassAmount, 1.0f},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.mBus) + " " + e.mParameter);
        EXPECT_EQ(FloatKey(*mpRuntime, KeyOf(e.mBus, e.mParameter)), e.mKey);
        EXPECT_EQ(Bus(e.mBus).*e.mLevel, e.mBusLevel);
    }
    EXPECT_FALSE(mpRuntime->ExistKey(KeyOf("filtered", "High Pass Cutoff"), true));
    EXPECT_TRUE(mpRuntime->GetKeyInfo(KeyOf("voice", "Reverb Wet Level"), nullptr, PropertySet::eLookup_Local) ==
                nullptr)
        << "the parent's key is not copied";

    // The set's key changes drive the buses; the change bit waits for the update.
    Bus("music").mChangeMask = 0;
    mpProperties->SetKeyValue(KeyOf("music", "Volume"), 0.125f);
    mpProperties->SetKeyValue(KeyOf("filtered", "Low Pass Cutoff"), 0.5f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Bus("music").mVolumeScale, 0.125f);
    EXPECT_EQ(Bus("music").mChangeMask, BusRecord::kVolumeScaleBit);
    EXPECT_EQ(Bus("filtered").mLowPassAmount, 0.5f);
}

// Nothing is bound with the studio banks loaded.
TEST_F(SoundBusKeys, TheStudioBanksBindNothing) {
    const StoredMessage init{Symbol("InitComplete"), {0, 0, 1}};
    ASSERT_TRUE(Side().HandleReply(init));
    EXPECT_EQ(mpSound->CreateBuses(*mpRuntime, *mpProperties), 0);
    EXPECT_FALSE(mpRuntime->ExistKey(KeyOf("music", "Volume"), true));
}

// The reset gives the voice bus's volume and every bus's reverb and cutoffs
// 1, and the same to the audio_buses agent's keys: the voice volume and
// reverb keys are made when missing, the cutoff keys only set where they
// exist. Other volumes keep their values. Without the agent nothing changes.
TEST_F(SoundBusKeys, TheResetTouchesTheVoiceVolumeReverbsAndExistingCutoffs) {
    BusAgent agent;
    const ScopedService<SoundSceneService> installed(agent);
    for (const char* bus : {"voice", "music", "filtered"}) {
        Bus(bus).SetVolumeScale(0.5f);
        Bus(bus).SetReverbScale(0.5f);
        Bus(bus).SetLowPassAmount(0.5f);
        Bus(bus).SetHighPassAmount(0.5f);
    }
    mpRuntime->SetKeyValue(KeyOf("music", "Volume"), 0.5f);
    mpRuntime->SetKeyValue(KeyOf("filtered", "Low Pass Cutoff"), 0.5f);

    mpSound->ResetBusParameters();
    EXPECT_EQ(Bus("voice").mVolumeScale, 0.5f) << "no agent: nothing";
    EXPECT_FALSE(mpRuntime->ExistKey(KeyOf("voice", "Volume"), true));

    agent.mpRuntime = mpRuntime;
    mpSound->ResetBusParameters();
    struct Expected {
        const char* mBus;
        float mVolume;
    };
    for (const Expected& e : {Expected{"voice", 1.0f}, Expected{"music", 0.5f}, Expected{"filtered", 0.5f}}) {
        SCOPED_TRACE(e.mBus);
        const BusRecord& bus = Bus(e.mBus);
        EXPECT_EQ(bus.mVolumeScale, e.mVolume);
        EXPECT_EQ(bus.mReverbScale, 1.0f);
        EXPECT_EQ(bus.mLowPassAmount, 1.0f);
        EXPECT_EQ(bus.mHighPassAmount, 1.0f);
        EXPECT_EQ(FloatKey(*mpRuntime, KeyOf(e.mBus, "Reverb Wet Level")), 1.0f);
        EXPECT_FALSE(mpRuntime->ExistKey(KeyOf(e.mBus, "High Pass Cutoff"), true));
    }
    EXPECT_EQ(FloatKey(*mpRuntime, KeyOf("voice", "Volume")), 1.0f);
    EXPECT_EQ(FloatKey(*mpRuntime, KeyOf("music", "Volume")), 0.5f);
    EXPECT_EQ(FloatKey(*mpRuntime, KeyOf("filtered", "Low Pass Cutoff")), 1.0f);
    EXPECT_FALSE(mpRuntime->ExistKey(KeyOf("music", "Low Pass Cutoff"), true));
}

// Shutting the sound system down takes the callbacks off the sets: their
// key changes then reach no bus, freed or new, until the set is bound
// again. A bound set that dies first is skipped.
TEST_F(SoundBusKeys, ShutdownTakesTheCallbacksOffTheBoundSets) {
    PropertySet* const dying = NewSet();
    ASSERT_GT(mpSound->CreateBuses(*mpRuntime, *dying), 0);
    ASSERT_GT(mpSound->CreateBuses(*mpRuntime, *mpProperties), 0);
    DestroySet(dying);
    SoundSystem::Shutdown();
    mpProperties->SetKeyValue(KeyOf("music", "Volume"), 0.25f);
    mpProperties->SetKeyValue(KeyOf("filtered", "Low Pass Cutoff"), 0.25f);
    PropertySet::ProcessPendingCallbacks();

    ASSERT_TRUE(SoundSystem::Initialize(&TestMirrors));
    mpSound = SoundSystem::Get();
    for (int frame = 0; frame < 4 && !Side().IsInitComplete(); ++frame)
        mpSound->Update();
    const float volume = Bus("music").mVolumeScale;
    mpProperties->SetKeyValue(KeyOf("music", "Volume"), 0.5f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Bus("music").mVolumeScale, volume) << "the old callback is gone";
    // Bound again, the set drives the new system's bus.
    EXPECT_GT(mpSound->CreateBuses(*mpRuntime, *mpProperties), 0);
    mpProperties->SetKeyValue(KeyOf("music", "Volume"), 0.75f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Bus("music").mVolumeScale, 0.75f);
    EXPECT_EQ(mpSound->FindBusRecord(Symbol("filtered")), nullptr);
}

} // namespace
