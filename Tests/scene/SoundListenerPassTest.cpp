// The sound update's listener and reverb passes over real scenes: the
// listener follows the agent the scene's listener settings name, gliding
// over a jump longer than their lerp distance; the player origin comes and
// goes with its agent; with the Studio banks loaded the scene's reverb
// snapshot is held by one play request that follows the scene. The audio
// side ticks with the frames, so what it was told is read from its state
// and the middleware stand-in's call log.

#include "ModuleSceneFixture.h"

#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/audio/ReverbTarget.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/SoundModules.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kListenerCalls = "System::set3DListenerAttributes";

class SoundListenerPass : public ModuleSceneFixture {
protected:
    void SetUp() override {
        // Read by the lap timer of the glide: the frames step it.
        PerformanceTimer::SetCounterSource(&EngineTest::FollowFrameClock);
        SoundSystem::SetEngineRunsAudioThread(false);
        ModuleSceneFixture::SetUp();
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), SoundKeys::kListenerModuleFile.c_str(),
                                             &SoundListenerInterface::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), SoundKeys::kReverbModuleFile.c_str(),
                                             &SoundReverbInterface::BuildModuleProperties));
    }
    void TearDown() override {
        ModuleSceneFixture::TearDown();
        PerformanceTimer::SetCounterSource(nullptr);
    }

    // A hall: the listener settings "ears" follow "keeper" (at the origin)
    // with the lerp distance, and take "boat" as the player origin when
    // asked; "raft" stands where "boat" does.
    void OpenHall(const char* name, float lerpDistance, bool bPlayerOrigin) {
        Open(name, {
                         {"keeper", {}, {}, {}, {}},
                         {"boat", {}, {}, {}, {}},
                         {"raft", {}, {}, {}, {}},
                         {"ears", {SoundKeys::kListenerModuleFile.c_str()}, {}, {}, [=](PropertySet& set) {
                              set.SetKeyValue(SoundKeys::kListenerAgent, String("keeper"));
                              set.SetKeyValue(SoundKeys::kListenerPlayerOrigin, String(bPlayerOrigin ? "boat" : ""));
                              set.SetKeyValue(SoundKeys::kListenerMaxMoveDistance, lerpDistance);
                          }},
                     });
        for (const char* agent : {"boat", "raft"})
            Place(agent, {0.0f, 0.0f, 4.0f});
        // Longer than any glide from the last scene's place.
        RunFrames(20);
    }
    static void Place(const char* agent, const Vector3& position, const Quaternion& rotation = Quaternion()) {
        AgentNamed(agent)->GetNode()->SetLocalTransform({rotation, position});
    }
    static const AudioThreadContext::Listener& Heard() {
        return SoundSystem::Get()->GetAudioThreadContext().GetListener();
    }
    // One frame of `milliseconds`; how many listener updates reached the
    // middleware in it.
    static size_t Frame(uint32_t milliseconds = 16) {
        AudioStandIn::ClearCallLog();
        RunFrames(1, milliseconds);
        return AudioStandIn::CallsOf(kListenerCalls).size();
    }
};

// The expected x of a listener gliding from 0 to 10, frame by frame: the
// first lap and any long one count 0.05 s, t = 1 - 4 * time left.
std::vector<float> GlideFrom0To10(const std::vector<uint32_t>& frames) {
    std::vector<float> xs;
    double left = 0.25;
    for (const uint32_t milliseconds : frames) {
        const double lap = xs.empty() ? 0.05 : std::min(0.05, milliseconds / 1000.0);
        left = std::max(0.0, left - lap);
        xs.push_back(float(10.0 * (1.0 - 4.0 * left)));
    }
    return xs;
}

