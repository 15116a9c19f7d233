// Sounds a chore plays: each resource's sound, event or snapshot registers a
// play request with the resource's blocks as its intervals, under the
// resource's controller and the chore's, and sounds while the chore's time
// lies inside a block.

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/playback/PlaybackController.h"

#include "ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Interval = PlaybackChannelRequest::Interval;

// The scene layer as the sound code sees it: only the scene generation.
class SceneGenerationStandIn final : public SoundSceneService {
public:
    PropertySet* GetSceneAgentProperties(const Scene*) override { return nullptr; }
    HandleBase GetSceneSnapshotSuite(const Scene*) override { return HandleBase(); }
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>&) override { return nullptr; }
    bool GetAgentWorldPosition(const WeakPtr<Agent>&, Vector3&) override { return false; }
    uint32_t GetSceneGeneration() override { return mGeneration; }

    uint32_t mGeneration = 0;
};

class ChoreSoundPlayback : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
        mpSound = SoundSystem::Get();
        ASSERT_TRUE(mpSound->GetImplementation().IsInitComplete());
        MakeAgent("keeper");
    }
    void TearDown() override {
        EndChore();
        SoundSystem::Shutdown();
        ChoresPoseFixture::TearDown();
    }
    // The chore's controller ends, and its sounds with it.
    void EndChore() {
        if (mpChoreController)
            mpChoreController->Kill();
        mpChoreController = nullptr;
        PlaybackController::DestroyUnreferenced();
        mpSound->Update();
    }

    // A loaded sound held under its name, which it carries.
    static Handle<SoundData> HoldSound(const char* name) {
        Handle<SoundData> sound = Hold<SoundData>(name);
        sound.Get()->mName = Symbol(name);
        if (!sound.Get()->mpHandleInfo)
            sound.Get()->mpHandleInfo = sound.GetHandleObjectInfo();
        return sound;
    }

    // A chore of the agent "keeper" with one resource playing the object in
    // the blocks, the resource's controller as long as given.
    Handle<Chore> SoundChore(const std::string& name, const HandleBase& object, const std::vector<Interval>& blocks,
                             float length = 6.0f) {
        const Handle<Chore> chore = HoldChore(name.c_str(), {"keeper"}, 8.0f);
        const int32_t index = chore->AddResource(object.GetObjectName(), nullptr, 0);
        ChoreResource& resource = *chore->GetResource(index);
        resource.mhObject = object;
        resource.mResLength = length;
        for (const Interval& block : blocks)
            resource.mBlocks.PushBack({block.mStart, block.mEnd, false, 1.0f, false});
        chore->GetAgent(0)->AddResource(index);
        return chore;
    }

    PlaybackController* ResourceController() const { return mpChoreController->GetFirstChild(); }
    // The first play request registered on the resource's controller.
    PlaybackScheduler* ResourceRequest() const {
        PlaybackController* const controller = ResourceController();
        return controller ? mpSound->FindPlayRequest(SoundSystem::FindControllerChannel(controller)) : nullptr;
    }
    // The chore's time moves; the play requests follow.
    void MoveTo(float time) {
        mpChoreController->SetTime(time);
        mpSound->UpdatePlayRequests();
    }
    bool StopRequested(int32_t channel) {
        const SoundSystem::Implementation::ChannelHolder* const holder =
            mpSound->GetImplementation().FindHolder(channel);
        return holder && holder->GetParams().mStopFlag != 0;
    }
    // As the audio side's start-up report says whether the Studio banks are in.
    void SetStudioBanks(bool bStudio) {
        const uint8_t bytes[3] = {0, 0, uint8_t(bStudio ? 1 : 0)};
        ASSERT_TRUE(mpSound->GetImplementation().HandleReply(
            AudioMessage{Symbol("InitComplete"), std::span<const uint8_t>(bytes, 3)}));
    }

    SoundSystem* mpSound = nullptr;
};

