// The sound-file footstep module: the list a footstep takes its sound from
// (bank, material and their fallbacks), the round robin through a list that
// passes over sounds that do not load, the walk animator's gate, how the
// sound plays (unpositioned, on the module's bus), and preload: switched on
// by the first footstep, undone when the module goes.

#include "FootstepFixture.h"
#include "../audio/FullQueue.h"

#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "Platform/audio/StandIn.h"

#include <algorithm>

namespace FootstepTest {
namespace {

using MaterialLists = Map<Material, DCArray<Handle<SoundData>>>;

FootSteps::FootstepBank Bank(std::initializer_list<const char*> sounds,
                             std::initializer_list<std::pair<int32_t, std::initializer_list<const char*>>> materials) {
    FootSteps::FootstepBank bank;
    bank.mSounds = Sounds(sounds);
    for (const auto& [material, list] : materials)
        bank.mMaterialFootsteps[Material(material)] = Sounds(list);
    return bank;
}

class FootStepsModule : public FootstepFixture {
protected:
    void SetUp() override {
        FootstepFixture::SetUp();
        for (const char* agent : {"stepper", "walker"}) {
            SetFootHeight(agent, "Foot_L", 0.0f);
            SetFootHeight(agent, "Foot_R", 0.0f);
            WatchFeet(agent);
        }
    }

    // The module's own lists: a.wav for Default, g.wav for grass, nothing
    // for mud and a sound that does not exist for leaves.
    void GiveOwnLists(const char* agent) {
        SetKey(agent, SoundKeys::kFootstepsSoundFiles, Sounds({"a.wav"}));
        MaterialLists lists;
        lists[Material(Material::eGrass)] = Sounds({"g.wav"});
        lists[Material(Material::eMud)] = Sounds({});
        lists[Material(Material::eLeaves)] = Sounds({"missing.wav"});
        SetKey(agent, SoundKeys::kFootstepsMaterialSoundFiles, lists);
    }