// A jump of 10 glides when the lerp distance is below it and jumps
// otherwise; a glide posts every frame until it arrives, then nothing.
TEST_F(SoundListenerPass, AJumpGlidesOrJumpsByTheLerpDistance) {
    const std::vector<uint32_t> sixteens(16, 16);
    const std::vector<uint32_t> withGap = {16, 200, 16, 300, 16, 16, 16, 16, 16, 16, 16, 16};
    const struct {
        const char* mpName;
        const char* mpScene;
        float mLerpDistance;
        float mJump;
        std::vector<uint32_t> mFrames;
        std::vector<float> mExpectedX;  // per frame that posts; then one silent frame
    } cases[] = {
        {"lerp 5: glides over 0.25 s", "hall", 5.0f, 10.0f, sixteens, {}},
        {"lerp 0: jumps at once", "porch", 0.0f, 10.0f, {16}, {10.0f}},
        {"lerp 20: shorter jumps", "attic", 20.0f, 10.0f, {16}, {10.0f}},
        {"lerp 5, long frames count 0.05 s", "cellar", 5.0f, 10.0f, withGap, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        OpenHall(c.mpScene, c.mLerpDistance, false);
        ASSERT_EQ(Heard().mPosition, Vector3());
        std::vector<float> expected = c.mExpectedX;
        if (expected.empty()) {
            // Frames until the glide arrives.
            std::vector<uint32_t> frames;
            for (const uint32_t milliseconds : c.mFrames) {
                frames.push_back(milliseconds);
                if (GlideFrom0To10(frames).back() >= 10.0f)
                    break;
            }
            expected = GlideFrom0To10(frames);
            ASSERT_EQ(expected.back(), 10.0f) << "the frames reach the end of the glide";
            ASSERT_GT(expected.size(), 4u);
        }
        Place("keeper", {c.mJump, 0.0f, 0.0f});
        for (size_t frame = 0; frame < expected.size(); ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(Frame(c.mFrames[std::min(frame, c.mFrames.size() - 1)]), 1u);
            EXPECT_NEAR(Heard().mPosition.x, expected[frame], 1e-3f);
        }
        EXPECT_EQ(Heard().mPosition, Vector3(10.0f, 0.0f, 0.0f));
        EXPECT_EQ(Frame(), 0u) << "arrived: nothing more to say";
    }
}

// A turn posts only when a component of the orientation moves by more
// than 0.001; the new orientation reaches the middleware whole.
TEST_F(SoundListenerPass, OnlyATurnPastTheToleranceIsPosted) {
    const struct {
        float mRadians;  // about the vertical axis
        size_t mPosts;
    } cases[] = {
        {0.0015f, 0},  // components move by 0.00075 at most
        {0.0019f, 0},
        {0.0021f, 1},  // y moves by 0.00105
        {0.5f, 1},
    };
    OpenHall("hall", 5.0f, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mRadians);
        Quaternion turn;
        turn.SetAxisAngle({0.0f, 1.0f, 0.0f}, c.mRadians);
        Place("keeper", Vector3(), turn);
        EXPECT_EQ(Frame(), c.mPosts);
        const Quaternion expected = c.mPosts ? turn : Quaternion();
        EXPECT_NEAR(Heard().mOrientation.y, expected.y, 1e-6f);
        EXPECT_NEAR(Heard().mOrientation.w, expected.w, 1e-6f);
        // Back to where it was heard, for the next case.
        Place("keeper", Vector3());
        EXPECT_EQ(Frame(), c.mPosts);
    }
}

// The player origin: taken from the settings' agent with its position,
// changed agent and lost agent each posted once, tiny moves not at all, and
// long moves glide as the listener's do.
TEST_F(SoundListenerPass, PlayerOriginFollowsItsAgent) {
    OpenHall("hall", 5.0f, true);
    EXPECT_TRUE(Heard().mbUseDistancePosition);
    EXPECT_EQ(Heard().mDistancePosition, Vector3(0.0f, 0.0f, 4.0f)) << "4 from zero: shorter than the lerp distance";

    const struct {
        const char* mpStep;
        const char* mpOrigin;  // the key's new value; null leaves it
        Vector3 mBoat;
        size_t mPosts;
        bool mbUse;
        float mZ;  // of the distance position after the frame
    } steps[] = {
        {"a move within 0.01 is not worth a message", nullptr, {0.0f, 0.0f, 4.005f}, 0, true, 4.0f},
        {"another agent at the same place", "raft", {0.0f, 0.0f, 4.0f}, 1, true, 4.0f},
        {"back to the boat", "boat", {0.0f, 0.0f, 4.0f}, 1, true, 4.0f},
        {"a short move jumps", nullptr, {0.0f, 0.0f, 6.0f}, 1, true, 6.0f},
        {"none", "", {0.0f, 0.0f, 6.0f}, 1, false, 6.0f},
        {"none still", nullptr, {0.0f, 0.0f, 6.0f}, 0, false, 6.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpStep);
        if (step.mpOrigin)
            SetKey("ears", SoundKeys::kListenerPlayerOrigin, String(step.mpOrigin));
        Place("boat", step.mBoat);
        EXPECT_EQ(Frame(), step.mPosts);
        EXPECT_EQ(Heard().mbUseDistancePosition, step.mbUse);
        EXPECT_FLOAT_EQ(Heard().mDistancePosition.z, step.mZ);
    }

    // A long move glides; the listener itself stays.
    SetKey("ears", SoundKeys::kListenerPlayerOrigin, String("boat"));
    Place("boat", {0.0f, 0.0f, 16.0f});
    EXPECT_EQ(Frame(), 1u);
    EXPECT_NEAR(Heard().mDistancePosition.z, 6.0f + 10.0f * 0.2f, 1e-3f);
    EXPECT_EQ(Heard().mPosition, Vector3());
    int frames = 0;
    while (Heard().mDistancePosition.z < 16.0f && frames < 30) {
        EXPECT_EQ(Frame(), 1u);
        ++frames;
    }
    EXPECT_EQ(frames, 13) << "0.2 s at 16 ms a frame";
    EXPECT_EQ(Frame(), 0u);
}