// Blocks [0, 2) and [5, 6): at 1 a channel, at 3 that one stops only when
// the chore stops its sounds on leaving, at 5.5 a second one.
TEST_F(ChoreSoundPlayback, TheResourcesBlocksAreTheIntervals) {
    const Handle<SoundData> sound = HoldSound("bell.wav");
    const struct {
        const char* name;
        bool stopOnLeave;
    } rows[] = {
        {"plays on past its block", false},
        {"stops on leaving its block", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Handle<Chore> chore = SoundChore(std::string(row.name) + ".chore", sound, {{0.0f, 2.0f}, {5.0f, 6.0f}});
        ChoreInst* const inst = Play(chore);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(inst->GetAgentInstCount(), 1u);
        PlaybackScheduler* const request = ResourceRequest();
        ASSERT_NE(request, nullptr) << "the chore's sound registered a play request";
        ChoreResource& resource = *chore->GetResource(0);
        const PlaybackChannelRequest& data = *request->GetRequest();
        EXPECT_EQ(data.mpChoreResource, &resource);
        EXPECT_EQ(data.mpController.Get(), ResourceController());
        EXPECT_EQ(data.mpSecondController.Get(), mpChoreController.Get()) << "the resource controller's parent";
        EXPECT_EQ(data.mhResourceProperties.Get(), &resource.mResourceProperties);
        EXPECT_EQ(data.mpAgent.Get(), inst->GetAgentInst(0)->GetAgent());
        EXPECT_EQ(data.mTarget.GetKind(), SoundReference::eKind_SoundFile);
        EXPECT_FALSE(data.mbSingleChannel);
        EXPECT_FALSE(data.mbStopAtIntervalEnd);
        ASSERT_EQ(request->GetIntervals().size(), 2u);
        EXPECT_EQ(request->GetIntervals()[1].mStart, 5.0f);
        EXPECT_EQ(request->GetIntervals()[1].mEnd, 6.0f);
        if (row.stopOnLeave)
            mpChoreController->Pause();  // the root's bit 5

        MoveTo(1.0f);
        ASSERT_EQ(request->GetChannels().size(), 1u);
        const int32_t first = request->GetChannels().at(0);
        MoveTo(3.0f);
        EXPECT_EQ(StopRequested(first), row.stopOnLeave);
        EXPECT_EQ(request->GetChannels().count(0), row.stopOnLeave ? 0u : 1u);
        MoveTo(5.5f);
        ASSERT_EQ(request->GetChannels().count(1), 1u);
        EXPECT_NE(request->GetChannels().at(1), first);
        EXPECT_FALSE(StopRequested(request->GetChannels().at(1)));
        EndChore();
    }
}

// A resource without blocks would make no channel from its intervals: it
// plays one channel, wherever the chore's time stands.
TEST_F(ChoreSoundPlayback, AResourceWithoutBlocksPlaysOneChannel) {
    const Handle<Chore> chore = SoundChore("unplaced.chore", HoldSound("gull.wav"), {});
    Play(chore);
    PlaybackScheduler* const request = ResourceRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->GetRequest()->mbSingleChannel);
    for (const float time : {7.0f, 0.5f, 3.0f}) {
        MoveTo(time);
        EXPECT_EQ(request->GetChannels().size(), 1u) << time;
    }
}

// An event and a snapshot a chore plays go the same way, as their kinds.
TEST_F(ChoreSoundPlayback, EventsAndSnapshotsPlayInTheirBlocks) {
    const struct {
        const char* name;
        HandleBase object;
        SoundReference::Kind kind;
    } rows[] = {
        {"an event", GetSoundEventDataHandle(Symbol("{chime-event}")), SoundReference::eKind_Event},
        {"a snapshot", GetSoundEventSnapshotDataHandle(Symbol("{hush-snapshot}")), SoundReference::eKind_Snapshot},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.object.IsEmpty());
        Play(SoundChore(std::string(row.name) + ".chore", row.object, {{1.0f, 3.0f}}));
        PlaybackScheduler* const request = ResourceRequest();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetRequest()->mTarget.GetKind(), row.kind);
        EXPECT_EQ(request->GetRequest()->mpSecondController.Get(), mpChoreController.Get());
        MoveTo(0.5f);
        EXPECT_TRUE(request->GetChannels().empty()) << "before its block";
        MoveTo(2.0f);
        ASSERT_EQ(request->GetChannels().size(), 1u);
        const SoundSystem::Implementation::ChannelHolder* const holder =
            mpSound->GetImplementation().FindHolder(request->GetChannels().at(0));
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->GetState().mSound.GetKind(), row.kind);
        EndChore();
    }
}