    // The left foot up for a frame, then down: what the landing played.
    std::vector<Played> Step(const char* agent = "stepper") {
        SetFootHeight(agent, "Foot_L", 0.2f);
        EXPECT_TRUE(Frame().empty());
        SetFootHeight(agent, "Foot_L", 0.0f);
        return Frame();
    }
    std::string StepName(const char* agent = "stepper") {
        const std::vector<Played> played = Step(agent);
        EXPECT_LE(played.size(), 1u);
        return played.empty() ? "-" : played[0].mWhat;
    }
};

TEST_F(FootStepsModule, TheSoundComesFromTheBankAndMaterialWithFallbacks) {
    GiveOwnLists("stepper");
    Map<Symbol, FootSteps::FootstepBank> banks;
    banks[Symbol("stone")] = Bank({"s.wav"}, {{Material::eGrass, {"sg.wav"}}});
    banks[Symbol("bare")] = Bank({}, {});
    SetKey("stepper", SoundKeys::kFootstepsBanks, banks);
    const struct {
        const char* mpBank;
        int32_t mFloor;  // 0: no footstep walk boxes
        const char* mpHeard;
        const char* mpWhy;
    } cases[] = {
        {"", 0, "a.wav", "no walk boxes: the module's Default list"},
        {"", Material::eGrass, "g.wav", "the module's grass list"},
        {"stone", Material::eGrass, "sg.wav", "the bank's grass list"},
        {"nowhere", Material::eGrass, "g.wav", "a missing bank: the module's lists, same material"},
        {"stone", Material::eWood, "s.wav", "no wood in the bank: its Default list"},
        {"", Material::eMud, "a.wav", "an empty mud list: the Default list"},
        {"", Material::eLeaves, "a.wav", "no leaves sound loads: the Default list"},
        {"bare", 0, "-", "an empty Default list: nothing, no fallback"},
        {"bare", Material::eGrass, "-", "no grass in the bank, then its empty Default list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhy);
        SetKey("stepper", SoundKeys::kFootstepsSelectedBank, Symbol(c.mpBank));
        if (c.mFloor == 0)
            SetKey("yard.scene", Symbol("Footstep Walk Boxes"), Handle<WalkBoxes>());
        else
            LayFloor(c.mFloor);
        EXPECT_EQ(StepName(), c.mpHeard);
    }
}

// The floor under the agent counts out to each triangle's edges, and a
// little beyond the floor's own: a square of grass and wood halves split
// along its diagonal x + z = 2.
TEST_F(FootStepsModule, TheFloorMaterialCountsToTheTrianglesEdges) {
    SetKey("stepper", SoundKeys::kFootstepsSoundFiles, Sounds({"a.wav"}));
    MaterialLists lists;
    lists[Material(Material::eGrass)] = Sounds({"g.wav"});
    lists[Material(Material::eWood)] = Sounds({"s.wav"});
    SetKey("stepper", SoundKeys::kFootstepsMaterialSoundFiles, lists);
    mFloor = HoldLoadedObject<WalkBoxes>("yard_halves.wbox");
    WalkBoxes& halves = *mFloor.Get();
    halves.AddTriangle(Vector3(0, 0, 0), Vector3(0, 0, 2), Vector3(2, 0, 0), true);
    halves.AddTriangle(Vector3(2, 0, 2), Vector3(2, 0, 0), Vector3(0, 0, 2), true);
    halves.mTris[0].mFootstepMaterial = Material(Material::eGrass);
    halves.mTris[1].mFootstepMaterial = Material(Material::eWood);
    SetKey("yard.scene", Symbol("Footstep Walk Boxes"), mFloor);
    const struct {
        Vector3 mWhere;
        const char* mpHeard;
        const char* mpWhy;
    } cases[] = {
        {Vector3(0.5f, 0, 0.5f), "g.wav", "inside the grass"},
        {Vector3(1.5f, 0, 1.5f), "s.wav", "inside the wood"},
        {Vector3(0.99f, 0, 0.99f), "g.wav", "by the diagonal, on the grass"},
        {Vector3(1.02f, 0, 1.02f), "s.wav", "by the diagonal, on the wood"},
        {Vector3(1.0f, 0, 0.0f), "g.wav", "on the floor's edge"},
        {Vector3(0.03f, 0, 1.0f), "g.wav", "just inside the floor's edge"},
        {Vector3(2.05f, 0, 1.0f), "s.wav", "just off the floor, within the tolerance"},
        {Vector3(2.5f, 0, 1.0f), "a.wav", "off the floor: Default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhy);
        AgentNamed("stepper")->GetNode()->SetLocalPosition(c.mWhere);
        EXPECT_EQ(StepName(), c.mpHeard);
    }
}

// A footstep plays its file unpositioned, on the module's bus, at its
// volume adjust; and the file reaches the middleware's stand-in.
TEST_F(FootStepsModule, TheSoundPlaysUnpositionedOnTheModulesBus) {
    GiveOwnLists("stepper");
    SetKey("stepper", SoundKeys::kFootstepsBus, Symbol("sfx"));
    SetKey("stepper", SoundKeys::kFootstepsVolumeAdjust, 0.8f);
    AudioStandIn::ClearCallLog();
    const std::vector<Played> played = Step();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].mWhat, "a.wav");
    EXPECT_FALSE(played[0].mb3D);
    EXPECT_EQ(played[0].mPosition, Vector3());
    EXPECT_EQ(played[0].mBus, Symbol("sfx"));
    EXPECT_EQ(played[0].mVolume, 0.8f);
    // The sound system's update has handed it to the audio thread, which
    // opened the file (the module's preloads open its lists' files too).
    const std::vector<std::string> opened = AudioStandIn::CallsOf("System::createSound");
    ASSERT_FALSE(opened.empty());
    bool bOpenedPlayed = false;
    for (const std::string& call : opened) {
        const size_t start = call.find(' ') + 1;
        const std::string file = call.substr(start, call.find(' ', start) - start);
        Symbol location, name;
        ASSERT_TRUE(ParseSoundFileName(file.c_str(), location, name)) << call;
        bOpenedPlayed = bOpenedPlayed || NameOf(name) == "a.wav";
    }
    EXPECT_TRUE(bOpenedPlayed);
}

// Round robin across footsteps through a list of three, from where the last
// footstep stopped; a sound that does not load is passed over. The place in
// the list is the bank's: a new list goes on from it (each case here starts
// where the last one left the counter at the list's start).
TEST_F(FootStepsModule, FootstepsTakeTheListRoundRobinPassingOverSoundsThatDoNotLoad) {
    const struct {
        std::initializer_list<const char*> mList;
        std::vector<std::string> mHeard;
    } cases[] = {
        {{"s1.wav", "s2.wav", "s3.wav"}, {"s1.wav", "s2.wav", "s3.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {{"s1.wav", "missing.wav", "s3.wav"}, {"s1.wav", "s3.wav", "s1.wav", "s3.wav"}},
        {{"missing.wav", "s2.wav"}, {"s2.wav", "s2.wav", "s2.wav", "s2.wav", "s2.wav"}},
        {{"missing.wav", "gone.wav"}, {"-", "-", "-", "-", "-"}},
    };
    for (const auto& c : cases) {
        SetKey("stepper", SoundKeys::kFootstepsSoundFiles, Sounds(c.mList));
        std::vector<std::string> heard;
        for (size_t i = 0; i < c.mHeard.size(); ++i)
            heard.push_back(StepName());
        EXPECT_EQ(heard, c.mHeard);
    }
    // The material lists go round on their own counters.
    SetKey("stepper", SoundKeys::kFootstepsSoundFiles, Sounds({"a.wav"}));
    MaterialLists lists;
    lists[Material(Material::eGrass)] = Sounds({"s1.wav", "s2.wav"});
    SetKey("stepper", SoundKeys::kFootstepsMaterialSoundFiles, lists);
    LayFloor(Material::eGrass);
    EXPECT_EQ(StepName(), "s1.wav");
    SetKey("yard.scene", Symbol("Footstep Walk Boxes"), Handle<WalkBoxes>());
    EXPECT_EQ(StepName(), "a.wav");
    LayFloor(Material::eGrass);
    EXPECT_EQ(StepName(), "s2.wav");
}

// The walker's walk animator holds its feet while it walks below full
// weight (and when it has no walk), unless the module is told not to use
// it; held feet keep their state. An agent without one is never held.
TEST_F(FootStepsModule, AWalkAnimatorBelowFullWeightHoldsTheFeet) {
    GiveOwnLists("walker");
    WalkAnimator* const animator = WalkAnimator::Find(AgentNamed("walker"));
    ASSERT_NE(animator, nullptr);
    const Ptr<PlaybackController> walk = PlaybackController::Create();
    const struct {
        bool mbUse;
        float mContribution;  // -1: no forward controller
        bool mbHeard;
    } cases[] = {
        {true, 0.5f, false}, {false, 0.5f, true}, {true, 0.9f, true},
        {true, 1.0f, true},  {true, -1.0f, false}, {false, -1.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mbUse ? "used" : "not used") + ", weight " + std::to_string(c.mContribution));
        SetKey("walker", SoundKeys::kFootstepsUseWalkAnimator, c.mbUse);
        if (c.mContribution < 0.0f) {
            animator->SetForwardController(nullptr);
        } else {
            walk->SetContribution(c.mContribution);
            animator->SetForwardController(walk.Get());
        }
        EXPECT_EQ(StepName("walker"), c.mbHeard ? "a.wav" : "-");
    }
    // Held, the raised foot was never seen up: released, lowering it plays
    // nothing.
    SetKey("walker", SoundKeys::kFootstepsUseWalkAnimator, true);
    walk->SetContribution(0.5f);
    animator->SetForwardController(walk.Get());
    SetFootHeight("walker", "Foot_L", 0.2f);
    EXPECT_TRUE(Frame().empty());
    walk->SetContribution(1.0f);
    SetFootHeight("walker", "Foot_L", 0.0f);
    EXPECT_TRUE(Frame().empty());
    animator->SetForwardController(nullptr);
    // The stepper has no walk animator.
    GiveOwnLists("stepper");
    EXPECT_EQ(StepName("stepper"), "a.wav");
}

// The first footstep turns preload on: every sound of the module and its
// banks that loads is queued, the module's lists first (Default, then by
// material), then each bank by name; preload stays on. The module's going
// unloads the same sounds, in the same order.
TEST_F(FootStepsModule, TheFirstFootstepPreloadsEverySoundAndTheModuleUnloadsThem) {
    GiveOwnLists("stepper");
    Map<Symbol, FootSteps::FootstepBank> banks;
    banks[Symbol("stone")] = Bank({"s.wav"}, {{Material::eGrass, {"sg.wav"}}});
    banks[Symbol("bare")] = Bank({"s1.wav"}, {});
    SetKey("stepper", SoundKeys::kFootstepsBanks, banks);
    // Lengths known beforehand: a sound's first play would otherwise ask the
    // audio side its length, and the audio side takes the queued preloads
    // while it answers, before this test can read them.
    for (const char* name : {"a.wav", "g.wav", "s.wav", "sg.wav", "s1.wav", "l.wav"}) {
        if (SoundData* const data = Handle<SoundData>(Symbol(name)).Get())
            data->SetLengthSeconds(0.1f);
    }
    Frame();
    EXPECT_TRUE(mPreloads.empty()) << "preload is off until the first footstep";
    SetFootHeight("stepper", "Foot_L", 0.2f);
    Frame();
    SetFootHeight("stepper", "Foot_L", 0.0f);
    EXPECT_EQ(Frame().size(), 1u);
    // The banks go by their names' Symbols.
    const bool bBareFirst = Symbol("bare") < Symbol("stone");
    const std::vector<std::string> banked =
        bBareFirst ? std::vector<std::string>{"s1.wav", "s.wav", "sg.wav"}
                   : std::vector<std::string>{"s.wav", "sg.wav", "s1.wav"};
    std::vector<std::string> everySound = {"a.wav", "g.wav"};
    everySound.insert(everySound.end(), banked.begin(), banked.end());
    EXPECT_EQ(mPreloads, everySound) << "missing.wav does not load";
    EXPECT_EQ(StepName(), "a.wav");
    EXPECT_TRUE(mPreloads.empty()) << "once only";
    // With preload on, new lists are preloaded as they come.
    SetKey("stepper", SoundKeys::kFootstepsSoundFiles, Sounds({"l.wav"}));
    everySound[0] = "l.wav";
    EXPECT_EQ(TakeNames(SoundSystem::Get()->GetAudioThreadContext().GetImmediateQueue(),
                        SoundKeys::kQueueSoundDataForPreload),
              everySound);
    mpScene->QueueAgentDeletion(Agent::FindAgent(Symbol("stepper")));
    mpScene->ProcessAgentDeletions();
    Frame();
    EXPECT_EQ(mUnloads, everySound);
}

// A module that never stepped nor preloaded unloads nothing; the key turns
// preload on at once.
TEST_F(FootStepsModule, ThePreloadKeyPreloadsAtOnceAndAModuleThatNeverPreloadedUnloadsNothing) {
    GiveOwnLists("stepper");
    GiveOwnLists("walker");
    SetKey("walker", SoundKeys::kFootstepsPreload, true);
    Frame();
    EXPECT_EQ(mPreloads, (std::vector<std::string>{"a.wav", "g.wav"}));
    for (const char* agent : {"stepper", "walker"}) {
        SCOPED_TRACE(agent);
        mpScene->QueueAgentDeletion(Agent::FindAgent(Symbol(agent)));
        mpScene->ProcessAgentDeletions();
        Frame();
        EXPECT_EQ(mUnloads, agent == std::string("walker") ? (std::vector<std::string>{"a.wav", "g.wav"})
                                                           : std::vector<std::string>{});
    }
}

// Preloads the queue has no room for go out with the module's next update
// that finds room; unloads it has no room for when the module goes are kept
// by the sound system and go out with its next frame's changes, in order.
TEST_F(FootStepsModule, RequestsThatFindTheQueueFullGoOutLater) {
    GiveOwnLists("walker");
    Frame();
    SoundSystem& sound = *SoundSystem::Get();
    AudioThreadContext& audio = sound.GetAudioThreadContext();
    SoundTest::FillQueue(audio.GetImmediateQueue());
    SetKey("walker", SoundKeys::kFootstepsPreload, true);
    Frame();
    EXPECT_TRUE(mPreloads.empty()) << "no room while the module updated";
    Frame();
    EXPECT_EQ(mPreloads, (std::vector<std::string>{"a.wav", "g.wav"}));
    Frame();
    EXPECT_TRUE(mPreloads.empty()) << "sent once";

    SoundTest::FillQueue(audio.GetFrameQueue());
    mpScene->QueueAgentDeletion(Agent::FindAgent(Symbol("walker")));
    mpScene->ProcessAgentDeletions();
    EXPECT_EQ(sound.GetUnsentUnloadCount(), 2u);
    // What the audio side would take: the filler, no unload.
    std::vector<AudioMessage> taken;
    ASSERT_TRUE(audio.GetFrameQueue().Publish());
    audio.GetFrameQueue().TakeAll(taken);
    EXPECT_TRUE(std::none_of(taken.begin(), taken.end(), [](const AudioMessage& message) {
        return message.mType == SoundKeys::kUnloadSoundData;
    }));
    sound.PostFrameChanges();
    EXPECT_EQ(sound.GetUnsentUnloadCount(), 0u);
    EXPECT_EQ(TakeNames(audio.GetFrameQueue(), SoundKeys::kUnloadSoundData),
              (std::vector<std::string>{"a.wav", "g.wav"}));
}

} // namespace
} // namespace FootstepTest