// Opening a scene advances the generation, and the sound-data cache gets
// it with the next frame.
TEST_F(SoundListenerPass, TheCacheTakesTheSceneGeneration) {
    const uint32_t before = Scene::GetGeneration();
    OpenHall("hall", 0.0f, false);
    const uint32_t opened = Scene::GetGeneration();
    EXPECT_GT(opened, before);
    EXPECT_EQ(SoundSystem::Get()->GetAudioThreadContext().GetSoundCache().GetSceneGeneration(), int32_t(opened));
}

// With the Studio banks loaded.
class ReverbSnapshotPass : public SoundListenerPass {
protected:
    void BeforeStart() override {
        CopyStudioBanks();
    }
    void SetUp() override {
        SoundListenerPass::SetUp();
        ASSERT_TRUE(Sounds().AreStudioBanksLoaded());
    }
    static SoundSystem::Implementation& Sounds() { return SoundSystem::Get()->GetImplementation(); }
    static const PlaybackChannelRequest* Reverb() {
        const int32_t id = Sounds().GetReverbRequestId();
        const PlaybackScheduler* const request = id >= 0 ? SoundSystem::Get()->FindPlayRequest(id) : nullptr;
        return request ? request->GetRequest() : nullptr;
    }
    // A scene of one reverb agent; no snapshot for an empty name.
    void OpenReverbScene(const char* scene, const char* snapshot, float intensity) {
        OpenReverbSceneWithKey(scene, *snapshot ? Symbol((std::string(snapshot) + "-guid").c_str()) : Symbol(),
                               intensity);
    }
    void OpenReverbSceneWithKey(const char* scene, Symbol key, float intensity) {
        Open(scene, {{"echo", {SoundKeys::kReverbModuleFile.c_str()}, {}, {}, [=](PropertySet& set) {
                          set.SetKeyValue(SoundKeys::kReverbIntensity, intensity);
                          if (!key.IsEmpty())
                              set.SetKeyValue(SoundKeys::kReverbSnapshot, SoundEventName<1>(key));
                      }}});
    }
};