// A sound of a language line (the resource's object a LanguageRes) plays on
// the voice bus with the Studio banks, else on its agent's bus, as a
// language line; a plain sound on its default bus, as an effect.
TEST_F(ChoreSoundPlayback, ALanguageLinesSoundTakesTheVoiceBus) {
    const Handle<SoundData> sound = HoldSound("line.wav");
    const Handle<LanguageRes> line = Hold<LanguageRes>("line.langres");
    const struct {
        const char* name;
        bool languageRes;
        bool studio;
        const char* bus;
    } rows[] = {
        {"line, Studio banks", true, true, "/Voice"},
        {"line, no Studio banks", true, false, "keeper"},
        {"plain sound, Studio banks", false, true, ""},
        {"plain sound, no Studio banks", false, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetStudioBanks(row.studio);
        const HandleBase object = row.languageRes ? HandleBase(line) : HandleBase(sound);
        ChoreInst* const inst = Play(SoundChore(std::string(row.name) + ".chore", object, {{0.0f, 2.0f}}));
        ASSERT_NE(inst, nullptr);
        if (row.languageRes) {
            // The line's own play hands its voice the chore's start record.
            ChoreResource& resource = *inst->GetChore()->GetResource(0);
            const AnimationInstancing record =
                inst->GetAgentInst(0)->MakeStartRecord(resource, ResourceController());
            EXPECT_EQ(SoundData::PlayOnController(*sound.Get(), record), 1);
        }
        PlaybackScheduler* const request = ResourceRequest();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetRequest()->mBus, *row.bus ? Symbol(row.bus) : Symbol());
        EXPECT_EQ(request->GetRequest()->mbLanguage, row.languageRes);
        EXPECT_EQ(request->GetIntervals().size(), 1u);
        EndChore();
    }
}

// A sound played under a controller longer than ten seconds streams.
TEST_F(ChoreSoundPlayback, AResourceLongerThanTenSecondsStreams) {
    const struct {
        float length;
        bool streamed;
    } rows[] = {{9.5f, false}, {10.0f, false}, {10.01f, true}, {40.0f, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const Handle<SoundData> sound = HoldSound(("tide" + std::to_string(row.length) + ".wav").c_str());
        sound.Get()->SetStream(!row.streamed);
        Play(SoundChore("tide" + std::to_string(row.length) + ".chore", sound, {{0.0f, row.length}}, row.length));
        EXPECT_EQ(sound.Get()->IsStream(), row.streamed);
        EndChore();
    }
}

// The sound is queued for preload before it plays: for the scene before the
// current one, by the object cache's clock, kept until dropped, its record
// unlocked again afterwards.
TEST_F(ChoreSoundPlayback, TheSoundIsPreloadedForThePreviousScene) {
    SceneGenerationStandIn scenes;
    const ScopedService<SoundSceneService> installed(scenes);
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    ASSERT_NE(cache, nullptr);
    cache->GetPreloadTimer().SetTime(12.5f);
    const struct {
        uint32_t generation;
        int32_t asked;
    } rows[] = {{7, 6}, {1, 0}, {0, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.generation);
        scenes.mGeneration = row.generation;
        const std::string name = "surf" + std::to_string(row.generation) + ".wav";
        const Handle<SoundData> sound = HoldSound(name.c_str());
        const int32_t locks = sound.GetHandleObjectInfo()->ModifyLockCount(0);
        Play(SoundChore(name + ".chore", sound, {{0.0f, 2.0f}}));
        EXPECT_EQ(sound.GetHandleObjectInfo()->ModifyLockCount(0), locks);

        AudioCommandQueue& queue = mpSound->GetAudioThreadContext().GetImmediateQueue();
        ASSERT_TRUE(queue.Publish());
        std::vector<AudioMessage> messages;
        queue.TakeAll(messages);
        std::vector<MainThreadSoundMessages::SoundDataPreloadPayload> preloads;
        for (const AudioMessage& message : messages) {
            MainThreadSoundMessages::SoundDataPreloadPayload payload;
            if (message.mType == SoundKeys::kQueueSoundDataForPreload && message.ReadPayload(payload))
                preloads.push_back(payload);
        }
        ASSERT_EQ(preloads.size(), 1u);
        EXPECT_EQ(preloads[0].mKey, Symbol(name.c_str()));
        EXPECT_EQ(preloads[0].mGeneration, row.asked);
        EXPECT_EQ(preloads[0].mPriority, 12.5f);
        EXPECT_EQ(preloads[0].mKeepUntil, -1.0f);
        EndChore();
    }
}

} // namespace