TEST_F(ReverbSnapshotPass, OneRequestFollowsTheScenesSnapshot) {
    OpenReverbScene("cave", "cave", 0.25f);
    const int32_t caveId = Sounds().GetReverbRequestId();
    const PlaybackChannelRequest* reverb = Reverb();
    ASSERT_NE(reverb, nullptr);
    EXPECT_TRUE(reverb->mTarget.IsEventByName());
    EXPECT_EQ(reverb->mTarget.GetEventName().mEventGuid, Symbol("cave-guid"));
    EXPECT_TRUE(reverb->mbControllerFree);
    EXPECT_EQ(reverb->mpController, nullptr);
    EXPECT_FLOAT_EQ(reverb->mVolume, 0.25f);

    // The intensity follows the key; the request stays.
    SetKey("echo", SoundKeys::kReverbIntensity, 0.5f);
    RunFrames(1);
    EXPECT_EQ(Sounds().GetReverbRequestId(), caveId);
    ASSERT_NE(Reverb(), nullptr);
    EXPECT_FLOAT_EQ(Reverb()->mVolume, 0.5f);

    const struct {
        const char* mpScene;
        const char* mpSnapshot;
        float mIntensity;
    } scenes[] = {
        {"grotto", "grotto", 0.75f},  // another snapshot: a new request
        {"meadow", "", 0.75f},        // none: the reverb stops
        {"tunnel", "grotto", 1.0f},   // and starts again
    };
    int32_t previous = caveId;
    for (const auto& next : scenes) {
        SCOPED_TRACE(next.mpScene);
        OpenReverbScene(next.mpScene, next.mpSnapshot, next.mIntensity);
        RunFrames(1);
        EXPECT_EQ(SoundSystem::Get()->FindPlayRequest(previous), nullptr) << "the old request is stopped and gone";
        const int32_t id = Sounds().GetReverbRequestId();
        if (!*next.mpSnapshot) {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_NE(Reverb(), nullptr);
        EXPECT_NE(id, previous);
        EXPECT_EQ(Reverb()->mTarget.GetEventName().mEventGuid,
                  Symbol((std::string(next.mpSnapshot) + "-guid").c_str()));
        EXPECT_FLOAT_EQ(Reverb()->mVolume, next.mIntensity);
        previous = id;
    }
}

// A snapshot the banks hold: its channel goes out with the frame and plays
// on at the scene's intensity as the key changes.
TEST_F(ReverbSnapshotPass, TheSnapshotsChannelPlaysAtTheIntensity) {
    const Symbol quiet = SoundSystem::Get()->GetAudioThreadContext().GetGuidTables().FindGuidKeyByPath(
        Symbol("/Quiet Music"));
    ASSERT_FALSE(quiet.IsEmpty());
    OpenReverbSceneWithKey("studio", quiet, 0.25f);
    const int32_t id = Sounds().GetReverbRequestId();
    ASSERT_GE(id, 0);
    RunFrames(2);
    const int32_t channel = SoundSystem::Get()->GetPlayRequestChannel(id);
    ASSERT_GE(channel, 0);
    const SoundSystem::Implementation::ChannelHolder* holder = Sounds().FindHolder(channel);
    ASSERT_NE(holder, nullptr) << "the snapshot's channel is gone";
    EXPECT_EQ(holder->GetParams().mDirtyMask & ChannelParams::kNotStartedBit, 0u) << "its play message went out";
    EXPECT_FLOAT_EQ(holder->GetParams().mVolume, 0.25f);

    SetKey("echo", SoundKeys::kReverbIntensity, 0.5f);
    RunFrames(2);
    holder = Sounds().FindHolder(channel);
    ASSERT_NE(holder, nullptr);
    EXPECT_FLOAT_EQ(holder->GetParams().mVolume, 0.5f) << "the channel follows the intensity";
}

// Without the Studio banks, and with a bus description in use, the scene's
// reverb definition reaches the audio side when it changes, and only then;
// a scene without one leaves the last in place.
TEST_F(SoundListenerPass, TheScenesReverbDefinitionGoesOutWhenItChanges) {
    SoundSystem::Implementation& side = SoundSystem::Get()->GetImplementation();
    const uint8_t busDescription[3] = {0, 1, 0};
    ASSERT_TRUE(side.HandleReply(AudioMessage{SoundKeys::kInitComplete, std::span<const uint8_t>(busDescription)}));
    ASSERT_TRUE(side.IsBusDescriptionInUse());
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    ASSERT_NE(cache, nullptr);
    MetaClassDescription* const type = GetMetaClassDescription<SoundReverbDefinition>();
    for (const auto& [name, decay] : {std::pair{"cave.reverb", 4.0f}, std::pair{"hall.reverb", 2.5f}}) {
        const Handle<SoundReverbDefinition> handle(
            cache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), type->New(), type));
        ASSERT_NE(handle.Get(), nullptr);
        handle.Get()->mfDecayTime = decay;
    }
    // The scene agents bind their keys through the scene module.
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "module_scene.prop", [](PropertySet&) {}));
    const ReverbTarget& heard = SoundSystem::Get()->GetAudioThreadContext().GetReverbTarget();
    const struct {
        const char* mpScene;
        const char* mpReverb;  // null: none
        float mDecay;
        bool mbSent;
    } steps[] = {
        {"cave", "cave.reverb", 4.0f, true},
        {"grotto", "cave.reverb", 4.0f, false},  // the same definition
        {"hall", "hall.reverb", 2.5f, true},
        {"field", nullptr, 2.5f, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpScene);
        const std::string sceneName = std::string(step.mpScene) + ".scene";
        const char* const reverb = step.mpReverb;
        Open(step.mpScene, {{sceneName, {"module_scene.prop"}, {}, {}, [reverb](PropertySet& set) {
                                 if (reverb)
                                     set.SetKeyValue(Symbol("Scene Audio: Reverb Definition"),
                                                     Handle<SoundReverbDefinition>(Symbol(reverb)));
                             }}});
        // A definition sent starts a fade towards it.
        EXPECT_EQ(heard.IsFading(), step.mbSent);
        EXPECT_FLOAT_EQ(heard.GetTarget().mfDecayTime, step.mDecay);
        RunFrames(40);
        ASSERT_FALSE(heard.IsFading());
    }
}

} // namespace
